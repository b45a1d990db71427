#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;
class BrandButtonStyle;

// Small drawn pieces that the study and practice pages share.
namespace studyui {

// A plain-text label in the given font and colour; wrapping unless told otherwise.
[[nodiscard]] QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap = true);
// A 1-pixel rule across its row.
[[nodiscard]] QWidget* rule();
// A push button in one of the Brand styles.
[[nodiscard]] QPushButton* button(const QString& title, const BrandButtonStyle& style,
                                  const QString& objectName);

// "Share": copies `text` to the clipboard and says so for a moment (the desktop has no share sheet).
[[nodiscard]] QWidget* shareControl(const QString& text);

// Redraws a page after its model changed, once on the next turn of the event loop however
// often it changed in between, so a page never redraws inside the click or reply that changed
// it. With a `key`, the page is rebuilt only when the key differs from that of its last
// rebuild; otherwise only `refresh` runs, for the parts that change often (a clock, a field).
class PageRedraw : public QObject {
    Q_OBJECT
public:
    PageRedraw(std::function<QString()> key, std::function<void()> rebuild, std::function<void()> refresh,
               QObject* parent);
    void schedule();
    // Rebuilds at once.
    void rebuildNow();

private:
    std::function<QString()> m_key;
    std::function<void()> m_rebuild;
    std::function<void()> m_refresh;
    QString m_builtKey;
    bool m_pending = false;
};

// A rounded, outlined button whose face is its own layout (a plain-styled button around a
// card). Children never take the clicks.
class CardButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor fill;
        QColor stroke;
        qreal radius = 6;
    };
    CardButton(Look look, QBoxLayout* face, QWidget* parent = nullptr);
    void setLook(Look look);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    Look m_look;
};

// A small selectable chip: accent when selected, raised grey otherwise.
class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    ChipButton(const QString& title, bool selected, const QFont& font, int paddingX, int paddingY,
               QWidget* parent = nullptr);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
    int m_paddingX;
    int m_paddingY;
};

}  // namespace studyui
