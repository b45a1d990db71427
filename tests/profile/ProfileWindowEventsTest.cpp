/*
 * Checks in a real window that choosing a preference by keyboard keeps focus on the same button
 * while the choice is saved and afterwards. The page loads scripted preferences, a key press
 * starts a save whose reply is held at a gate, and the test looks at the model during the save and
 * at the button after it.
 */
#include "FocusWhenShown.h"
#include "ProfileTestSupport.h"

#include "profile/NativeCustomizationPage.h"
#include "profile/NativePreferenceSelector.h"

#include "X11TestDisplay.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace profiletest;

// The saved time is 20 minutes, so choosing 45 is a real change that has to be saved.
const QByteArray windowMissionJson =
    R"({"preferences": {"availableTimeMinutes": 20, "challengeLevel": "balanced",
  "recommendationStyle": "balanced", "subjectConfidence": {}}, "subjects": ["biology"]})";
const QByteArray windowWorkJson =
    R"({"preferences": {"version": 1, "taskSteps": "standard", "focus": "standard",
  "estimate": "estimate", "breaks": "off", "textSpacing": "standard", "motion": "system",
  "updatedAt": "2026-12-01T10:00:00Z"}})";

// On a real X server with a window manager, where keyboard focus is real.
class ProfileWindow : public PageTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
};

// Finds a button by its row's accessible name and its own value property. It returns null until
// the page has built its rows, which lets the test poll it while the preferences load.
QPushButton* option(QWidget& page, const QString& selector, const QString& value) {
    for (auto* row : page.findChildren<NativePreferenceSelector*>()) {
        if (row->accessibleName() != selector) continue;
        for (auto* button : row->findChildren<QPushButton*>(QStringLiteral("optionButton"))) {
            if (button->property("value").toString() == value) return button;
        }
    }
    return nullptr;
}

TEST_F(ProfileWindow, KeyboardFocusStaysOnTheChosenOptionWhileItSavesAndAfter) {
    service().on("GET", "/api/native/mission-preferences", ScriptedReply::json(200, windowMissionJson));
    service().on("GET", "/api/accessibility/preferences", ScriptedReply::json(200, windowWorkJson));
    const auto held = gate();
    service().on("PUT", "/api/native/mission-preferences", ScriptedReply::json(200, "{}").heldBy(held));
    NativeCustomizationPage page(onOpenWeb(), navigation());
    page.resize(1000, 900);
    page.show();
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(page.winId())));
    ASSERT_TRUE(waitUntil([&] { return option(page, QStringLiteral("Time available"), QStringLiteral("45")); }));

    // A QPointer becomes null when its button is destroyed, so a rebuilt row is noticed instead of
    // leaving a dangling pointer.
    QPointer<QPushButton> chosen = option(page, QStringLiteral("Time available"), QStringLiteral("45"));
    ASSERT_TRUE(testsupport::focusWhenShown(chosen));
    QTest::keyClick(chosen, Qt::Key_Space);
    // While the reply is held, the model must already show the new value of 45.
    ASSERT_TRUE(waitUntil([&] { return page.model().isSaving() && held->isWaiting(); }));
    EXPECT_EQ(page.model().preferences()->availableTimeMinutes, 45);
    held->release();
    ASSERT_TRUE(waitUntil([&] { return !page.model().isSaving(); }));
    // Processing events does not necessarily carry out deleteLater(), so pending deletions are
    // sent explicitly; otherwise a button about to be replaced could still pass the checks below.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(chosen);  // the same button, not a rebuilt one
    EXPECT_EQ(option(page, QStringLiteral("Time available"), QStringLiteral("45")), chosen.data());
    EXPECT_TRUE(chosen->property("chosen").toBool());
    EXPECT_EQ(QApplication::focusWidget(), chosen.data());
}

}  // namespace
