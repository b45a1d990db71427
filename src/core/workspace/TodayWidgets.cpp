/*
 * Supplies the Today page's monospaced font, styled buttons and tinted icons, and paints the card
 * deck and the symbol tile. The helper functions hand their arguments to Brand, Symbols or the
 * given button style and keep no state. The two widgets store what they need in the constructor
 * and only read it while painting.
 */
#include "workspace/TodayWidgets.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"

#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace todayui {

QFont mono(int size, QFont::Weight weight, qreal tracking) {
    return Brand::monospacedFont(size, weight, tracking);
}

QPushButton* styledButton(const QString& text, const BrandButtonStyle& style, QWidget* parent,
                          const QString& objectName) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    style.apply(button);
    return button;
}

// Renders for the pixel ratio that `on` has at the time of the call, so `on` must not be null and
// an icon made earlier does not follow a later change of screen.
QIcon symbol(const char* name, int size, const QColor& tint, const QWidget* on) {
    return QIcon(Symbols::pixmap(QString::fromLatin1(name), size, tint, on->devicePixelRatioF()));
}

MissionDeck::MissionDeck(int queueLength, QWidget* parent) : QWidget(parent), m_queueLength(queueLength) {
    setObjectName(QStringLiteral("missionDeck"));
    // A queue of 3 or more gives 2, a queue of 2 gives 1 and a shorter one 0, the same thresholds
    // that paintEvent uses.
    setProperty("backCards", queueLength >= 3 ? 2 : queueLength >= 2 ? 1 : 0);
    auto* layout = new QVBoxLayout(this);
    const bool stacked = queueLength >= 2;
    layout->setContentsMargins(0, 0, stacked ? 10 : 0, stacked ? 14 : 0);
}

void MissionDeck::paintEvent(QPaintEvent*) {
    const QRect front = contentsRect();
    QPainter painter(this);
    if (m_queueLength >= 3)
        Kit::paintCard(painter, QRectF(front.translated(10, 14)), 12, Brand::active, Brand::edge);
    if (m_queueLength >= 2)
        Kit::paintCard(painter, QRectF(front.translated(5, 7)), 12, Brand::raised, Brand::edge);
}

SymbolTile::SymbolTile(const char* symbolName, int symbolSize, int side, bool circle, QWidget* parent)
    : QWidget(parent), m_circle(circle) {
    setFixedSize(side, side);
    m_pixmap = Symbols::pixmap(QString::fromLatin1(symbolName), symbolSize, Brand::bright, 2);
    m_size = symbolSize;
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the width turns the square into a circle: a side of 50 gives a radius of 25.
    const qreal radius = m_circle ? width() / 2.0 : 6;
    Kit::paintCard(painter, QRectF(rect()), radius, Brand::raised, QColor());
    if (!m_pixmap.isNull()) {
        // Centres the symbol in logical pixels: a symbol of 20 in a tile of 50 starts at 15.
        const QRect target((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
        painter.drawPixmap(target, m_pixmap);
    }
}

}  // namespace todayui
