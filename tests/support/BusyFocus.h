#pragma once

#include "FakeOrvantaService.h"
#include "Wait.h"

#include "brand/BrandFocusRing.h"
#include "service/RestNetwork.h"

#include <QApplication>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace testsupport {

// The object name of the control with the keyboard focus, "none" when nothing has it.
inline QString focusName() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("none");
}

// The requests to the service this thread's pages have sent and not yet let go: every one goes out
// through service::RestNetwork, as a reply of its manager from the moment it is sent until its
// answer has been read.
inline QList<QPointer<QNetworkReply>> requestsInHand() {
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply* reply : service::RestNetwork::manager().findChildren<QNetworkReply*>())
        replies << reply;
    return replies;
}

// Method and URL of a request, as "POST https://…".
inline QString requestLine(const QNetworkReply& reply) {
    QByteArray verb = reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    if (verb.isEmpty()) verb = QByteArray::number(int(reply.operation()));
    return QString::fromLatin1(verb) + u' ' + reply.url().toString();
}

// The requests of `now` that are not among `earlier` and go where one of `pressed` went.
inline QStringList repeatsOf(const QList<QPointer<QNetworkReply>>& pressed,
                             const QList<QPointer<QNetworkReply>>& earlier,
                             const QList<QPointer<QNetworkReply>>& now) {
    QStringList repeats;
    for (const QPointer<QNetworkReply>& reply : now) {
        if (!reply || earlier.contains(reply)) continue;
        if (std::any_of(pressed.begin(), pressed.end(), [&](const QPointer<QNetworkReply>& first) {
                return first && requestLine(*first) == requestLine(*reply);
            }))
            repeats << requestLine(*reply);
    }
    return repeats;
}

// Presses `button`, which has the focus, with Space. While the request it starts waits at `held`,
// the focus and its ring stay on the button, shown, and pressing it again (Space, Return, a click)
// sends nothing: `sent` counts the requests it may send. Use with ASSERT_NO_FATAL_FAILURE.
//
// The fake service counts a request only once it has crossed a connection, which on a loaded
// machine may take any time, so a repeat is looked for where the app sends it: a page sends while
// it handles the key or click, or in what that handling queued, which settle() runs. A repeat
// answered meanwhile has been counted by the service, which records a request before answering.
inline void pressAndExpectTheFocusStaysWhileItRuns(const QPointer<QWidget>& button, const ReplyGate& held,
                                                   const std::function<size_t()>& sent) {
    ASSERT_TRUE(button);
    const size_t before = sent();
    const QList<QPointer<QNetworkReply>> beforePress = requestsInHand();
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return held.isWaiting(); }));
    settle();
    const QList<QPointer<QNetworkReply>> whileHeld = requestsInHand();
    QList<QPointer<QNetworkReply>> pressed;
    for (const QPointer<QNetworkReply>& reply : whileHeld)
        if (reply && !beforePress.contains(reply) && !reply->isFinished()) pressed << reply;
    ASSERT_FALSE(pressed.isEmpty()) << "the held request is not among those the app has in hand";
    QStringList lines;
    for (const QPointer<QNetworkReply>& reply : pressed) lines << requestLine(*reply);
    EXPECT_EQ(QStringList(lines).removeDuplicates(), 0)
        << "one press sent " << lines.join(u',').toStdString();
    ASSERT_TRUE(button) << "the pressed button went away while its request ran";
    EXPECT_EQ(QApplication::focusWidget(), button.data()) << focusName().toStdString();
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(BrandFocusRing::target(), button.data());
    QTest::keyClick(button, Qt::Key_Space);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    const QStringList repeated = repeatsOf(pressed, whileHeld, requestsInHand());
    EXPECT_TRUE(repeated.isEmpty()) << "pressed again while it ran, it sent "
                                    << repeated.join(u',').toStdString();
    EXPECT_EQ(sent(), before + 1);
}

}  // namespace testsupport
