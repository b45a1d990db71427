/*
 * Checks how a list of row widgets is kept in step with a list of ids: sync() reuses the row of an
 * id that stays, makes rows for new entries, updates them and retires the others. Retired widgets
 * are hidden at once and deleted through deferred events, which the tests deliver by hand because
 * no event loop runs. The first tests look at widget identity and lifetime; the table test then
 * drives a small host through successive id lists and compares layout, child list, accessibility
 * and Tab order. The last ones cover a shifted layout, lookup of repeated ids and the emptying of
 * nested layouts.
 */
#include "brand/KitRows.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <vector>

namespace {

// Names the widgets in layout order, leaving out hidden ones and items that hold no widget, such
// as nested layouts or spacers.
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
    // The 1 is where the rows begin in the layout, so the heading at item 0 is not theirs to move
    // or retire.
    Kit::KeptRows rows(layout, 1);
    int made = 0;
    QStringList updated;
    QStringList ids;
    // Both callbacks capture ids by reference and so read the list of the sync in progress.
    // Reassign ids before each sync, or the indexes point into the wrong list.
    const auto make = [&](qsizetype index) {
        ++made;
        auto* row = new QLabel(&host);
        row->setObjectName(ids[index]);
        return row;
    };
    // Runs for kept rows as well as new ones; the recorded order shows one call per entry, in list
    // order.
    const auto update = [&](QWidget* row, qsizetype index) {
        static_cast<QLabel*>(row)->setText(ids[index].toUpper());
        updated << ids[index];
    };

    ids = QStringList{"a", "b", "c"};
    rows.sync(ids, make, update);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(shown(layout), (QStringList{"heading", "a", "b", "c"}));
    // The host is already on screen, and a child created after that stays invisible until it is
    // shown. No events have run since, so sync itself must have shown the row.
    EXPECT_TRUE(rows.row(QStringLiteral("a"))->isVisible());
    // A QPointer turns null when its widget is deleted, so these tell a row that is merely hidden
    // from one that is gone.
    QPointer<QWidget> a = rows.row(QStringLiteral("a"));
    QPointer<QWidget> b = rows.row(QStringLiteral("b"));
    QPointer<QWidget> c = rows.row(QStringLiteral("c"));

    updated.clear();
    ids = QStringList{"c", "a", "d"};
    rows.sync(ids, make, update);
    EXPECT_EQ(made, 4);  // only d is new
    EXPECT_EQ(updated, (QStringList{"c", "a", "d"}));
    EXPECT_EQ(shown(layout), (QStringList{"heading", "c", "a", "d"}));
    EXPECT_EQ(rows.row(QStringLiteral("a")), a.data());
    EXPECT_EQ(rows.row(QStringLiteral("c")), c.data());
    EXPECT_EQ(rows.row(QStringLiteral("b")), nullptr);
    // b went: hidden at once, deleted only once the event loop is back.
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isHidden());
    // Deferred deletions wait for an event loop to take over, and none runs here, so they are
    // asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b);
    EXPECT_TRUE(a && c);

    rows.clear();
    // clear() takes the rows only; the heading in front of them stays.
    EXPECT_EQ(shown(layout), QStringList{"heading"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(a);
}

// One step of a list's life: the ids the service sends and how many rows exist made by then.
struct Step {
    QStringList ids;
    // Counts since the host was created, not per step, so a step that only reuses rows repeats the
    // previous number.
    int made;
};
struct KeptCase {
    const char* name;
    std::vector<Step> steps;
};

// The rows of a host, each a row with one button that says which entry it shows.
class Host {
public:
    // m_rows is initialised before this body runs, while the layout is still empty. Its start
    // index of 1 becomes meaningful once the heading is in place, and new rows then go between
    // heading and footer.
    Host() : m_layout(new QVBoxLayout(&m_widget)) {
        m_heading = new QPushButton(QStringLiteral("Heading"), &m_widget);
        m_layout->addWidget(m_heading);
        m_footer = new QPushButton(QStringLiteral("Footer"), &m_widget);
        m_layout->addWidget(m_footer);
        m_widget.show();
    }
    void sync(const QStringList& ids) {
        m_rows.sync(
            ids,
            [this](qsizetype) {
                // The index is ignored on purpose: a new row stays blank until the update callback
                // fills it, so a skipped update shows up as an empty text.
                ++made;
                auto* row = new QWidget(&m_widget);
                auto* line = new QHBoxLayout(row);
                line->addWidget(new QPushButton(row));
                return row;
            },
            [&ids](QWidget* row, qsizetype index) {
                // The text joins position and id, such as 1:b. A kept row that moves must be
                // updated again, or its old position gives it away.
                row->findChild<QPushButton*>()->setText(QStringLiteral("%1:%2").arg(index).arg(ids[index]));
            });
        // Deletes the retired rows now, so the checks after a sync meet just the living widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The entries the rows show, in the layout's order, and the widgets that stand there.
    [[nodiscard]] QStringList shown(QList<QWidget*>* widgets = nullptr) const {
        QStringList texts;
        for (int index = 0; index < m_layout->count(); ++index) {
            QWidget* widget = m_layout->itemAt(index)->widget();
            if (!widget || widget->isHidden()) continue;
            if (widgets) *widgets << widget;
            // Heading and footer are buttons themselves, while a row is a plain widget with its
            // button inside.
            auto* button = qobject_cast<QPushButton*>(widget);
            if (!button) button = widget->findChild<QPushButton*>();
            texts << button->text();
        }
        return texts;
    }
    // The shown children of the host in the order of its child list, which is what a screen
    // reader gets, and as the toolkit's accessibility answers them.
    [[nodiscard]] QList<QWidget*> childOrder() const {
        // The child list also holds the layout object, which the cast turns into null and the test
        // below skips.
        QList<QWidget*> order;
        for (QObject* child : m_widget.children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && !widget->isHidden()) order << widget;
        }
        return order;
    }
    [[nodiscard]] QList<QWidget*> accessibleOrder() const {
        QList<QWidget*> order;
        // The query takes a non-const object, hence the cast in a const method. If no interface
        // comes back the list stays empty and the comparison fails without a crash.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(&m_widget));
        for (int index = 0; face && index < face->childCount(); ++index) {
            QAccessibleInterface* child = face->child(index);
            auto* widget = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
            if (widget && !widget->isHidden()) order << widget;
        }
        return order;
    }
    // The buttons Tab reaches from the heading on, up to the footer.
    [[nodiscard]] QStringList tabOrder() const {
        QStringList order;
        // The focus chain is a ring, so the walk ends at the footer or, failing that, back at the
        // heading. Rows placed behind the footer would be missing from the result.
        for (QWidget* step = m_heading->nextInFocusChain(); step != m_heading && step != m_footer;
             step = step->nextInFocusChain()) {
            // Plain row widgets are in the chain too but take no Tab focus. What passes this test
            // in the host is a button, which the cast relies on.
            if ((step->focusPolicy() & Qt::TabFocus) && step->isVisible())
                order << static_cast<QPushButton*>(step)->text();
        }
        return order;
    }
    [[nodiscard]] int layoutCount() const { return m_layout->count(); }
    [[nodiscard]] const Kit::KeptRows& rows() const { return m_rows; }

    int made = 0;

private:
    // Members are built in this order: the layout needs the widget, and m_rows needs the layout.
    // In reverse, m_rows goes first, while the layout it was given still exists.
    QWidget m_widget;
    QVBoxLayout* m_layout;
    QPushButton* m_heading;
    QPushButton* m_footer;
    Kit::KeptRows m_rows{m_layout, 1};
};

// Whatever the ids (repeated, empty, reordered), every entry shows once in its place, the
// layout holds exactly the rows, and the screen reader and Tab meet them in the order shown.
TEST(KeptRows, ShowsEveryEntryOnceInOrderWhateverTheIds) {
    // Steps of a case share one host, so rows carry over. When repeats shrink from three to one
    // and grow to two, the total made goes 3, 3, 4: the two surplus rows were deleted, not stored,
    // and the second entry needs a new one.
    const std::vector<KeptCase> table{
        {"a repeated id", {{{"a", "a"}, 2}}},
        {"empty ids", {{{"", "", "b"}, 3}}},
        {"a twin that comes later", {{{"a", "b"}, 2}, {{"a", "b", "a"}, 3}}},
        {"a twin that goes", {{{"a", "b", "a"}, 3}, {{"b", "a"}, 3}}},
        {"a reorder", {{{"a", "b", "c"}, 3}, {{"c", "a", "b"}, 3}, {{"b", "c", "a"}, 3}}},
        {"a reorder of repeats", {{{"a", "", "a", ""}, 4}, {{"", "a", "", "a"}, 4}, {{"a", "a", "", ""}, 4}}},
        {"repeats that grow and shrink", {{{"a"}, 1}, {{"a", "a", "a"}, 3}, {{"a"}, 3}, {{"a", "a"}, 4}}},
        {"a new row first", {{{"a", "b"}, 2}, {{"c", "b", "a"}, 3}}},
        {"everything gone", {{{"a", "a", ""}, 3}, {{}, 3}}},
    };
    for (const KeptCase& row : table) {
        SCOPED_TRACE(row.name);
        Host host;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.ids.join(u',').toStdString());
            host.sync(step.ids);
            QStringList expected;
            for (qsizetype index = 0; index < step.ids.size(); ++index)
                expected << QStringLiteral("%1:%2").arg(index).arg(step.ids[index]);
            QList<QWidget*> widgets;
            EXPECT_EQ(host.shown(&widgets), QStringList{"Heading"} + expected + QStringList{"Footer"});
            EXPECT_EQ(host.layoutCount(), 2 + step.ids.size()) << "the layout holds the rows and no more";
            // A widget used for two entries would make the set smaller than the list.
            EXPECT_EQ(QSet<QWidget*>(widgets.begin(), widgets.end()).size(), widgets.size());
            EXPECT_EQ(host.made, step.made);
            EXPECT_EQ(host.rows().count(), step.ids.size());
            // Children are listed in creation order unless restacked, and the footer is created
            // before the first row. A match therefore needs sync to reorder the child list, not
            // just the layout.
            EXPECT_EQ(host.childOrder(), widgets);
            EXPECT_EQ(host.accessibleOrder(), widgets);
            EXPECT_EQ(host.tabOrder(), expected);
        }
    }
}

// A heading above the rows that went does not send a row past the layout's end.
TEST(KeptRows, RowsStayInTheLayoutWhenWhatStoodAboveThemWent) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* heading = new QLabel(&host);
    layout->addWidget(heading);
    Kit::KeptRows rows(layout, 1);
    const auto make = [&](qsizetype) { return new QLabel(&host); };
    rows.sync({"a"}, make);
    // The surviving row moves up to item 0, although the rows were told to begin at 1. The next
    // sync must cope with a layout shorter than its start index assumes.
    layout->removeWidget(heading);
    delete heading;
    rows.sync({"b", "a", "c"}, make);
    // Stops here on a wrong count, since the loop below would otherwise dereference a missing
    // item.
    ASSERT_EQ(layout->count(), 3);
    for (int index = 0; index < 3; ++index) EXPECT_EQ(layout->itemAt(index)->widget(), rows.at(index));
}

// The n-th entry of an id is found by its place among the entries of that id: the row it keeps.
TEST(KeptRows, FindsTheRowOfAnIdsNthEntry) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    Kit::KeptRows rows(layout);
    const auto make = [&](qsizetype) { return new QLabel(&host); };
    // The entries of a stand at 0, 2 and 4, so asking for its entry number 1 must give the row at
    // 2. The empty id is an id like the others.
    rows.sync({"a", "b", "a", "", "a"}, make);
    EXPECT_EQ(rows.row(QStringLiteral("a"), 0), rows.at(0));
    EXPECT_EQ(rows.row(QStringLiteral("a"), 1), rows.at(2));
    EXPECT_EQ(rows.row(QStringLiteral("a"), 2), rows.at(4));
    // Numbers past the last entry, negative ones and unknown ids all give null.
    EXPECT_EQ(rows.row(QStringLiteral("a"), 3), nullptr);
    EXPECT_EQ(rows.row(QStringLiteral("a"), -1), nullptr);
    EXPECT_EQ(rows.row(QStringLiteral("b"), 0), rows.row(QStringLiteral("b")));
    // A null QString compares equal to an empty one, so it finds the entry with the empty id.
    EXPECT_EQ(rows.row(QString(), 0), rows.at(3));
    EXPECT_EQ(rows.row(QStringLiteral("c"), 0), nullptr);
}

TEST(KeptRows, RetireAllEmptiesNestedLayoutsAndDeletesLater) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* inner = new QHBoxLayout;
    QPointer<QWidget> nested = new QLabel(&host);
    // The label sits in the inner layout while its parent is the host. Emptying only the outer
    // layout's direct widgets would leave it on screen.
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
