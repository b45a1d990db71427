#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <vector>

// A headed group of bullets of the notes.
struct AudioNoteSection {
    QString heading;
    std::vector<QString> bullets;
    [[nodiscard]] static AudioNoteSection decode(const common::JsonReader& json);
};

// The service's notes of one recording. Every member is required.
struct AudioNotesResult {
    qint64 durationSeconds = 0;
    QString transcript;
    QString title;
    QString summary;
    std::vector<AudioNoteSection> sections;
    std::vector<QString> actionItems;
    std::vector<QString> questions;
    [[nodiscard]] static AudioNotesResult decode(const common::JsonReader& json);
};
