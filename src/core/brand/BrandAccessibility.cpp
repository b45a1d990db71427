#include "brand/BrandAccessibility.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace {

// The toolkit's own dialogs were made for Qt's interfaces: their controls keep them.
bool inToolkitDialog(const QObject* object) {
    for (const QObject* step = object; step; step = step->parent()) {
        if (qobject_cast<const QFileDialog*>(step) || qobject_cast<const QMessageBox*>(step) ||
            qobject_cast<const QInputDialog*>(step) || qobject_cast<const QColorDialog*>(step) ||
            qobject_cast<const QFontDialog*>(step) || qobject_cast<const QProgressDialog*>(step))
            return true;
    }
    return false;
}

// Qt's own combo box interface names the box by its value on Linux (the label is left to a
// relation that screen readers do not read as the name). The chosen entry is its value and,
// for readers that ask the text of a box (the bus has no text value), its text.
class NamedComboBox : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedComboBox(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return choice();
        return QAccessibleWidget::text(kind);
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = combo()->view() && combo()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    // The chosen entry as a read-only text.
    [[nodiscard]] QString text(int start, int end) const override {
        const QString all = choice();
        start = std::clamp(start, 0, int(all.size()));
        end = end < 0 ? int(all.size()) : std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    [[nodiscard]] int characterCount() const override { return int(choice().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    [[nodiscard]] int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    [[nodiscard]] QRect characterRect(int) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    [[nodiscard]] QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    [[nodiscard]] QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    [[nodiscard]] QString choice() const { return combo()->currentText(); }
};

// Qt's own button interface, with the busy state of a button whose request runs: the button
// stays where it is and keeps the focus, so only its state (and, when its caption stays as it
// was, its name) can tell that the press was taken.
class KitButton : public QAccessibleWidget {
public:
    explicit KitButton(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    [[nodiscard]] QAccessible::Role role() const override {
        if (auto* push = qobject_cast<QPushButton*>(button()); push && push->menu())
            return QAccessible::ButtonMenu;
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }
    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Accelerator) {
            auto* push = qobject_cast<QPushButton*>(button());
            if (push && push->isDefault())
                return QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            return QKeySequence::mnemonic(button()->text()).toString(QKeySequence::NativeText);
        }
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        QString name = widget()->accessibleName();
        if (name.isEmpty()) name = BrandButtonStyle::shownText(button()->text());
        if (name.isEmpty()) name = QAccessibleWidget::text(kind);
        // A busy caption ends as "Saving…" does; a caption that stays gets the same word.
        if (BrandKeyboard::isBusy(widget()) && !name.endsWith(u'…'))
            name = name.isEmpty() ? QStringLiteral("Working…") : name + QStringLiteral(", working…");
        return name;
    }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        state.busy = BrandKeyboard::isBusy(widget());
        if (auto* push = qobject_cast<QPushButton*>(button())) {
            state.defaultButton = push->isDefault();
            state.hasPopup = push->menu() != nullptr;
        }
        return state;
    }
    [[nodiscard]] QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            const QAccessible::Role kind = role();
            if (kind == QAccessible::ButtonMenu)
                names << showMenuAction();
            else if (button()->isCheckable())
                names << toggleAction();
            // A row or chip that is chosen or done is still pressed to act on it.
            if (kind != QAccessible::ButtonMenu && kind != QAccessible::RadioButton) names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return {};
    }
    void doAction(const QString& action) override {
        // A busy button drops its presses, from the bus as from the keyboard and the mouse.
        if (!widget()->isEnabled() || BrandKeyboard::isBusy(widget())) return;
        if (action == pressAction() || action == showMenuAction()) {
            auto* push = qobject_cast<QPushButton*>(button());
            if (push && push->menu())
                push->showMenu();
            else
                button()->animateClick();
        } else if (action == toggleAction()) {
            button()->animateClick();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    [[nodiscard]] QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* kitInterface(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType() || inToolkitDialog(object)) return nullptr;
    // Asked first for the object's own class: Qt's factory answers its base classes' names.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A reader keeps the text it read: it hears when the choice changes.
        QObject::connect(combo, &QComboBox::currentTextChanged, combo,
                         [combo, shown = combo->currentText()](const QString& now) mutable {
                             if (QAccessible::isActive()) {
                                 QAccessibleTextUpdateEvent event(combo, 0, shown, now);
                                 QAccessible::updateAccessibility(&event);
                             }
                             shown = now;
                         });
        return new NamedComboBox(widget);
    }
    if (qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QToolButton*>(widget) &&
        !qobject_cast<QCheckBox*>(widget) && !qobject_cast<QRadioButton*>(widget))
        return new KitButton(widget);
    return nullptr;
}

}  // namespace

namespace BrandAccessibility {

void install() {
    static bool installed = false;
    if (std::exchange(installed, true)) return;
    QAccessible::installFactory(kitInterface);
}

void radioGroup(const QList<QAbstractButton*>& options) {
    if (options.isEmpty()) return;
    const QList<QPointer<QAbstractButton>> group(options.begin(), options.end());
    const Qt::FocusPolicy policy = options.front()->focusPolicy();
    const auto stops = [group, policy] {
        const bool anyChecked = std::any_of(group.begin(), group.end(),
                                            [](const QPointer<QAbstractButton>& option) { return option && option->isChecked(); });
        for (const QPointer<QAbstractButton>& option : group) {
            if (!option) continue;
            const bool stop = option->isChecked() || !anyChecked;
            option->setFocusPolicy(stop ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                        : Qt::FocusPolicy(policy & ~Qt::TabFocus));
        }
    };
    for (QAbstractButton* option : options) {
        option->setCheckable(true);
        // Read as a radio button; with a button group, the group decides what else unchecks.
        option->setAutoExclusive(true);
        QObject::connect(option, &QAbstractButton::toggled, option, stops);
    }
    stops();
}

void busyChanged(QAbstractButton* button) {
    if (!button || !QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent state(button, changed);
    QAccessible::updateAccessibility(&state);
    QAccessibleEvent name(button, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
}

}  // namespace BrandAccessibility
