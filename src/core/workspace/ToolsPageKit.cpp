/*
 * Assembles the common parts of a tool page from Kit labels, Brand styles and Qt layouts. Parts
 * that change after construction keep a pointer to the label concerned, so a page can update the
 * subtitle or the failure message without rebuilding anything around it. The failure card is built
 * on ToolsState and finds that class's body label by its object name, which ties the two together.
 * The shorter heading constructor passes the shared navigation on to the longer one.
 */
#include "workspace/ToolsPageKit.h"

#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "brand/Symbols.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class SkeletonCard : public QWidget {
public:
    SkeletonCard(int height, qreal opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {
        setObjectName(QStringLiteral("skeletonCard"));
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The opacity applies to the fill alone; the border keeps the plain hairline colour on the
        // brighter and the dimmer cards.
        Kit::paintCard(painter, QRectF(rect()), 8, Brand::withAlpha(Brand::skeleton, m_opacity),
                       Brand::hairline);
    }

private:
    qreal m_opacity;
};

}  // namespace

ToolsPage::ToolsPage(QWidget* parent) : NativePageColumn(1040, 32, 22, parent) {
    setObjectName(QStringLiteral("toolsPage"));
}

QPushButton* toolsBackButton(NativeWorkspaceTab back, NativeWorkspaceNavigation& navigation,
                             QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("backButton"));
    // The button shows only an icon, so this name is what a screen reader can announce.
    button->setAccessibleName(QStringLiteral("Back"));
    button->setToolTip(QStringLiteral("Back"));
    // The style goes on first, so that the font set after it is the one that stays.
    BrandGhostButtonStyle::shared().apply(button);
    button->setFont(Brand::font(13, QFont::DemiBold));
    button->setIcon(QIcon(Symbols::pixmap(QStringLiteral("arrow.left"), 13, Brand::bright, 2)));
    button->setIconSize(QSize(13, 13));
    button->setFixedSize(34, 34);
    // The navigation comes in by reference and may be destroyed before the button. The guarded
    // pointer then turns null and a click does nothing.
    QPointer<NativeWorkspaceNavigation> nav(&navigation);
    QObject::connect(button, &QPushButton::clicked, button, [nav, back] {
        if (nav) nav->show(back);
    });
    return button;
}

ToolsHeading::ToolsHeading(const QString& title, const std::optional<QString>& subtitle,
                           std::optional<NativeWorkspaceTab> back, QWidget* parent)
    : ToolsHeading(title, subtitle, back, NativeWorkspaceNavigation::shared(), parent) {}

ToolsHeading::ToolsHeading(const QString& title, const std::optional<QString>& subtitle,
                           std::optional<NativeWorkspaceTab> back, NativeWorkspaceNavigation& navigation,
                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("toolsHeading"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    if (back) {
        // Top alignment keeps the button level with the title when a wrapped title or a subtitle
        // makes the row taller.
        row->addWidget(toolsBackButton(*back, navigation, this), 0, Qt::AlignTop);
    }
    auto* stack = new QVBoxLayout;
    stack->setSpacing(5);
    stack->addWidget(Kit::label(title, Brand::font(31, QFont::DemiBold, -0.7), Brand::bright, this,
                                QStringLiteral("toolsTitleLabel")));
    // Has to be set before setSubtitle runs below, since that adds its label to this layout.
    m_stack = stack;
    row->addLayout(stack, 1);
    setSubtitle(subtitle);
}

// Creates the label on the first subtitle and reuses it from then on. No value hides the label but
// keeps it for later, whereas an empty string counts as a subtitle and still shows its line.
void ToolsHeading::setSubtitle(const std::optional<QString>& subtitle) {
    if (!subtitle) {
        if (m_subtitle) m_subtitle->hide();
        return;
    }
    if (!m_subtitle) {
        m_subtitle = Kit::label(*subtitle, Brand::font(13), Brand::secondary, this,
                                QStringLiteral("toolsSubtitleLabel"));
        m_stack->addWidget(m_subtitle);
    }
    m_subtitle->setText(*subtitle);
    // Needed because an earlier call without a value may have hidden the label.
    m_subtitle->show();
}

ToolsPanel::ToolsPanel(QWidget* parent) : NativePanel(parent) {
    setObjectName(QStringLiteral("toolsPanel"));
    body()->setContentsMargins(20, 20, 20, 20);
    body()->setSpacing(12);
}

ToolsState::ToolsState(const QString& title, const QString& bodyText, const std::optional<QString>& action,
                       std::function<void()> onAction, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("toolsState"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(Kit::label(title, Brand::font(21, QFont::DemiBold), Brand::bright, this,
                                QStringLiteral("stateTitleLabel")));
    stack->addWidget(
        Kit::label(bodyText, Brand::font(13), Brand::secondary, this, QStringLiteral("stateBodyLabel")));
    // A caption with an empty function makes no button, so the click handler can call the function
    // without testing it.
    if (action && onAction) {
        auto* button = new QPushButton(*action, this);
        button->setObjectName(QStringLiteral("stateActionButton"));
        BrandPrimaryButtonStyle::shared().apply(button);
        connect(button, &QPushButton::clicked, this, [onAction = std::move(onAction)] { onAction(); });
        stack->addWidget(button, 0, Qt::AlignLeft);
    }
}

void ToolsState::noteTries(int tries) {
    // Title and body sit at positions 0 and 1, so position 2 puts the note above the action button
    // if there is one. An earlier note is not removed, so call this once per state. The cast
    // relies on the constructor's QVBoxLayout.
    if (QLabel* note = failedAgainNote(tries, this)) static_cast<QVBoxLayout*>(layout())->insertWidget(2, note);
}

ToolsFailurePanel::ToolsFailurePanel(const QString& title, QWidget* parent) : ToolsPanel(parent) {
    setObjectName(QStringLiteral("errorPanel"));
    auto* state = new ToolsState(title, QString(), std::nullopt, {}, this);
    body()->addWidget(state);
    // Depends on the object name given in ToolsState: if that changes, this becomes null and
    // setMessage has no label to write to.
    m_message = state->findChild<QLabel*>(QStringLiteral("stateBodyLabel"));
    hide();
}

// Only a missing message hides the card; an empty string still shows it with its title. Hiding
// leaves the old text in place until the next message replaces it.
void ToolsFailurePanel::setMessage(const std::optional<QString>& message) {
    if (message) m_message->setText(*message);
    setVisible(message.has_value());
}

ToolsLoading::ToolsLoading(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolsLoading"));
    setAccessibleName(QStringLiteral("Loading"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(new SkeletonCard(120, 0.9, this));
    // Starts at 1 because the tall card counts as the first. The heights come to 120 + 3 × 72 plus
    // three gaps of 10, or 366.
    for (int i = 1; i < 4; ++i) stack->addWidget(new SkeletonCard(72, 0.6, this));
}
