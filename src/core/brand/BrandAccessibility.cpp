#include "brand/BrandAccessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

// Qt's own combo box interface names the box by its value on Linux (the label is left to a
// relation that screen readers do not read as the name).
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return combo()->currentText();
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

private:
    [[nodiscard]] QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* kitInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new NamedComboBox(static_cast<QWidget*>(object));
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

}  // namespace BrandAccessibility
