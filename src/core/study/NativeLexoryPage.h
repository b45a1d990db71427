#pragma once

#include "study/NativeLexoryPageModel.h"
#include "study/StudyWidgets.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/ToolsPageKit.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class LexoryBoardView;

// The daily word game's page: the board the service answered last, the guess row, and the
// result card with its share text and countdown once the game is over.
class NativeLexoryPage : public ToolsPage {
    Q_OBJECT
public:
    explicit NativeLexoryPage(NativeWorkspaceNavigation& navigation, QWidget* parent = nullptr);

    [[nodiscard]] NativeLexoryPageModel& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refresh();
    [[nodiscard]] QString structureKey() const;
    QWidget* inputRow(const LexoryAttempt& attempt);
    QWidget* resultCard(const LexoryAttempt& attempt);

    // A page waiting for deletion may outlive the workspace it was shown in.
    QPointer<NativeWorkspaceNavigation> m_navigation;
    NativeLexoryPageModel* m_model;
    QPointer<QLineEdit> m_field;
    QPointer<QPushButton> m_enter;
    QPointer<QPushButton> m_hint;
    QPointer<QLabel> m_countdown;
    QPointer<ToolsHeading> m_heading;
    QPointer<ToolsPanel> m_definition;
    QPointer<QLabel> m_definitionText;
    QPointer<LexoryBoardView> m_board;
    QPointer<QLabel> m_notice;
    studyui::PageRedraw* m_redraw = nullptr;
    bool m_loadStarted = false;
};

// The board: `maxGuesses` rows of `length` tiles, held to the largest board a page shows.
class LexoryBoardView : public QWidget {
    Q_OBJECT
public:
    explicit LexoryBoardView(LexoryAttempt attempt, QWidget* parent = nullptr);
    // Shows the board of `attempt` in place.
    void setAttempt(LexoryAttempt attempt);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LexoryAttempt m_attempt;
};
