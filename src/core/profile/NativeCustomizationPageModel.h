#pragma once

#include "service/NativeMissionPreferences.h"

#include "service/NativeWriteOrder.h"
#include "service/PageCall.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class NativeWorkspaceNavigation;

// One choice of a preference selector.
struct NativePreferenceOption {
    QString value;  // sent to the service
    QString label;
};

// The customization page: mission preferences, subjects and work setup. One save at a time
// for the whole page; a choice shows at once and goes back when its save fails. A failed save
// is told beside the control that sent it; `error()` is a failed load's alone.
class NativeCustomizationPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int subjectLimit = 12;

    NativeCustomizationPageModel(std::function<void(const QString&)> onOpenWeb,
                                 NativeWorkspaceNavigation& navigation, QObject* parent = nullptr);

    [[nodiscard]] static const std::vector<NativePreferenceOption>& timeOptions();
    [[nodiscard]] static const std::vector<NativePreferenceOption>& challengeOptions();
    [[nodiscard]] static const std::vector<NativePreferenceOption>& styleOptions();
    [[nodiscard]] static const std::vector<NativePreferenceOption>& confidenceOptions();
    // The explanation under "Recommendation style".
    [[nodiscard]] static QString styleExplanation(const QString& style);
    struct WorkSelector {
        QString title;
        QString key;
        std::vector<NativePreferenceOption> options;
    };
    [[nodiscard]] static const std::vector<WorkSelector>& workSelectors();
    // The current value of a work-setup field by its key.
    [[nodiscard]] static QString workValue(const NativeWorkPreferences& preferences, const QString& key);

    // A save that failed, told beside the control that sent it.
    struct WriteFailure {
        QString source;  // the control, one of the sources below
        QString text;
        bool operator==(const WriteFailure&) const = default;
    };
    // The controls that save: the mission groups, a subject's confidence, a work-setup group and
    // the two resets.
    static const QString timeSource;
    static const QString challengeSource;
    static const QString styleSource;
    static const QString resetMissionSource;
    static const QString resetWorkSource;
    [[nodiscard]] static QString confidenceSource(const QString& subject);
    [[nodiscard]] static QString workSource(const QString& key);

    [[nodiscard]] const std::optional<NativeMissionPreferences>& preferences() const { return m_preferences; }
    [[nodiscard]] const std::optional<NativeWorkPreferences>& workPreferences() const {
        return m_workPreferences;
    }
    [[nodiscard]] const std::vector<QString>& subjects() const { return m_subjects; }
    [[nodiscard]] const std::vector<QString>& savedSubjects() const { return m_savedSubjects; }
    [[nodiscard]] const std::vector<NativeSelectableSubject>& subjectCatalog() const {
        return m_subjectCatalog;
    }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<QString>& status() const { return m_status; }
    // Why the last "Save subjects" failed; shown beside its button, the ticks kept.
    [[nodiscard]] const std::optional<QString>& subjectsError() const { return m_subjectsError; }
    [[nodiscard]] const std::optional<WriteFailure>& writeFailure() const { return m_writeFailure; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isSaving() const { return m_isSaving; }
    [[nodiscard]] bool isSavingSubjects() const { return m_isSavingSubjects; }
    [[nodiscard]] bool canSaveSubjects() const { return !m_isSaving && m_subjects != m_savedSubjects; }
    // What "Save subjects" sends: each chosen subject once, where it first stands in `subjects()`.
    [[nodiscard]] std::vector<QString> subjectsToSave() const;
    [[nodiscard]] bool canResetMission() const {
        return !m_isSaving && m_preferences && !(*m_preferences == NativeMissionPreferences::balanced);
    }
    // The title of a confidence row: the catalog label, else the id made readable.
    [[nodiscard]] QString subjectTitle(const QString& id) const;
    // A subject's confidence, "okay" when none is stored.
    [[nodiscard]] QString confidence(const QString& id) const;

    QCoro::Task<void> load();
    // Applies a change to a copy of the preferences at once and saves the whole record; a failure
    // is told beside `source`.
    void updatePreferences(const QString& source,
                           const std::function<void(NativeMissionPreferences&)>& change);
    void chooseTime(const QString& value);
    void chooseChallenge(const QString& value);
    void chooseStyle(const QString& value);
    void chooseConfidence(const QString& subject, const QString& value);
    QCoro::Task<void> resetMissionPreferences();

    // A chip click; ignored while the subjects are being saved, so no edit is lost to the reply.
    void toggleSubject(const QString& id);
    QCoro::Task<void> saveSubjects();
    void updateWork(const QString& key, const QString& value);
    QCoro::Task<void> resetWorkPreferences();

    void back();
    void signIn();

signals:
    void changed();

private:
    // After a save whose answer was lost: what the service holds now, the ticks kept.
    QCoro::Task<void> reloadSavedSubjects();
    QCoro::Task<void> saveMission(QString source, NativeMissionPreferences next,
                                  NativeMissionPreferences previous, quint64 ticket);
    QCoro::Task<void> saveWork(QString key, QString value, NativeWorkPreferences previous, quint64 ticket);
    // A work-setup save: its answer shows, a failure puts `previous` back.
    QCoro::Task<void> workCall(QString source, std::function<QCoro::Task<NativeWorkPreferences>()> request,
                               PageBusy busy, std::optional<NativeWorkPreferences> previous, quint64 ticket,
                               std::function<bool()> made);
    // A save from `source` failed: told there; `restore` puts back what showed before it. When
    // its answer was lost the page stays busy and shows what the service holds first; `made`
    // (when given) says whether that is what the save sent, and then nothing failed.
    void writeFailed(const PageFailure& failure, const QString& source, quint64 ticket,
                     const std::function<void()>& restore, std::function<bool()> made);
    QCoro::Task<void> readBack(quint64 write, std::function<void()> restore, std::function<bool()> made);
    // A save starts: what an earlier one or a load said no longer holds.
    void startSave();
    // A choice shows at once: a load started before it no longer writes.
    [[nodiscard]] quint64 claim();

    std::function<void(const QString&)> m_onOpenWeb;
    NativeWorkspaceNavigation& m_navigation;
    std::optional<NativeMissionPreferences> m_preferences;
    std::optional<NativeWorkPreferences> m_workPreferences;
    std::vector<QString> m_subjects;
    std::vector<QString> m_savedSubjects;
    std::vector<NativeSelectableSubject> m_subjectCatalog;
    std::optional<QString> m_error;
    std::optional<QString> m_status;
    std::optional<QString> m_subjectsError;
    std::optional<WriteFailure> m_writeFailure;
    bool m_isLoading = false;
    bool m_isSaving = false;
    bool m_isSavingSubjects = false;
    NativeWriteOrder m_writes;
    quint64 m_lastLoad = 0;
};
