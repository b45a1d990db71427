#pragma once

#include "common/JsonReader.h"

#include <QString>

#include <optional>
#include <vector>

// One point of the feedback on photographed pages.
struct CameraFeedbackItem {
    QString title;
    QString note;

    // Lists are keyed by it: equal points share one identity.
    [[nodiscard]] QString identity() const { return title + u':' + note; }
    [[nodiscard]] static CameraFeedbackItem decode(const common::JsonReader& json);
};

// A comment tied to a passage quoted from one page.
struct CameraFeedbackAnnotation {
    QString id;
    qint64 page = 0;
    QString quote;
    QString kind;
    std::optional<QString> severity;
    QString comment;

    [[nodiscard]] static CameraFeedbackAnnotation decode(const common::JsonReader& json);
};

// The service's review of the pages' text.
struct CameraFeedbackResult {
    qint64 pagesRead = 0;
    QString summary;
    std::vector<CameraFeedbackItem> strengths;
    std::vector<CameraFeedbackItem> fixes;
    QString nextStep;
    std::vector<CameraFeedbackAnnotation> annotations;

    [[nodiscard]] static CameraFeedbackResult decode(const common::JsonReader& json);
};
