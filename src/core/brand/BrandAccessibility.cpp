#include "brand/BrandAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {

constexpr char readsAsShownProperty[] = "brandReadsAsShown";

class ShownLabelAccessible final : public QAccessibleWidget {
public:
    explicit ShownLabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty()) return label->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* shownLabelInterface(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (!label || !label->property(readsAsShownProperty).toBool()) return nullptr;
    return new ShownLabelAccessible(label);
}

}  // namespace

namespace BrandAccessibility {

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(&shownLabelInterface);
        return true;
    }();
    (void)installed;
}

void readAsShown(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setProperty(readsAsShownProperty, true);
}

}  // namespace BrandAccessibility
