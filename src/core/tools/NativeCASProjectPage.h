#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class NativeCASProjectPageModel;
class NativeSheet;
class NativeWorkspaceNavigation;
class QLineEdit;
class QPushButton;
class ToolsPage;
struct CASProject;

// The student's sustained CAS projects: their stage, strands and whether they span the 30
// days that count; a new project; an ongoing one marked ended.
class NativeCASProjectPage : public QWidget {
    Q_OBJECT
public:
    explicit NativeCASProjectPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeCASProjectPageModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void refresh();
    void showConfirmation();
    QWidget* projectCard(const CASProject& project);
    QWidget* createCard();
    // After "Create project": the focus to the form's opener, the new project into view.
    void followCreate();
    [[nodiscard]] bool focusFollowsCreate() const;
    [[nodiscard]] QPushButton* formOpener() const;

    NativeCASProjectPageModel* m_model;
    ToolsPage* m_page;
    // Kept across redraws so typing is never interrupted.
    QLineEdit* m_titleField;
    QPointer<QPushButton> m_createButton;
    QPointer<NativeSheet> m_sheet;
    QString m_shape;
    bool m_formShown = false;  // the new-project form was on the page at the last redraw
    bool m_createRunning = false;  // a create the form started has not ended
    bool m_errorInForm = false;    // the failure shown is the form's own
    std::optional<QString> m_formError;  // what the last create failed with
    bool m_revealFormError = false;
    QSet<QString> m_listedBeforeCreate;
    QString m_focusedEndError;  // the end failure whose button took the focus
};
