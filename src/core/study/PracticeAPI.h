#pragma once

#include "study/ExamQuestion.h"

#include <QString>

#include <qcorotask.h>

#include <vector>

// One paper that quick practice offers: a subject, paper and level of the service.
struct PracticeOption {
    QString subject;
    QString label;
    QString paper;
    QString level;

    [[nodiscard]] QString id() const { return subject + QLatin1Char(':') + paper + QLatin1Char(':') + level; }
    // "Biology · Paper 2 · HL"
    [[nodiscard]] QString rowText() const;
    bool operator==(const PracticeOption&) const = default;
    [[nodiscard]] static PracticeOption decode(const common::JsonReader& reader);
};

// Quick practice's three calls; each is one request with a session required.
class PracticeAPI {
public:
    PracticeAPI() = delete;

    [[nodiscard]] static QCoro::Task<std::vector<PracticeOption>> options();
    [[nodiscard]] static QCoro::Task<ExamQuestion> question(PracticeOption option);
    // The service's verdict on the chosen zero-based index.
    [[nodiscard]] static QCoro::Task<bool> grade(ExamQuestion question, qsizetype option);
};
