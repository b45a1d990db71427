#include "brand/BrandTextEditor.h"

#include <QKeyEvent>

BrandTextEditor::BrandTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
}

bool BrandTextEditor::event(QEvent* event) {
    // Qt moves the focus on a plain Tab only; with Ctrl it hands the key to the text.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
            const bool back = key->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}
