/*
 * Drives a real X server for tests: it injects keys, asks the window manager for changes and reads
 * back properties and pixels. Most requests go through one shared connection apart from the app's
 * own, and the server handles that connection's requests in order, which the event mark relies on.
 * Sending a request proves nothing about its effect, so the helpers that need one poll with
 * waitUntil, which keeps the app's event loop running meanwhile. Tests that activate, minimise or
 * switch desktops need a window manager running first.
 */
#include "X11TestDisplay.h"

#include "FocusWhenShown.h"
#include "Wait.h"

#include "platform/linux/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QString>
#include <QWindow>
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace testsupport::x11 {

namespace {

// Opened on first use and shared from then on, so keys and the later mark travel in the order they
// were sent.
xcb_connection_t* testConnection() {
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    return connection;
}

xcb_window_t root(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

bool windowManagerRuns(xcb_connection_t* c) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(c), atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    // A missing property comes back with type NONE. The length is in bytes, so 4 means exactly one
    // 32-bit window id.
    const bool present = reply && reply->type != XCB_ATOM_NONE && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return present;
}

// The key that carries the keysym and the level it sits on (0 plain, 1 with Shift).
struct KeyOnMap {
    xcb_keycode_t code = 0;
    int level = 0;
};

// Asks the server for the current map on each call, so a changed layout is picked up. Code 0 means
// no key was found or the map could not be read; real X keycodes start at 8.
KeyOnMap keyOf(xcb_connection_t* c, quint32 keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    if (!mapping) return {};
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    KeyOnMap found;
    // The first two levels only: the third and later need a modifier this helper does not press.
    for (int j = 0; j < std::min(perCode, 2) && !found.code; ++j) {
        for (int i = 0; i < count; ++i) {
            // The table is flat, with perCode keysyms for each keycode. With min_keycode 8 and
            // perCode 7, i = 30 and j = 1 read entry 211 and give keycode 38 with Shift. Levels
            // are the outer loop so that a key giving the keysym plainly wins over one needing
            // Shift.
            if (syms[i * perCode + j] == keysym) {
                found = {xcb_keycode_t(setup->min_keycode + i), j};
                break;
            }
        }
    }
    std::free(mapping);
    return found;
}

xcb_keycode_t keycodeOf(xcb_connection_t* c, quint32 keysym) {
    return keyOf(c, keysym).code;
}

// Holds just the window manager these helpers started. One that was already running is not
// recorded here, so stopping leaves it alone.
std::unique_ptr<QProcess>& startedWindowManager() {
    static std::unique_ptr<QProcess> process;
    return process;
}

}  // namespace

quint32 atom(void* connection, const char* name) {
    auto* c = static_cast<xcb_connection_t*>(connection);
    // The 0 asks the server to create the atom if the name is new, so NONE is returned only when
    // the request itself fails.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

bool ensureWindowManager() {
    xcb_connection_t* c = testConnection();
    if (windowManagerRuns(c)) return true;
    auto& process = startedWindowManager();
    process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("openbox"));
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    if (!process->waitForStarted(5000)) return false;
    // A started process is not yet a managing one, so the root property is polled for up to 10
    // seconds before giving up.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (windowManagerRuns(c)) {
            QThread::msleep(200);
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void stopStartedWindowManager() {
    auto& process = startedWindowManager();
    if (!process) return;
    process->terminate();
    if (!process->waitForFinished(5000)) process->kill();
    // Dropping the process lets a later ensureWindowManager() start a fresh one.
    process.reset();
}

// Only asks: the window manager decides whether and when to obey, so callers that depend on the
// result use activateWindowAndWait().
void activateWindow(quint32 window) {
    xcb_connection_t* c = testConnection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // from a pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with the substructure masks, because the window manager listens
    // there; the target window itself would not pass the request on.
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

quint32 activeWindow() {
    xcb_connection_t* c = testConnection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t value = XCB_WINDOW_NONE;
    if (reply && xcb_get_property_value_length(reply) == 4)
        value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// Repeats the request about once a second, since one may be ignored while the window is still
// being mapped. The last round can run up to about a second past the limit, and a limit of 0
// returns false without asking.
bool activateWindowAndWait(quint32 window, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        activateWindow(window);
        if (waitUntil([&] { return activeWindow() == window; }, 1000)) return true;
    }
    return false;
}

// Presses in the given order and releases in reverse: Control then C goes down, C then Control
// comes up. The shift level is not considered, so a keysym that needs Shift must have Shift listed
// before it.
void pressChord(const std::vector<quint32>& keysyms) {
    xcb_connection_t* c = testConnection();
    std::vector<xcb_keycode_t> codes;
    for (const quint32 keysym : keysyms) codes.push_back(keycodeOf(c, keysym));
    for (const xcb_keycode_t code : codes)
        xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Waiting for a reply flushes the buffered key events and returns only once the server has
    // processed them. It does not mean the app has received them.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

namespace {

// Counts the key releases Qt delivers to one widget, before any other filter of the app sees them.
class ReleaseCounter : public QObject {
public:
    explicit ReleaseCounter(QWidget* receiver) : m_receiver(receiver) { QCoreApplication::instance()->installEventFilter(this); }
    ~ReleaseCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    [[nodiscard]] int releases() const { return m_releases; }

protected:
    // Returning false lets the event continue to the widget, so counting does not alter what the
    // test exercises.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_receiver && event->type() == QEvent::KeyRelease) ++m_releases;
        return false;
    }

private:
    // Becomes null if the widget is destroyed by the keys, so a new object at the same address is
    // not counted by mistake.
    QPointer<QWidget> m_receiver;
    int m_releases = 0;
};

}  // namespace

bool pressChordOn(QWidget* receiver, const std::vector<quint32>& keysyms, int timeoutMs) {
    // The counter has to be installed before the keys are sent. Modifiers are counted as well:
    // Control with C waits for two releases on the receiver.
    const ReleaseCounter counter(receiver);
    pressChord(keysyms);
    return waitUntil([&] { return counter.releases() >= int(keysyms.size()); }, timeoutMs);
}

namespace {

// Sees the mark come in among the app's X events, then queues a call behind whatever the events
// before it queued.
class MarkWatcher final : public QAbstractNativeEventFilter {
public:
    MarkWatcher(xcb_window_t window, xcb_atom_t type, quint32 serial)
        : m_window(window), m_type(type), m_serial(serial) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~MarkWatcher() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    MarkWatcher(const MarkWatcher&) = delete;
    MarkWatcher& operator=(const MarkWatcher&) = delete;

    [[nodiscard]] bool handled() const { return m_handled; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events made by a client's send request: a sent client message arrives
        // as 161, and masking gives 33, its plain type.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* mark = static_cast<const xcb_client_message_event_t*>(message);
        if (mark->window != m_window || mark->type != m_type || mark->data.data32[0] != m_serial)
            return false;
        // Setting the flag directly would be too early: Qt events queued by the preceding X events
        // may still be pending. The queued call runs after them.
        QMetaObject::invokeMethod(
            &m_context, [this] { m_handled = true; }, Qt::QueuedConnection);
        return true;
    }

private:
    xcb_window_t m_window;
    xcb_atom_t m_type;
    quint32 m_serial;
    // Receiver of the queued call. If the wait times out and the watcher is destroyed first, Qt
    // drops the call with this object, so it cannot write to a dead watcher.
    QObject m_context;
    bool m_handled = false;
};

}  // namespace

// Covers keys sent through the shared test connection only; input from another connection has no
// fixed order relative to the mark. Returns false without an app X connection, when the server
// rejects the mark, or on timeout.
bool waitUntilEventsSoFarHandled(int timeoutMs) {
    xcb_connection_t* own = platform::x11::connection();
    if (!own) return false;
    xcb_connection_t* c = testConnection();
    // A window of the app's connection, known to the server before the mark goes to it: a client
    // message sent with no event mask goes to the client that made the window.
    QWindow window;
    window.create();
    const auto target = xcb_window_t(window.winId());
    // The round trip on the app's connection makes sure the server has created the window before
    // the other connection names it.
    std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));

    // A new number per call keeps a late mark from an earlier, timed-out wait from ending this
    // one.
    static quint32 serial = 0;
    const xcb_atom_t type = atom(c, "_ORVANTA_TEST_MARK");
    const MarkWatcher watcher(target, type, ++serial);
    xcb_client_message_event_t mark{};
    mark.response_type = XCB_CLIENT_MESSAGE;
    mark.format = 32;
    mark.window = target;
    mark.type = type;
    mark.data.data32[0] = serial;
    // The server acts on this connection's requests in order: the mark follows every key sent
    // through it before, and so every event those keys gave the app.
    if (xcb_generic_error_t* error =
            xcb_request_check(c, xcb_send_event_checked(c, 0, target, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&mark)))) {
        std::free(error);
        return false;
    }
    return waitUntil([&] { return watcher.handled(); }, timeoutMs);
}

::testing::AssertionResult pressSpaceWhenShown(const std::function<QWidget*()>& find,
                                               const std::function<bool()>& pageIsIdle) {
    // Set inside the wait's condition, and looked up only in a turn where the page is idle. Focus
    // must be confirmed before the key goes out, since the server delivers it to whatever holds
    // focus.
    QWidget* control = nullptr;
    if (!waitUntil([&] { return pageIsIdle() && (control = find()) != nullptr; }))
        return ::testing::AssertionFailure() << "the control never showed while the page was idle";
    ::testing::AssertionResult focused = focusWhenShown(control, pageIsIdle);
    if (!focused) return focused;
    pressChord({0x20});
    return ::testing::AssertionSuccess();
}

void typeText(const QString& text) {
    xcb_connection_t* c = testConnection();
    const xcb_keycode_t shift = keycodeOf(c, keyShiftL);
    for (const QChar character : text) {
        // Latin-1 characters have keysyms equal to their codes, so 'A' looks up 0x41, is found on
        // level 1 and is typed with Shift held around it. A character on neither of the first two
        // levels is skipped with a warning and the rest is still typed.
        const KeyOnMap key = keyOf(c, character.unicode());
        if (!key.code) {
            qWarning("no key types %s", qPrintable(QString(character)));
            continue;
        }
        if (key.level == 1) xcb_test_fake_input(c, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_PRESS, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (key.level == 1) xcb_test_fake_input(c, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Yields a null image when nothing could be grabbed, so a test passed to waitUntilScreenShows()
// has to cope with one.
QImage screenOf(quint32 window) {
    // Qt reads the root window at the window's place, so overlapping windows show as they are.
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
}

bool waitUntilScreenShows(quint32 window, const std::function<bool(const QImage&)>& shows, int timeoutMs) {
    return waitUntil([&] { return shows(screenOf(window)); }, timeoutMs);
}

// Samples every second pixel in both directions, so a 5 × 5 image gives 9 samples. The conversion
// makes each scan line readable as QRgb values, and an empty image answers 0 rather than dividing
// by zero.
double shareOfPixels(const QImage& image, const std::function<bool(QRgb)>& test) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int passing = 0;
    int all = 0;
    for (int y = 0; y < rgb.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2) {
            ++all;
            if (test(line[x])) ++passing;
        }
    }
    return all == 0 ? 0.0 : double(passing) / all;
}

// Uses its own connection because the server ties a grab to the client that made it, and refuses
// the same key and modifiers to a second client. The checked request brings that refusal back as
// an error, leaving m_holds false.
CompetingKeyGrab::CompetingKeyGrab() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    m_connection = c;
    const xcb_keycode_t code = keycodeOf(c, keyReturn);
    xcb_generic_error_t* error = xcb_request_check(
        c,
        xcb_grab_key_checked(c, 1, root(c), XCB_MOD_MASK_4, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    m_holds = !error;
    std::free(error);
}

CompetingKeyGrab::~CompetingKeyGrab() {
    // Closing the connection releases the grab on the server.
    xcb_disconnect(static_cast<xcb_connection_t*>(m_connection));
}

// Needs a window that already has a native handle. Each stage is confirmed through exposure before
// the next one, and success also requires the window to be active again at the end.
bool minimiseAndRestore(QWidget& window) {
    QWindow* handle = window.windowHandle();
    if (!handle) return false;
    window.showMinimized();
    if (!waitUntil([&] { return !handle->isExposed(); }, 10000)) {
        qWarning("the window manager did not minimise the window");
        return false;
    }
    window.showNormal();
    // A restore that reaches the window manager before it finished minimising is lost; asking
    // for activation, as a pager does, restores it then.
    QDeadlineTimer nextAsk(1000);
    if (!waitUntil(
            [&] {
                if (handle->isExposed()) return true;
                if (nextAsk.hasExpired()) {
                    activateWindow(quint32(window.winId()));
                    nextAsk.setRemainingTime(1000);
                }
                return false;
            },
            10000)) {
        qWarning("the window manager did not restore the window");
        return false;
    }
    return activateWindowAndWait(quint32(window.winId()));
}

// Takes the window to be on desktop 0, with a desktop 1 to switch to. Each switch is complete only
// when the window's exposure has changed.
bool switchDesktopAwayAndBack(QWidget& window) {
    QWindow* handle = window.windowHandle();
    if (!handle) return false;
    const auto setDesktop = [](int desktop) {
        // QProcess::execute blocks until the tool ends and gives a negative value if it cannot
        // start or crashes, so a missing xdotool counts as failure.
        return QProcess::execute(QStringLiteral("xdotool"),
                                 {QStringLiteral("set_desktop"), QString::number(desktop)}) == 0;
    };
    if (!setDesktop(1) || !waitUntil([&] { return !handle->isExposed(); }, 10000)) return false;
    return setDesktop(0) && waitUntil([&] { return handle->isExposed(); }, 10000);
}

}  // namespace testsupport::x11
