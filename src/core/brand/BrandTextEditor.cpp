#include "brand/BrandTextEditor.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>

namespace {

// The area a multi-line field types into stands below the field on the accessibility bus and
// says it is focused whenever the field is (its focus goes to the field). A screen reader that
// follows the focused state down the tree would end there, on a pane without a name; the field
// holds the focus, its name and its text, so the area does not claim the focus for itself.
class TypingArea : public QAccessibleWidget {
public:
    explicit TypingArea(QWidget* area) : QAccessibleWidget(area, QAccessible::Client) {}

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State result = QAccessibleWidget::state();
        result.focused = false;
        return result;
    }
};

QAccessibleInterface* typingArea(const QString&, QObject* object) {
    auto* editor = qobject_cast<BrandTextEditor*>(object->parent());
    if (!editor || editor->viewport() != object) return nullptr;
    return new TypingArea(editor->viewport());
}

}  // namespace

BrandTextEditor::BrandTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    // Before anything asks for the area's interface, which is made once and then kept.
    static const bool installed = [] {
        QAccessible::installFactory(typingArea);
        return true;
    }();
    (void)installed;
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
