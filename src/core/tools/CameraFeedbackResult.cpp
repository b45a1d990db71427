/*
 * Decodes the service's feedback on photographed pages into value structs. The result's decode
 * passes strengths and fixes through the item decode, and annotations through their own.
 */
#include "tools/CameraFeedbackResult.h"

CameraFeedbackItem CameraFeedbackItem::decode(const common::JsonReader& json) {
    return CameraFeedbackItem{json.string(QStringLiteral("title")), json.string(QStringLiteral("note"))};
}

CameraFeedbackAnnotation CameraFeedbackAnnotation::decode(const common::JsonReader& json) {
    // Severity is the one field read as optional here.
    return CameraFeedbackAnnotation{
        json.string(QStringLiteral("id")),          json.integer(QStringLiteral("page")),
        json.string(QStringLiteral("quote")),       json.string(QStringLiteral("kind")),
        json.optString(QStringLiteral("severity")), json.string(QStringLiteral("comment"))};
}

CameraFeedbackResult CameraFeedbackResult::decode(const common::JsonReader& json) {
    // Strengths and fixes have the same type, so only their position keeps them apart: reordering
    // these reads would swap them without a compile error.
    return CameraFeedbackResult{json.integer(QStringLiteral("pagesRead")),
                                json.string(QStringLiteral("summary")),
                                json.list<CameraFeedbackItem>(QStringLiteral("strengths")),
                                json.list<CameraFeedbackItem>(QStringLiteral("fixes")),
                                json.string(QStringLiteral("nextStep")),
                                json.list<CameraFeedbackAnnotation>(QStringLiteral("annotations"))};
}
