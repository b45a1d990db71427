/*
 * Tests the page for a single chosen task: its empty state, marking the task done, a failed save
 * and a task without an id. The task, the work context and the selected tab all live in the shared
 * navigation object, which the tests fill before building the page and read afterwards to see
 * where the student ended up. Completion goes out as one POST, and its answer decides whether a
 * ceremony sheet shows first or the page returns to Today at once.
 */
#include "workspace/NativeTodoPage.h"
#include "workspace/NativeTodoPageModel.h"

#include "WorkspaceFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using namespace workspacetest;

// The mission and context ids are the ones the completion request is expected to carry, so
// changing them here means changing the expected body too.
NativeTodoContext task(const QString& taskId = QStringLiteral("task-1")) {
    NativeTodoContext todo;
    todo.taskId = taskId;
    todo.missionDecisionId = QStringLiteral("md-1");
    todo.contextId = QStringLiteral("ctx-1");
    todo.title = QStringLiteral("Lab report");
    todo.source = QStringLiteral("Biology");
    return todo;
}

class TodoPageTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        m_navigation.setSelection(NativeWorkspaceTab::todo);
    }
    template <class T = QWidget>
    T* find(const QWidget& root, const char* name) {
        return root.findChild<T*>(QString::fromLatin1(name));
    }
};

TEST_F(TodoPageTest, WithoutATaskItOffersTheWayBackToToday) {
    NativeTodoPage page(m_navigation);
    page.resize(900, 700);
    page.show();
    auto* action = find<QPushButton>(page, "emptyStateActionButton");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Go to Today"));
    EXPECT_EQ(find<QLabel>(page, "emptyStateTitleLabel")->text(), QStringLiteral("Choose a task first"));
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::today);
    EXPECT_TRUE(m_navigation.history().isEmpty());
}

TEST_F(TodoPageTest, MarkDoneCelebratesThenReturnsToToday) {
    m_navigation.setTodo(task());
    m_navigation.setActiveWorkContext(decodedContext(workContext()));
    NativeTodoPage page(m_navigation);
    page.resize(900, 700);
    page.show();
    EXPECT_EQ(find<QLabel>(page, "sourceLabel")->text(), QStringLiteral("BIOLOGY"));
    EXPECT_EQ(find<QLabel>(page, "titleLabel")->text(), QStringLiteral("Lab report"));

    // The gate holds the answer back, which keeps the page in its saving state long enough to look
    // at it.
    auto held = gate();
    service().on("POST", completePath, ScriptedReply::json(200, completionAnswer(true)).heldBy(held));
    QTest::mouseClick(find<QPushButton>(page, "markDoneButton"), Qt::LeftButton);
    // Calls the model directly because the button is disabled by then. The count of one POST
    // further down proves that the second call sent nothing.
    page.model()->markDone();  // a second click while the first runs
    ASSERT_TRUE(waitUntil([&] {
        auto* button = find<QPushButton>(page, "markDoneButton");
        return held->isWaiting() && button && button->text() == QStringLiteral("SAVING\u2026") &&
               !button->isEnabled();
    }));
    held->release();
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(page, "completionCeremonyView") != nullptr; }));
    EXPECT_EQ(count("POST", completePath), 1u);
    // Objects are compared as a whole: key order does not matter, but a missing or additional
    // field fails.
    EXPECT_EQ(
        lastBody("POST", completePath),
        object(
            R"({"missionDecisionId": "md-1", "mode": "manual", "taskId": "task-1", "contextId": "ctx-1"})"));
    // The finished task's own context is cleared even though the sheet is still open.
    EXPECT_FALSE(m_navigation.activeWorkContext().has_value());
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::todo);  // the sheet shows first
    EXPECT_EQ(find<QLabel>(page, "tomorrowLabel")->text(),
              QStringLiteral("Tomorrow \u00B7 History \u00B7 ~20 min"));

    QTest::mouseClick(find<QPushButton>(page, "doneButton"), Qt::LeftButton);
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::today);
    // Leaving for Today happens with the click, while the sheet may take a little longer to go, so
    // its removal is polled for.
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(page, "completionCeremonyView") == nullptr; }));
}

TEST_F(TodoPageTest, AFailureShowsUnderTheTitleAndANewTaskClearsIt) {
    m_navigation.setTodo(task());
    NativeTodoPage page(m_navigation);
    page.show();
    service().enqueue("POST", completePath, ScriptedReply::json(500, R"({"message": "Could not save"})"));
    // Waits for the call itself to finish; the label is polled for separately because the page may
    // redraw later.
    testsupport::await(page.model()->markDone());
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>(page, "errorLabel") != nullptr; }));
    EXPECT_EQ(find<QLabel>(page, "errorLabel")->text(), QStringLiteral("Could not save"));
    // After a failure the button must work again so that the student can retry.
    EXPECT_TRUE(find<QPushButton>(page, "markDoneButton")->isEnabled());
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::todo);

    NativeTodoContext other = task(QStringLiteral("task-2"));
    // A task without a source gets no source label at all, not an empty one.
    other.source.reset();
    m_navigation.setTodo(other);
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>(page, "errorLabel") == nullptr; }));
    EXPECT_EQ(find<QLabel>(page, "sourceLabel"), nullptr);

    // Without a ceremony the page returns to Today at once; another mission's context stays.
    const NativeWorkContext foreign = decodedContext(workContext([](QJsonObject& c) {
        // Both ids differ from those of the task (ctx-9 against ctx-1, md-9 against md-1), so
        // completing the task must leave this context alone.
        c.insert(QStringLiteral("id"), QStringLiteral("ctx-9"));
        c.insert(QStringLiteral("missionDecisionId"), QStringLiteral("md-9"));
    }));
    m_navigation.setActiveWorkContext(foreign);
    service().enqueue("POST", completePath, ScriptedReply::json(200, completionAnswer(false)));
    testsupport::await(page.model()->markDone());
    EXPECT_EQ(m_navigation.selection(), NativeWorkspaceTab::today);
    EXPECT_EQ(m_navigation.activeWorkContext(), foreign);
}

TEST_F(TodoPageTest, ATaskWithoutItsIdCannotBeMarkedDone) {
    m_navigation.setTodo(task(QString()));
    NativeTodoPage page(m_navigation);
    page.show();
    auto* done = find<QPushButton>(page, "markDoneButton");
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(done->isEnabled());
    // The disabled button is one barrier; calling the model directly shows that it refuses as
    // well.
    testsupport::await(page.model()->markDone());
    EXPECT_EQ(count("POST", completePath), 0u);
}

}  // namespace
