#pragma once

#include "FakeOrvantaService.h"
#include "Wait.h"

#include "brand/BrandFocusRing.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace testsupport {

// The object name of the control with the keyboard focus, "none" when nothing has it.
inline QString focusName() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("none");
}

// Presses `button`, which has the focus, with Space. While the request it starts waits at `held`,
// the focus and its ring stay on the button, shown, and pressing it again (Space, Return, a click)
// sends nothing: `sent` counts the requests it may send. Use with ASSERT_NO_FATAL_FAILURE.
inline void pressAndExpectTheFocusStaysWhileItRuns(const QPointer<QWidget>& button, const ReplyGate& held,
                                                   const std::function<size_t()>& sent) {
    ASSERT_TRUE(button);
    const size_t before = sent();
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return held.isWaiting(); }));
    settle();
    ASSERT_TRUE(button) << "the pressed button went away while its request ran";
    EXPECT_EQ(QApplication::focusWidget(), button.data()) << focusName().toStdString();
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(BrandFocusRing::target(), button.data());
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(sent(), before + 1);
}

}  // namespace testsupport
