#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The user defaults that the study and practice pages keep.
class StudySettings {
public:
    StudySettings() = delete;

    // "orvanta:zevezeda:<yyyy-MM-dd>": one entry per round, the picked band or "".
    [[nodiscard]] static QString zevezedaKey(const QString& date);
    [[nodiscard]] static std::optional<QStringList> zevezedaAnswers(const QString& date);
    static void setZevezedaAnswers(const QString& date, const QStringList& answers);
};
