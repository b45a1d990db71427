#pragma once

#include <QPointer>
#include <QWidget>

// A modal sheet over a page: a dimmed layer over the whole host that takes every click, with
// the content centred on it. Escape dismisses it the way a system sheet would; the page then
// clears the state that presented it.
class NativeSheet : public QWidget {
    Q_OBJECT
public:
    // Takes `content` (reparented) and covers `host` until deleted.
    NativeSheet(QWidget* content, QWidget* host);

    [[nodiscard]] QWidget* content() const { return m_content; }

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
    QPointer<QWidget> m_host;
};
