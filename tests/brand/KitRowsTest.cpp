#include "brand/KitRows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QStringList shown(QVBoxLayout* layout) {
    QStringList names;
    for (int index = 0; index < layout->count(); ++index) {
        QWidget* widget = layout->itemAt(index)->widget();
        if (widget && !widget->isHidden()) names << widget->objectName();
    }
    return names;
}

TEST(KeptRows, KeepsTheRowsOfIdsThatStayAddsNewOnesAndRetiresTheRest) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* heading = new QLabel(QStringLiteral("Heading"), &host);
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);
    host.show();
    Kit::KeptRows rows(layout, 1);
    int made = 0;
    QStringList updated;
    const auto make = [&](const QString& id) {
        ++made;
        auto* row = new QLabel(&host);
        row->setObjectName(id);
        return row;
    };
    const auto update = [&](QWidget* row, const QString& id) {
        static_cast<QLabel*>(row)->setText(id.toUpper());
        updated << id;
    };

    rows.sync({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, make, update);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(shown(layout), (QStringList{"heading", "a", "b", "c"}));
    EXPECT_TRUE(rows.row(QStringLiteral("a"))->isVisible());
    QPointer<QWidget> a = rows.row(QStringLiteral("a"));
    QPointer<QWidget> b = rows.row(QStringLiteral("b"));
    QPointer<QWidget> c = rows.row(QStringLiteral("c"));

    updated.clear();
    rows.sync({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d")}, make, update);
    EXPECT_EQ(made, 4);  // only d is new
    EXPECT_EQ(updated, (QStringList{"c", "a", "d"}));
    EXPECT_EQ(shown(layout), (QStringList{"heading", "c", "a", "d"}));
    EXPECT_EQ(rows.row(QStringLiteral("a")), a.data());
    EXPECT_EQ(rows.row(QStringLiteral("c")), c.data());
    EXPECT_EQ(rows.row(QStringLiteral("b")), nullptr);
    // b went: hidden at once, deleted only once the event loop is back.
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b);
    EXPECT_TRUE(a && c);

    rows.clear();
    EXPECT_EQ(shown(layout), QStringList{"heading"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(a);
}

TEST(KeptRows, RetireAllEmptiesNestedLayoutsAndDeletesLater) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* inner = new QHBoxLayout;
    QPointer<QWidget> nested = new QLabel(&host);
    inner->addWidget(nested);
    layout->addLayout(inner);
    QPointer<QWidget> direct = new QLabel(&host);
    layout->addWidget(direct);
    Kit::retireAll(layout);
    EXPECT_EQ(layout->count(), 0);
    ASSERT_TRUE(nested && direct);
    EXPECT_TRUE(nested->isHidden() && direct->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(nested);
    EXPECT_FALSE(direct);
}

}  // namespace
