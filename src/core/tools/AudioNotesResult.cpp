/*
 * Turns the service's JSON reply about one recording into plain value structs, the outer decode
 * handing each entry of the sections array to the section's own decode.
 */
#include "tools/AudioNotesResult.h"

AudioNoteSection AudioNoteSection::decode(const common::JsonReader& json) {
    return AudioNoteSection{json.string(QStringLiteral("heading")),
                            json.stringList(QStringLiteral("bullets"))};
}

AudioNotesResult AudioNotesResult::decode(const common::JsonReader& json) {
    // Filled by position: the reads must follow the struct's member order, and swapping two
    // strings would still compile.
    return AudioNotesResult{json.integer(QStringLiteral("durationSeconds")),
                            json.string(QStringLiteral("transcript")),
                            json.string(QStringLiteral("title")),
                            json.string(QStringLiteral("summary")),
                            json.list<AudioNoteSection>(QStringLiteral("sections")),
                            json.stringList(QStringLiteral("actionItems")),
                            json.stringList(QStringLiteral("questions"))};
}
