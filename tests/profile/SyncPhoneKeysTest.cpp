// Sync phone driven by Return through the X server: the pressed button keeps the focus while its
// request runs, and the card that follows takes it.
#include "FocusWhenShown.h"
#include "ProfileTestSupport.h"

#include "brand/BrandFocusRing.h"
#include "brand/BrandKeyboard.h"
#include "profile/NativeDeviceSyncPage.h"

#include "BusyFocus.h"
#include "Screenshot.h"
#include "X11TestDisplay.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace profiletest;

class SyncPhoneKeys : public OnScreenPageTest {
protected:
    std::unique_ptr<NativeDeviceSyncPage> showPage(QSize size = QSize(820, 500)) {
        auto page = std::make_unique<NativeDeviceSyncPage>(NativeDeviceSyncPageModel::Callbacks{},
                                                           NativeDeviceSyncTimings{20, 5});
        page->resize(size);
        page->show();
        EXPECT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page->winId())));
        return page;
    }
    template <class T = QWidget>
    static T* shown(QWidget& page, const char* name) {
        T* found = nullptr;
        (void)waitUntil([&] {
            for (T* widget : page.findChildren<T*>(QString::fromLatin1(name)))
                if (widget->isVisible()) found = widget;
            return found != nullptr;
        });
        return found;
    }
    // Return through the X server on `button`, which has the focus; the request it sends waits at
    // `held`.
    static void pressReturn(QPushButton* button, const ReplyGate& held) {
        ASSERT_TRUE(testsupport::focusWhenShown(button));
        testsupport::x11::pressChord({testsupport::x11::keyReturn});
        ASSERT_TRUE(waitUntil([&] { return held.isWaiting(); }));
        testsupport::settle();
    }
};

TEST_F(SyncPhoneKeys, AllowKeepsTheFocusWhileItDecidesThenBackToOrvantaTakesIt) {
    service().on("POST", "/api/sync/start", ScriptedReply::json(200, syncStartedJson("grant", 300)));
    service().on("GET", "/api/sync/status",
                 ScriptedReply::json(200, R"({"status": "claimed", "awaitingYourApproval": true})"));
    auto page = showPage(QSize(1366, 708));
    QPointer<QPushButton> allow = shown<QPushButton>(*page, "allowButton");
    ASSERT_TRUE(allow);
    testsupport::settle();
    const auto held = gate();
    service().enqueue("POST", "/api/sync/decide",
                      ScriptedReply::json(200, R"({"status": "approved"})").heldBy(held));
    ASSERT_NO_FATAL_FAILURE(pressReturn(allow, *held));
    ASSERT_TRUE(allow) << "Allow went away while its decision ran";
    EXPECT_EQ(QApplication::focusWidget(), allow.data()) << testsupport::focusName().toStdString();
    EXPECT_TRUE(BrandKeyboard::isBusy(allow));
    EXPECT_EQ(allow->text(), QStringLiteral("Saving…"));
    EXPECT_EQ(BrandFocusRing::target(), allow.data());
    testsupport::saveScreenshot(*page, QStringLiteral("sync-allow-deciding-1366"));
    service().on("GET", "/api/sync/status", ScriptedReply::json(200, R"({"status": "approved"})"));
    held->release();
    QWidget* back = shown(*page, "backToAppButton");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == back; }))
        << testsupport::focusName().toStdString();
    testsupport::settle();
    EXPECT_EQ(BrandFocusRing::target(), back);
    EXPECT_EQ(service().requests("POST", "/api/sync/decide").size(), 1u);
}

TEST_F(SyncPhoneKeys, ShowANewCodeHandsTheFocusToTheNewCode) {
    service().on("POST", "/api/sync/start", ScriptedReply::json(200, syncStartedJson("signin", 0)));
    service().on("GET", "/api/sync/status", ScriptedReply::json(200, R"({"status": "expired"})"));
    auto page = showPage();
    QPointer<QPushButton> again = shown<QPushButton>(*page, "newCodeButton");
    ASSERT_TRUE(again);
    testsupport::settle();
    testsupport::saveScreenshot(*page, QStringLiteral("sync-ended-820"));
    const auto held = gate();
    service().enqueue("POST", "/api/sync/start",
                      ScriptedReply::json(200, syncStartedJson("signin", 600)).heldBy(held));
    ASSERT_NO_FATAL_FAILURE(pressReturn(again, *held));
    // While the code is made, the focus stays in the page.
    QWidget* waiting = QApplication::focusWidget();
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(page->isAncestorOf(waiting)) << testsupport::focusName().toStdString();
    service().clearRequests();
    service().on("GET", "/api/sync/status", ScriptedReply::json(200, R"({"status": "pending"})"));
    held->release();
    QPointer<QWidget> code = shown(*page, "codeLabel");
    ASSERT_TRUE(code);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == code; }))
        << testsupport::focusName().toStdString();
    // The phone's first "pending" leaves the card as it was: the code the student is on stays.
    ASSERT_TRUE(waitUntil([&] { return service().requests("GET", "/api/sync/status").size() >= 2; }));
    testsupport::settle();
    ASSERT_TRUE(code) << "the card was built again for a status it already showed";
    EXPECT_EQ(QApplication::focusWidget(), code.data());
    EXPECT_EQ(BrandFocusRing::target(), code.data());
    EXPECT_EQ(code->accessibleName(), QStringLiteral("Code A B C 1 2 3"));
    testsupport::saveScreenshot(*page, QStringLiteral("sync-new-code-820"));
    service().on("POST", "/api/sync/start", ScriptedReply::json(200, syncStartedJson("signin", 600)));
    auto big = showPage(QSize(1366, 708));
    ASSERT_NE(shown(*big, "codeLabel"), nullptr);
    testsupport::settle();
    testsupport::saveScreenshot(*big, QStringLiteral("sync-code-1366"));
}

// "Try again" on a code that was declined, or that a phone scanned but never confirms, asks for a
// fresh code: it does what it says, by Return through the X server, and the new code takes the
// focus.
TEST_F(SyncPhoneKeys, TryAgainOnADeclinedOrScannedCodeStartsANewCode) {
    const struct {
        const char* name;
        const char* mode;
        const char* status;  // the phone's answer while the card shows
        bool deny;  // the student denies the phone by keys first
        const char* title;
    } rows[] = {
        {"declined", "grant", R"({"status": "claimed", "awaitingYourApproval": true})", true,
         "Sync was declined"},
        {"scanned", "signin", R"({"status": "claimed"})", false, "Code scanned"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        service().clearRequests();
        service().on("POST", "/api/sync/start", ScriptedReply::json(200, syncStartedJson(row.mode, 300)));
        service().on("GET", "/api/sync/status", ScriptedReply::json(200, row.status));
        auto page = showPage();
        if (row.deny) {
            // Deny by keys: the card that follows hands the focus to its first control.
            QPointer<QPushButton> deny = shown<QPushButton>(*page, "denyButton");
            ASSERT_TRUE(deny);
            // The phone's next answers wait until the decision is in, so the card it leads to
            // stays.
            const auto polls = gate();
            service().on("GET", "/api/sync/status",
                         ScriptedReply::json(200, R"({"status": "denied"})").heldBy(polls));
            const auto decided = gate();
            service().enqueue("POST", "/api/sync/decide",
                              ScriptedReply::json(200, R"({"status": "denied"})").heldBy(decided));
            ASSERT_NO_FATAL_FAILURE(pressReturn(deny, *decided));
            decided->release();
            ASSERT_NE(shown(*page, "tryAgainButton"), nullptr);
            polls->release();
        }
        auto* title = shown<QLabel>(*page, "messageTitleLabel");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QString::fromLatin1(row.title));
        testsupport::saveScreenshot(*page, QStringLiteral("sync-try-again-") + QString::fromLatin1(row.name));
        QPointer<QPushButton> again = shown<QPushButton>(*page, "tryAgainButton");
        ASSERT_TRUE(again);
        if (row.deny) {
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == again; }))
                << testsupport::focusName().toStdString();
        }
        testsupport::settle();
        ASSERT_EQ(service().requests("POST", "/api/sync/start").size(), 1u);

        const auto held = gate();
        service().enqueue("POST", "/api/sync/start",
                          ScriptedReply::json(200, syncStartedJson(row.mode, 600)).heldBy(held));
        ASSERT_NO_FATAL_FAILURE(pressReturn(again, *held));
        EXPECT_EQ(service().requests("POST", "/api/sync/start").size(), 2u);
        // Only now may the phone's answer change: the scanned card's polls go on until the press.
        service().on("GET", "/api/sync/status", ScriptedReply::json(200, R"({"status": "pending"})"));
        held->release();
        QWidget* code = shown(*page, "codeLabel");
        ASSERT_NE(code, nullptr);
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == code; }))
            << testsupport::focusName().toStdString();
        for (QWidget* panel : page->findChildren<QWidget*>(QStringLiteral("messagePanel")))
            EXPECT_FALSE(panel->isVisible());
    }
}

}  // namespace
