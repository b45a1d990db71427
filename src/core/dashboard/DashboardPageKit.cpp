/*
 * Builds the widgets that dashboard pages are assembled from. Free functions make styled labels,
 * buttons, rules and symbols, and the classes combine these into headings, cards and state panels
 * or paint themselves. Text, values and callbacks come in through constructors and are not changed
 * afterwards, so a page shows new data by calling DashboardPage::replaceBlock and filling the
 * fresh column. Wording and geometry come from the functions in DashboardLabels, which leaves the
 * paint events with placement and colour.
 */
#include "dashboard/DashboardPageKit.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"
#include "dashboard/DashboardLabels.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/ToolsPageKit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

// Callers that need wrapping switch it on in the returned label, as the heading's subtitle and the
// state panel's message do below.
QLabel* dashboardText(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = Kit::label(text, font, color, parent);
    label->setWordWrap(false);  // a page turns wrapping on where a line may run long
    return label;
}

QPushButton* dashboardPrimaryButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    BrandPrimaryButtonStyle::shared().apply(button);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* dashboardGhostButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    BrandGhostButtonStyle::shared().apply(button);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// tone. Secondary leaves the switch and shares the final return, which also covers a value outside
// the enum.
QColor dashboardToneColor(DashboardTone tone) {
    switch (tone) {
        case DashboardTone::muted:
            return Brand::muted;
        case DashboardTone::success:
            return Brand::success;
        case DashboardTone::danger:
            return Brand::danger;
        case DashboardTone::secondary:
            break;
    }
    return Brand::secondary;
}

QWidget* dashboardStateCard(const QString& title, const QString& message, std::optional<QString> action,
                            std::function<void()> onAction, QWidget* parent) {
    auto* panel = new DashboardPanel(parent);
    panel->setObjectName(QStringLiteral("stateCard"));
    panel->content()->addWidget(
        new DashboardStatePanel(title, message, std::move(action), std::move(onAction), panel));
    return panel;
}

// Bottom-aligned labels line up at the foot of their descents, so the larger font's baseline sits
// higher. The difference becomes a bottom margin on the small label: descents of 7 and 3 lift it
// by 4. A negative difference counts as 0. Both fonts must be set before the call, since they are
// measured once, and margins already on the small label are overwritten.
void dashboardShareBaseline(QLabel* large, QLabel* small) {
    const int lift = QFontMetrics(large->font()).descent() - QFontMetrics(small->font()).descent();
    small->setContentsMargins(0, 0, 0, std::max(0, lift));
}

QWidget* dashboardHairline(QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setFixedHeight(1);
    Brand::fillBackground(rule, Brand::hairline);
    return rule;
}

QLabel* dashboardSymbol(const QString& symbol, int pixelSize, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The size is fixed apart from the pixmap, so the row keeps its layout whatever the pixmap
    // holds.
    label->setFixedSize(pixelSize, pixelSize);
    label->setPixmap(Symbols::pixmap(symbol, pixelSize, tint, label->devicePixelRatioF()));
    return label;
}

DashboardPage::DashboardPage(QWidget* parent) : NativePageColumn(980, 32, 24, parent) {
    setObjectName(QStringLiteral("dashboardPage"));
}

// The returned layout is installed on the new block, so a caller can reach the block through
// parentWidget() and use it as the parent of what it adds.
QVBoxLayout* DashboardPage::replaceBlock() {
    // The page's own update: the view stays where the student is, and the focus waits for the
    // control's new copy (hidden first, so it is not simply lost with the old block).
    keepScrollPosition();
    // Null on the first call. The QPointer also clears itself if the block was destroyed some
    // other way.
    if (QWidget* old = m_block.data()) {
        old->hide();
        // Losing its parent takes the old block out of the column at once, so old and new never
        // stand together. The deletion waits for the event loop because the rebuild may have been
        // started by a button inside this very block.
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* block = new QWidget(column());
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    addRow(block);
    m_block = block;
    return layout;
}

DashboardHeading::DashboardHeading(std::optional<QString> eyebrow, const QString& title,
                                   std::optional<QString> subtitle, std::optional<NativeWorkspaceTab> back,
                                   NativeWorkspaceNavigation* navigation, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardHeading"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // The navigation is dereferenced only here: it may be null without a back tab but must be
    // valid with one.
    if (back) row->addWidget(toolsBackButton(*back, *navigation, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    if (eyebrow) {
        // Upper-cased here with the default locale, so callers pass ordinary case: "Dashboard" is
        // shown as "DASHBOARD".
        auto* label = dashboardText(QLocale().toUpper(*eyebrow),
                                    Brand::monospacedFont(9, QFont::DemiBold, 0.9), Brand::muted, this);
        label->setObjectName(QStringLiteral("eyebrowLabel"));
        texts->addWidget(label);
    }
    auto* titleLabel = dashboardText(title, Brand::font(31, QFont::DemiBold, -0.7), Brand::bright, this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    texts->addWidget(titleLabel);
    if (subtitle) {
        auto* label = dashboardText(*subtitle, Brand::font(13), Brand::secondary, this);
        label->setObjectName(QStringLiteral("subtitleLabel"));
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
}

DashboardPanel::DashboardPanel(QWidget* parent, int padding) : NativePanel(parent) {
    body()->setContentsMargins(padding, padding, padding, padding);
}

// The content layout sits on the button itself, so labels added to it become its children. Plain
// labels leave mouse presses unhandled, which lets a press anywhere on the face reach the button.
// The card flag decides nothing but whether a background is painted.
DashboardTapArea::DashboardTapArea(bool card, int padding, QWidget* parent)
    : QAbstractButton(parent), m_card(card) {
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(padding, padding, padding, padding);
    m_content->setSpacing(0);
    // Sized by its face as a plain container is, not as a one-line button.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The labels on the face take WindowText, which they derive from a Window background.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, while a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QString());
}

// The search is recursive and follows the order in which children were attached, which for labels
// created with their parent is creation order, not layout position. Blank texts and pixmap labels
// drop out: "Due", an icon and "3" give "Due, 3". The name is a snapshot, so call this again if a
// label changes.
void DashboardTapArea::nameFromFace() {
    QStringList words;
    for (const QLabel* label : findChildren<QLabel*>()) {
        if (!label->text().trimmed().isEmpty()) words << label->text().trimmed();
    }
    setAccessibleName(words.join(QStringLiteral(", ")));
}

void DashboardTapArea::paintEvent(QPaintEvent*) {
    if (!m_card) return;
    QPainter painter(this);
    Kit::paintCard(painter, rect(), 8, Brand::card, Brand::hairline);
}

DashboardStatePanel::DashboardStatePanel(const QString& title, const QString& message,
                                         std::optional<QString> action, std::function<void()> onAction,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("statePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* titleLabel = dashboardText(title, Brand::font(20, QFont::DemiBold), Brand::bright, this);
    titleLabel->setObjectName(QStringLiteral("stateTitleLabel"));
    column->addWidget(titleLabel);
    auto* messageLabel = dashboardText(message, Brand::font(13), Brand::secondary, this);
    messageLabel->setObjectName(QStringLiteral("stateMessageLabel"));
    messageLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    // A button needs both a title and a callback; calling an empty std::function would throw.
    if (action && onAction) {
        auto* button = dashboardPrimaryButton(*action, this);
        button->setObjectName(QStringLiteral("stateActionButton"));
        // The callback is captured by copy because the parameter ends with the constructor.
        connect(button, &QPushButton::clicked, this, [onAction] { onAction(); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
}

void DashboardChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Kit::paintCard(painter, rect(), 6, Brand::active, QColor());
}

DashboardProgressBar::DashboardProgressBar(std::optional<qint64> value, QWidget* parent)
    : QWidget(parent), m_value(value) {
    setObjectName(QStringLiteral("progressBar"));
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set once, as the value never changes during the bar's life.
    setAccessibleName(dashboardProgressAccessibleText(value));
}

// The track covers the full width and the fill goes over it: a fraction of 0.5 on a bar 200 wide
// fills 100. An absent value and 0 both leave the bare track, and the accessible name is what
// tells them apart.
void DashboardProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Brand::hairline);
    if (const auto fraction = dashboardProgressFraction(m_value)) {
        painter.fillRect(QRectF(0, 0, width() * *fraction, height()), Brand::accent);
    }
}

DashboardSparkline::DashboardSparkline(QList<qint64> values, int height, QWidget* parent)
    : QWidget(parent), m_values(std::move(values)) {
    setObjectName(QStringLiteral("sparkline"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DashboardSparkline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The dots are 6 wide: keep them whole inside the drawing.
    const qreal inset = 3;
    // A widget of 200 × 40 leaves a drawing of 194 × 34 starting at (3, 3).
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(Brand::hairline, 1));
    // The half-pixel offset centres the one-wide pen on the last pixel row; on a whole coordinate
    // antialiasing would spread it over two.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    QList<QPointF> points = dashboardSparklinePoints(m_values, area.width(), area.height());
    // The points are relative to the drawing's own corner, so they are moved by the inset before
    // painting.
    for (QPointF& point : points) point += area.topLeft();
    // A single value has no line to draw and shows as one dot.
    if (points.size() > 1) {
        painter.setPen(QPen(Brand::bright, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(points.constData(), static_cast<int>(points.size()));
    }
    // Without this the dots would be outlined with the pen of the line. They are painted last so
    // that they cover it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Brand::accent);
    for (const QPointF& point : points) painter.drawEllipse(point, 3, 3);
}

namespace {

// A still placeholder card. The opacity applies to the fill, and the border keeps its full colour.
class LoadingBlock : public QWidget {
public:
    LoadingBlock(int height, qreal opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Kit::paintCard(painter, rect(), 8, Brand::withAlpha(Brand::skeleton, m_opacity), Brand::hairline);
    }

private:
    qreal m_opacity;
};

}  // namespace

// One tall block stands above two fainter ones, with a total height of 150 + 92 + 92 plus two gaps
// of 12, which is 358. The accessible name is on the container, so the blocks need none.
DashboardLoadingRows::DashboardLoadingRows(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loadingRows"));
    setAccessibleName(QStringLiteral("Loading progress"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new LoadingBlock(150, 0.95, this));
    column->addWidget(new LoadingBlock(92, 0.65, this));
    column->addWidget(new LoadingBlock(92, 0.65, this));
}
