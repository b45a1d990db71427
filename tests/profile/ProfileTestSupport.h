#pragma once

#include "FakeFilePicker.h"
#include "ServiceTestSupport.h"
#include "X11TestDisplay.h"

#include "common/Clock.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcorotimer.h>

namespace profiletest {

using servicetest::jsonObject;
using testsupport::await;
using testsupport::FakeOrvantaService;
using testsupport::ReplyGate;
using testsupport::ScriptedReply;
using testsupport::waitUntil;

// The fake service, a session, a navigation of the test's own and a clock the test may set.
class PageTest : public servicetest::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        auto picker = std::make_unique<testsupport::FakeFilePicker>();
        m_picker = picker.get();
        platform::Services::instance().setFilePicker(std::move(picker));
        ASSERT_TRUE(m_files.isValid());
    }
    void TearDown() override {
        common::Clock::resetForTesting();
        platform::Services::instance().setFilePicker(nullptr);
        ServiceTest::TearDown();
    }

    [[nodiscard]] NativeWorkspaceNavigation& navigation() { return m_navigation; }
    [[nodiscard]] testsupport::FakeFilePicker& picker() { return *m_picker; }
    [[nodiscard]] QString filePath(const QString& name) const { return m_files.filePath(name); }
    [[nodiscard]] size_t count(const QByteArray& method, const QString& path) const {
        return const_cast<PageTest*>(this)->service().requests(method, path).size();
    }

    static std::shared_ptr<ReplyGate> gate() { return std::make_shared<ReplyGate>(); }

    std::vector<QString> opened;  // web paths the page asked the shell to open
    std::function<void(const QString&)> onOpenWeb() {
        return [this](const QString& path) { opened.push_back(path); };
    }

private:
    NativeWorkspaceNavigation m_navigation;
    testsupport::FakeFilePicker* m_picker = nullptr;
    QTemporaryDir m_files;
};

// A page test on a real X server with a window manager, where focus and keys are real.
class OnScreenPageTest : public PageTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    }
};

// The service's answer to a new sync code.
inline QByteArray syncStartedJson(const char* mode, int seconds) {
    return QStringLiteral(R"({"requestId": "req-1", "token": "sync-secret", "mode": "%1", "code": "ABC123",
        "qrUrl": "https://app.orvanta.com/s/ABC123", "expiresInSeconds": %2})")
        .arg(QString::fromLatin1(mode))
        .arg(seconds)
        .toUtf8();
}

inline const QByteArray accountJson =
    R"({"user": {"id": "u-1", "email": "first.last@school.org", "username": "mai_linh"}})";

}  // namespace profiletest

// Readable QString failures.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
