#pragma once

#include "platform/GlobalHotkey.h"
#include "platform/ScreenGrabber.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowSystem.h"

#include <QImage>
#include <QMutex>
#include <QThread>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace testsupport {

// A scripted window list and front application.
class FakeWindowSystem final : public platform::WindowSystem {
public:
    std::vector<platform::WindowInfo> windowList() override {
        ++listQueries;
        return windows;
    }
    std::optional<platform::RunningApplication> frontmostApplication() override { return front; }
    // A process counts as running until the test lists its pid in `terminated`, so a pid the test
    // never mentioned is alive too.
    bool isProcessRunning(qint64 pid) override { return !terminated.contains(pid); }
    // Searches `windows` directly, so `listQueries` counts calls to windowList() alone. A window
    // taken out of the list counts as closed.
    std::optional<platform::WindowInfo> openWindow(quint32 windowId) override {
        for (const platform::WindowInfo& window : windows) {
            if (window.windowId == windowId) return window;
        }
        return std::nullopt;
    }

    void activate(const platform::RunningApplication& app) {
        // Set before the signal goes out, so a directly connected slot that asks for the front
        // application already gets the new one.
        front = app;
        emit applicationActivated(app);
    }

    std::vector<platform::WindowInfo> windows;
    std::optional<platform::RunningApplication> front;
    QList<qint64> terminated;
    int listQueries = 0;
};

// Hands out scripted images and records what was grabbed, in order: "window <id>" or "display".
class FakeScreenGrabber final : public platform::ScreenGrabber {
public:
    bool hasPermission() override { return permission; }
    QCoro::Task<std::optional<QImage>> grabWindow(quint32 windowId, OwnWindows own) override {
        // Recorded before the image is looked up, so a failed grab appears in the list as well.
        grabs.push_back(QStringLiteral("window %1").arg(windowId));
        lastOwnWindows = own;
        const auto it = windowImages.find(windowId);
        // A grab fails in two ways: the id has no entry, or its entry holds nullopt.
        co_return it == windowImages.end() ? std::nullopt : it->second;
    }
    QCoro::Task<std::optional<QImage>> grabDisplay(OwnWindows own) override {
        grabs.push_back(QStringLiteral("display"));
        lastOwnWindows = own;
        co_return displayImage;
    }

    bool permission = true;
    std::map<quint32, std::optional<QImage>> windowImages;  // absent: the grab fails
    std::optional<QImage> displayImage;
    QStringList grabs;
    std::optional<OwnWindows> lastOwnWindows;
};

// Answers scripted lines (or an error) and records the thread it ran on.
class FakeTextRecognizer final : public platform::TextRecognizer {
public:
    std::vector<platform::RecognizedLine> recognize(const QImage& image) override {
        QMutexLocker lock(&m_mutex);
        thread = QThread::currentThread();
        lastImageSize = image.size();
        ++calls;
        // Thrown after the recording above, so a failing call is still counted. An empty error
        // text throws too, since only the presence of a value is tested.
        if (error) throw platform::TextRecognitionError(error->toStdString());
        return lines;
    }

    std::vector<platform::RecognizedLine> lines;
    std::optional<QString> error;
    QThread* thread = nullptr;
    QSize lastImageSize;
    int calls = 0;

private:
    QMutex m_mutex;
};

// Counts registrations instead of grabbing a key; `press()` acts like the key.
class FakeGlobalHotkey final : public platform::GlobalHotkey {
public:
    bool registerSuperReturn(std::function<void()> pressed) override {
        ++registrations;
        // A refused registration is counted, but a callback stored earlier stays in place.
        if (refuse) return false;
        m_pressed = std::move(pressed);
        return true;
    }
    void unregister() override {
        ++unregistrations;
        // Clearing the callback makes registered() false and press() do nothing; the call is
        // counted even when nothing was registered.
        m_pressed = nullptr;
    }
    [[nodiscard]] bool registered() const { return bool(m_pressed); }
    void press() {
        if (m_pressed) m_pressed();
    }

    bool refuse = false;
    int registrations = 0;
    int unregistrations = 0;

private:
    std::function<void()> m_pressed;
};

}  // namespace testsupport
