#pragma once

#include "common/JsonReader.h"

#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <optional>
#include <vector>

// One assessment criterion of a draft review; keyed by its name.
struct DraftCriterion {
    QString name;
    qint64 score = 0;
    qint64 score_max = 0;
    QString verdict;
    QString finding;
    QString suggestion;
    std::optional<bool> missing;

    [[nodiscard]] static DraftCriterion decode(const common::JsonReader& json);
};

struct DraftReviewResult {
    std::vector<DraftCriterion> criteria;
    // Sent back as the baseline of the next recheck.
    std::optional<QString> reviewId;
    // The text the service read out of the uploaded PDF.
    std::optional<QString> documentText;

    [[nodiscard]] static DraftReviewResult decode(const common::JsonReader& json);
};

struct DraftSubjectEnvelope {
    std::vector<QString> subjects;
    [[nodiscard]] static DraftSubjectEnvelope decode(const common::JsonReader& json);
};

// The draft review calls of the service, one request each through ToolsAPI, always with a
// session. A baseline that is empty counts as none.
class DraftAPI {
public:
    DraftAPI() = delete;

    // The reviewable subjects, in the service's order, without TOK, EE and CAS.
    [[nodiscard]] static QCoro::Task<std::vector<QString>> subjects();
    // The PDF goes up streamed; a file that cannot be read fails before anything is sent.
    [[nodiscard]] static QCoro::Task<DraftReviewResult> upload(
        QUrl file, QString subject, QString level, std::optional<QString> baselineID = std::nullopt);
    [[nodiscard]] static QCoro::Task<DraftReviewResult> recheck(QString text, QString subject, QString level,
                                                                std::optional<QString> baselineID);

    // Drops the ids that name TOK, EE or CAS in any letter case; the rest keep their own case.
    [[nodiscard]] static std::vector<QString> reviewableSubjects(const std::vector<QString>& subjects);
};
