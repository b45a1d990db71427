#pragma once

#include "brand/NativePageKit.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QWidget>

#include <functional>
#include <optional>

class NativeWorkspaceNavigation;
class QPushButton;
class QVBoxLayout;

// The frame, heading, card, state and loading views of the workspace's tool pages (CAS,
// capture, practice, study, inbox). A tool page is a `ToolsPage` whose first row is a
// `ToolsHeading`; below it the page shows `ToolsLoading`, a `ToolsState` or its `ToolsPanel`s.

// The page frame: a vertical scroller over a column at most 1040 wide at the leading edge,
// padded by 32, rows 22 apart, on the ground colour.
class ToolsPage : public NativePageColumn {
    Q_OBJECT
public:
    explicit ToolsPage(QWidget* parent = nullptr);
};

// The headings' Back button (34 × 34, ghost style): opens `back` through `navigation`.
QPushButton* toolsBackButton(NativeWorkspaceTab back, NativeWorkspaceNavigation& navigation, QWidget* parent);

// The heading row: an optional Back button to a fixed tab, the title and an optional subtitle.
class ToolsHeading : public QWidget {
    Q_OBJECT
public:
    ToolsHeading(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                 std::optional<NativeWorkspaceTab> back = std::nullopt, QWidget* parent = nullptr);
    // As above, with the navigation Back switches (tests pass their own).
    ToolsHeading(const QString& title, const std::optional<QString>& subtitle,
                 std::optional<NativeWorkspaceTab> back, NativeWorkspaceNavigation& navigation,
                 QWidget* parent = nullptr);
    // Changes the line under the title in place (a running clock), so a press on Back survives.
    void setSubtitle(const std::optional<QString>& subtitle);

private:
    QVBoxLayout* m_stack = nullptr;
    QLabel* m_subtitle = nullptr;
};

// A card around its content: padded by 20, full width, card fill with a hairline border.
class ToolsPanel : public NativePanel {
    Q_OBJECT
public:
    explicit ToolsPanel(QWidget* parent = nullptr);
};

// The title and explanation of an empty or failed state, with a call to action only when both
// its caption and its action are given. No padding or card of its own.
class ToolsState : public QWidget {
    Q_OBJECT
public:
    ToolsState(const QString& title, const QString& bodyText,
               const std::optional<QString>& action = std::nullopt, std::function<void()> onAction = {},
               QWidget* parent = nullptr);
    // Says under the text how often loading has failed, once it has failed again.
    void noteTries(int tries);
};

// The card that says why a tool could not continue ("errorPanel"): kept by the page, its text
// changed in place, hidden while there is nothing to say.
class ToolsFailurePanel : public ToolsPanel {
    Q_OBJECT
public:
    explicit ToolsFailurePanel(const QString& title, QWidget* parent = nullptr);
    void setMessage(const std::optional<QString>& message);

private:
    QLabel* m_message = nullptr;
};

// Four still placeholder cards, the first taller and brighter; announced as "Loading".
class ToolsLoading : public QWidget {
    Q_OBJECT
public:
    explicit ToolsLoading(QWidget* parent = nullptr);
};
