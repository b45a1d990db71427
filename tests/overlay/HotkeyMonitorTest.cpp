/*
 * Checks that Super+Return reaches the monitor's trigger by two paths: key events inside the
 * application and a global key registered with the platform. The fixture puts a fake hotkey
 * service in place and gives a text field the focus, so a test can press the key either way.
 * start() opens both paths, and stop() or destruction closes them. A swallowed key shows as a
 * missing returnPressed signal.
 */
#include "overlay/HotkeyMonitor.h"
#include "platform/Services.h"

#include "FakeScreenReading.h"
#include "FocusWhenShown.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

class HotkeyMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto hotkey = std::make_unique<testsupport::FakeGlobalHotkey>();
        // The services take ownership of the fake; this plain pointer is good until TearDown
        // replaces it.
        m_hotkey = hotkey.get();
        platform::Services::instance().setGlobalHotkey(std::move(hotkey));
        m_field.setObjectName("chatLineEdit");
        m_field.show();
        m_field.activateWindow();
        ASSERT_TRUE(testsupport::focusWhenShown(&m_field, {}, Qt::OtherFocusReason));
    }
    void TearDown() override { platform::Services::instance().setGlobalHotkey(nullptr); }

    testsupport::FakeGlobalHotkey* m_hotkey = nullptr;
    QLineEdit m_field;
};

TEST_F(HotkeyMonitorTest, SuperReturnInThisAppTriggersAtOnceAndNeverReachesTheTextField) {
    HotkeyMonitor monitor;
    int triggers = 0;
    monitor.onTrigger = [&] { ++triggers; };
    monitor.start();
    QSignalSpy returns(&m_field, &QLineEdit::returnPressed);

    QTest::keyClick(&m_field, Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(triggers, 1);
    QTest::keyClick(&m_field, Qt::Key_Return, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(triggers, 2);
    EXPECT_EQ(returns.count(), 0);

    // Anything else passes through unchanged.
    QTest::keyClick(&m_field, Qt::Key_Return);
    EXPECT_EQ(returns.count(), 1);
    QTest::keyClick(&m_field, Qt::Key_Return, Qt::ControlModifier);
    // Neither Super nor Return is enough alone: the keypad's Enter is another key code and does
    // not trigger, and A with Super still types its letter, hence "ab" below.
    QTest::keyClick(&m_field, Qt::Key_Enter, Qt::MetaModifier | Qt::KeypadModifier);
    QTest::keyClick(&m_field, Qt::Key_A, Qt::MetaModifier);
    QTest::keyClick(&m_field, Qt::Key_B);
    EXPECT_EQ(triggers, 2);
    EXPECT_EQ(m_field.text(), "ab");
}

TEST_F(HotkeyMonitorTest, WithoutATriggerTheKeyIsStillSwallowed) {
    HotkeyMonitor monitor;
    monitor.start();
    QSignalSpy returns(&m_field, &QLineEdit::returnPressed);
    QTest::keyClick(&m_field, Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(returns.count(), 0);
    // The global path without a trigger: the press just has to return.
    m_hotkey->press();
}

TEST_F(HotkeyMonitorTest, StartingTwiceLeavesOneRegistrationOfEachPath) {
    HotkeyMonitor monitor;
    int triggers = 0;
    monitor.onTrigger = [&] { ++triggers; };
    monitor.start();
    monitor.start();
    // The second start() drops the earlier registration: 2 made, 1 removed, 1 left. A second key
    // filter left behind would show below as two triggers for one press.
    EXPECT_EQ(m_hotkey->registrations, 2);
    EXPECT_EQ(m_hotkey->unregistrations, 1);
    EXPECT_TRUE(m_hotkey->registered());
    EXPECT_TRUE(monitor.isGlobalKeyRegistered());

    QTest::keyClick(&m_field, Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(triggers, 1);
    m_hotkey->press();
    EXPECT_EQ(triggers, 2);
}

TEST_F(HotkeyMonitorTest, ARefusedKeyStillWorksInsideTheApp) {
    m_hotkey->refuse = true;
    HotkeyMonitor monitor;
    int triggers = 0;
    monitor.onTrigger = [&] { ++triggers; };
    monitor.start();
    EXPECT_FALSE(monitor.isGlobalKeyRegistered());
    QTest::keyClick(&m_field, Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(triggers, 1);
    monitor.stop();
    // The refused key was never registered, so stop() has nothing to give back.
    EXPECT_EQ(m_hotkey->unregistrations, 0);
}

TEST_F(HotkeyMonitorTest, StopAndDestructionRemoveBothPaths) {
    int triggers = 0;
    {
        HotkeyMonitor monitor;
        monitor.onTrigger = [&] { ++triggers; };
        monitor.start();
        monitor.stop();
        EXPECT_FALSE(m_hotkey->registered());
        QTest::keyClick(&m_field, Qt::Key_Return, Qt::MetaModifier);
        EXPECT_EQ(triggers, 0);
        // Started again so that the destructor, not stop(), has to close both paths.
        monitor.start();
    }
    EXPECT_FALSE(m_hotkey->registered());
    QSignalSpy returns(&m_field, &QLineEdit::returnPressed);
    QTest::keyClick(&m_field, Qt::Key_Return, Qt::MetaModifier);
    EXPECT_EQ(triggers, 0);
    // With no monitor left, the same key press arrives at the field and counts as Return.
    EXPECT_EQ(returns.count(), 1);
}

}  // namespace
