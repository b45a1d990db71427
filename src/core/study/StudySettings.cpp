/*
 * Keeps one day's answers in the user defaults under a key made from the date, and reads them back
 * in whichever of several types the store returns; a missing entry or an unexpected type reads as
 * no answers.
 */
#include "study/StudySettings.h"

#include "common/UserDefaults.h"

QString StudySettings::zevezedaKey(const QString& date) {
    return QStringLiteral("orvanta:zevezeda:") + date;
}

std::optional<QStringList> StudySettings::zevezedaAnswers(const QString& date) {
    const QVariant stored = common::UserDefaults::object(zevezedaKey(date));
    if (!stored.isValid()) return std::nullopt;
    // The INI file keeps no types: a list of one reads back as text.
    if (stored.typeId() == QMetaType::QStringList) return stored.toStringList();
    if (stored.typeId() == QMetaType::QString) return QStringList{stored.toString()};
    if (stored.typeId() == QMetaType::QVariantList) {
        QStringList answers;
        for (const QVariant& item : stored.toList()) {
            // One item that is not text rejects the whole list, since skipping it would shift
            // later answers to the wrong round.
            if (item.typeId() != QMetaType::QString) return std::nullopt;
            answers << item.toString();
        }
        return answers;
    }
    return std::nullopt;
}

void StudySettings::setZevezedaAnswers(const QString& date, const QStringList& answers) {
    common::UserDefaults::set(zevezedaKey(date), answers);
}
