#pragma once

#include <QFont>
#include <QPixmap>
#include <QWidget>

class BrandButtonStyle;
class QIcon;
class QPushButton;

// The Today page's small drawn pieces.
namespace todayui {

[[nodiscard]] QFont mono(int size, QFont::Weight weight = QFont::DemiBold, qreal tracking = 0);
[[nodiscard]] QPushButton* styledButton(const QString& text, const BrandButtonStyle& style, QWidget* parent,
                                        const QString& objectName);
[[nodiscard]] QIcon symbol(const char* name, int size, const QColor& tint, const QWidget* on);

// The deck: the front card with up to two cards peeking out behind it.
class MissionDeck : public QWidget {
public:
    MissionDeck(int queueLength, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_queueLength;
};

// A square icon tile, or a circle, behind a symbol.
class SymbolTile : public QWidget {
public:
    SymbolTile(const char* symbolName, int symbolSize, int side, bool circle, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_circle;
    QPixmap m_pixmap;
    int m_size = 0;
};

}  // namespace todayui
