#pragma once

#include "brand/NativePageKit.h"
#include "dashboard/DashboardLabels.h"
#include "workspace/NativeWorkspaceTab.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class NativeWorkspaceNavigation;

// The frame, heading, cards, state panels, progress bar, sparkline and loading placeholder
// that every dashboard page is built from, on the workspace kit. They hold no state and make
// no requests.

// A label for text of any origin (never read as rich text).
QLabel* dashboardText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A button in one of the Brand styles.
QPushButton* dashboardPrimaryButton(const QString& title, QWidget* parent = nullptr);
QPushButton* dashboardGhostButton(const QString& title, QWidget* parent = nullptr);
// Puts `small` on the baseline of `large` when both sit bottom-aligned in one row.
void dashboardShareBaseline(QLabel* large, QLabel* small);
// The Brand colour of a tone.
[[nodiscard]] QColor dashboardToneColor(DashboardTone tone);
// A card holding a state panel: the page's loading failures, empty and first-use states.
QWidget* dashboardStateCard(const QString& title, const QString& message, std::optional<QString> action,
                            std::function<void()> onAction, QWidget* parent = nullptr);
// A one-pixel rule in Brand.hairline.
QWidget* dashboardHairline(QWidget* parent = nullptr);
// A symbol of the theme, tinted; empty space of the same size when the theme lacks it.
QLabel* dashboardSymbol(const QString& symbol, int pixelSize, const QColor& tint, QWidget* parent = nullptr);

// The scrolling page: a column of items, at most 980 wide, 32 from every edge, 24 apart.
class DashboardPage : public NativePageColumn {
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent = nullptr);
    // Replaces the page's state block (what follows the heading) with a new, empty one and
    // answers its column, 24 apart.
    QVBoxLayout* replaceBlock();

private:
    QPointer<QWidget> m_block;
};

class DashboardHeading : public QWidget {
    Q_OBJECT
public:
    DashboardHeading(std::optional<QString> eyebrow, const QString& title, std::optional<QString> subtitle,
                     std::optional<NativeWorkspaceTab> back, NativeWorkspaceNavigation* navigation,
                     QWidget* parent = nullptr);
};

// The workspace card, 20 inside.
class DashboardPanel : public NativePanel {
    Q_OBJECT
public:
    explicit DashboardPanel(QWidget* parent = nullptr, int padding = 20);
    [[nodiscard]] QVBoxLayout* content() const { return body(); }
};

// A plain button whose whole area takes the tap: a row of the page, or a whole card. A button
// to assistive technology too, pressed by Space and Return.
class DashboardTapArea : public QAbstractButton {
    Q_OBJECT
public:
    explicit DashboardTapArea(bool card, int padding = 0, QWidget* parent = nullptr);
    [[nodiscard]] QVBoxLayout* content() const { return m_content; }
    // Names the area for assistive technology by the texts on its face, in the order they were
    // added, once the page has filled it: the button has no text of its own.
    void nameFromFace();

protected:
    void paintEvent(QPaintEvent* event) override;
    // A checkable area shows what the page says (a goal done); its press asks the page.
    void nextCheckState() override {}

private:
    bool m_card;
    QVBoxLayout* m_content;
};

// A title, a message and an optional action; it draws no card of its own.
class DashboardStatePanel : public QWidget {
    Q_OBJECT
public:
    DashboardStatePanel(const QString& title, const QString& message,
                        std::optional<QString> action = std::nullopt,
                        std::function<void()> onAction = nullptr, QWidget* parent = nullptr);
};

// A small rounded fill in Brand.active, radius 6: badges and score chips.
class DashboardChip : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DashboardProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit DashboardProgressBar(std::optional<qint64> value, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {100, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<qint64> m_value;
};

class DashboardSparkline : public QWidget {
    Q_OBJECT
public:
    DashboardSparkline(QList<qint64> values, int height, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qint64> m_values;
};

class DashboardLoadingRows : public QWidget {
    Q_OBJECT
public:
    explicit DashboardLoadingRows(QWidget* parent = nullptr);
};
