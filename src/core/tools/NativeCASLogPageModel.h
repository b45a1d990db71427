#pragma once

#include "tools/CASModels.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <optional>
#include <set>

class NativeWorkspaceNavigation;
class QWidget;

// One CAS experience being logged: the sentence, strand, learning outcomes and an optional
// photo. Saving creates the experience first; a photo that fails to upload can be retried
// alone, so the record is never created twice.
class NativeCASLogPageModel : public QObject {
    Q_OBJECT
public:
    explicit NativeCASLogPageModel(NativeWorkspaceNavigation& navigation, QObject* parent = nullptr);

    [[nodiscard]] const QString& sentence() const { return m_sentence; }
    [[nodiscard]] std::optional<CASStrand> strand() const { return m_strand; }
    [[nodiscard]] const std::set<qint64>& outcomes() const { return m_outcomes; }
    [[nodiscard]] const std::optional<QString>& rationale() const { return m_rationale; }
    [[nodiscard]] const std::optional<QString>& evidencePath() const { return m_evidencePath; }
    [[nodiscard]] bool isSaving() const { return m_saving; }
    [[nodiscard]] bool isSuggesting() const { return m_suggesting; }
    [[nodiscard]] const std::optional<QString>& savedExperienceID() const { return m_savedExperienceID; }
    [[nodiscard]] bool isSaved() const { return m_saved; }
    [[nodiscard]] bool evidenceFailed() const { return m_evidenceFailed; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // At least three characters of sentence and a strand.
    [[nodiscard]] bool isReady() const;

    // The learning outcomes by number, 1 to 7.
    [[nodiscard]] static QString outcomeText(qint64 number);
    static constexpr qint64 outcomeCount = 7;
    static constexpr const char* answerLostText =
        "The connection to Orvanta was lost before it answered, so this experience may have been saved. Check "
        "your CAS record before saving it again.";

    void setSentence(const QString& sentence);
    void setStrand(CASStrand strand);
    void toggleOutcome(qint64 number);
    QCoro::Task<void> chooseEvidence(QWidget* parent);
    QCoro::Task<void> suggest();
    QCoro::Task<void> save();
    QCoro::Task<void> retryEvidence();
    void continueWithoutEvidence();
    void reset();

signals:
    void changed();

private:
    [[nodiscard]] std::optional<QString> contextID() const;
    // Sends the photo of the experience just created; a failure leaves the record as it is.
    QCoro::Task<void> sendEvidence(QString experienceID);

    NativeWorkspaceNavigation& m_navigation;
    QString m_sentence;
    std::optional<CASStrand> m_strand;
    std::set<qint64> m_outcomes;
    std::optional<QString> m_rationale;
    std::optional<QString> m_evidencePath;
    bool m_saving = false;
    bool m_suggesting = false;
    bool m_choosing = false;
    std::optional<QString> m_savedExperienceID;
    bool m_saved = false;
    bool m_evidenceFailed = false;
    std::optional<QString> m_error;
};
