#pragma once

#include "service/NativeWriteOrder.h"
#include "tools/CASModels.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

class NativeWorkspaceNavigation;

// The student's sustained CAS projects: the list from the service, the create form and the
// end of an ongoing project. Every change is followed by a fresh list; the page never edits
// its own copy.
class NativeCASProjectPageModel : public QObject {
    Q_OBJECT
public:
    explicit NativeCASProjectPageModel(NativeWorkspaceNavigation& navigation, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<std::vector<CASProject>>& projects() const { return m_projects; }
    [[nodiscard]] const std::optional<QString>& loadError() const { return m_loadError; }
    [[nodiscard]] bool isCreating() const { return m_creating; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const std::set<CASStrand>& strands() const { return m_strands; }
    [[nodiscard]] bool isSaving() const { return m_saving; }
    [[nodiscard]] const std::optional<QString>& endingID() const { return m_endingID; }
    [[nodiscard]] const std::optional<CASProject>& confirmProject() const { return m_confirmProject; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // Why ending a project failed, shown on that project's card: its id and the text.
    [[nodiscard]] const std::optional<std::pair<QString, QString>>& endError() const { return m_endError; }
    [[nodiscard]] bool canCreate() const;
    // A list fetch is running.
    [[nodiscard]] bool isLoading() const { return m_loading; }

    // Whole days from the start date to the end date, or to now while it has none (or an end
    // that does not parse); nothing when the start does not parse; never below 0.
    [[nodiscard]] static std::optional<qint64> projectDuration(const QString& start,
                                                               const std::optional<QString>& end);
    static constexpr qint64 sustainedDays = 30;

    QCoro::Task<void> load();
    void setCreating(bool creating);
    void setTitle(const QString& title);
    void toggleStrand(CASStrand strand);
    // Closes the form and empties it; a create on its way still reloads the list.
    void cancelCreating();
    QCoro::Task<void> create();
    void askToEnd(const CASProject& project);
    void cancelEnd();
    // Ends the project awaiting confirmation.
    QCoro::Task<void> confirmEnd();
    QCoro::Task<void> end(QString id);

signals:
    void changed();

private:
    [[nodiscard]] std::optional<QString> contextID() const;

    NativeWorkspaceNavigation& m_navigation;
    NativeWriteOrder m_loads;
    bool m_loading = false;
    std::optional<std::vector<CASProject>> m_projects;
    std::optional<QString> m_loadError;
    bool m_creating = false;
    QString m_title;
    std::set<CASStrand> m_strands;
    bool m_saving = false;
    std::optional<QString> m_endingID;
    std::optional<CASProject> m_confirmProject;
    std::optional<QString> m_error;
    std::optional<std::pair<QString, QString>> m_endError;
};
