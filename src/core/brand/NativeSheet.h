#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class QScrollArea;

// A modal sheet over a page: a dimmed layer over the whole host that takes every click, with
// the content centred on it in a rounded card. Content taller than the host scrolls inside the
// card. Escape dismisses it the way a system sheet would (the page then clears the state that
// presented it); Return clicks the content's default button.
class NativeSheet : public QWidget {
    Q_OBJECT
public:
    // Takes `content` (reparented) and covers `host` until deleted.
    NativeSheet(QWidget* content, QWidget* host);

    [[nodiscard]] QWidget* content() const { return m_content; }
    // The size the content would like (its own hint otherwise); the host may give it less.
    void setPreferredSize(QSize size);

signals:
    // The student closed the sheet by other means than its own buttons (Escape, a click outside).
    void dismissedByUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();

    QWidget* m_content;
    QScrollArea* m_frame;
    QPointer<QWidget> m_host;
    QSize m_preferred;
};
