#pragma once

#include "brand/BrandKeyboard.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

class QScrollArea;

// A modal sheet presented by a page: a dimmed layer over the page's whole window (its header
// too) that takes every click, with the content centred on it in a rounded card. Content taller
// than the window scrolls inside the card. Tab and Shift+Tab go round the sheet's controls only.
// Escape dismisses it the way a system sheet would (the page then clears the state that
// presented it); Return clicks the button with the focus, else the content's default button.
// It opens with the focus on the default button, else on its first control. When it goes, the
// focus goes back to the control that opened it, or to that control's replacement.
class NativeSheet : public QWidget {
    Q_OBJECT
public:
    // Takes `content` (reparented) and covers `host`'s window until deleted, or until `host` goes.
    NativeSheet(QWidget* content, QWidget* host);
    ~NativeSheet() override;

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
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void place();
    void focusFirstControl();
    // The sheet's controls that Tab stops at, in the order it does.
    [[nodiscard]] QList<QWidget*> stops() const;
    void giveFocusBack();

    QWidget* m_content;
    QScrollArea* m_frame;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_window;
    BrandKeyboard::Memo m_opener;
    QSize m_preferred;
};
