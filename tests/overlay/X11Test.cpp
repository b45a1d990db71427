// On a real X server with a window manager (run with ORVANTA_TEST_PLATFORM=xcb under Xvfb):
// the window list and the front application, screenshots that leave our own windows out,
// recognition of a captured window, and the Super+Return key grab.
#include "app/KeyableOverlayWindow.h"
#include "app/LiveCollaborators.h"
#include "appcore/AppSettings.h"
#include "overlay/DocumentBody.h"
#include "overlay/FeedbackEngine.h"
#include "overlay/HotkeyMonitor.h"
#include "overlay/OCR.h"
#include "overlay/ScreenCapture.h"
#include "overlay/UsageStore.h"
#include "platform/GlobalHotkey.h"
#include "platform/ScreenGrabber.h"
#include "platform/Services.h"
#include "platform/WindowHints.h"
#include "platform/WindowSystem.h"

#include "FakeOrvantaService.h"
#include "Wait.h"
#include "X11TestDisplay.h"

#include "WriterWindowProcess.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>

namespace {

// The capture tests look for "a straight pencil looks broken" and "angle of refraction for six
// angles", so both phrases must stay in this text.
const QString writerEssay = QStringLiteral(
    "When light passes from air into water it slows down and changes direction. This bending, called "
    "refraction, explains why a straight pencil looks broken where it enters a glass of water. In this "
    "investigation I measured the angle of refraction for six angles of incidence.");

// Captured sizes are compared with this rectangle, and the panel and terminals are placed relative
// to it, so moving or resizing it affects the tests that cover the writer.
const QRect writerGeometry(120, 100, 900, 600);

// A writing application of its own, in a child process.
class Writer : public testsupport::WriterWindowProcess {
public:
    Writer() : WriterWindowProcess(QStringLiteral("libreoffice-writer"), writerGeometry, writerEssay) {}
};

// A terminal of the given class over an area (and a margin around it), showing a command.
class TerminalOver : public testsupport::WriterWindowProcess {
public:
    // With 20 pixels added on each side, an area of 900 by 600 is covered by a window of 940 by
    // 640, so none of the document is left visible. The words "make report" are what the tests
    // look for to notice terminal text in a capture.
    TerminalOver(const QString& windowClass, const QRect& area)
        : WriterWindowProcess(
              windowClass, area.adjusted(-20, -20, 20, 20),
              QStringLiteral("student@laptop:~$ make report\nbuild finished in 2.4 s, no errors, 3 warnings"),
              Look::terminal) {}
    // Activates the terminal and waits until the screen shows it over the window.
    [[nodiscard]] bool inFrontOf(quint32 covered) const {
        // A window id of 0 means no window came up. Being active does not yet mean being painted,
        // so the screen is checked as well.
        return windowId != 0 && testsupport::x11::activateWindowAndWait(windowId) &&
               testsupport::x11::waitUntilScreenShows(covered, [](const QImage& screen) {
                   // Dark pixels must fill more than 80 percent of the area, which leaves room for
                   // the lighter letters.
                   return testsupport::x11::shareOfPixels(screen, [](QRgb p) { return qGray(p) < 40; }) > 0.8;
               });
    }
};

// Our own window, bright red, as the overlay would sit over the document.
class RedPanel : public QWidget {
public:
    RedPanel() {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // Placed at 420, 250 and 360 by 300 in size, the panel lies wholly inside the writer's
        // window, so a capture taken from the screen would contain it.
        setGeometry(writerGeometry.x() + 300, writerGeometry.y() + 150, 360, 300);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 0, 0)); }
};

// The limits leave some tolerance around pure red and still reject white and grey, whose green and
// blue are as high as their red.
bool isRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Waits until the screen shows the panel, painted, where it stands.
bool panelShown(const RedPanel& panel) {
    return testsupport::x11::waitUntilScreenShows(quint32(panel.winId()), [](const QImage& screen) {
        return testsupport::x11::shareOfPixels(screen, isRed) > 0.99;
    });
}

// Looks at one pixel in four, so the whole panel of 360 by 300 gives about 27000 and the tests'
// limit of 1000 is well below that. A null image gives 0, which is why the tests check that there
// is an image first.
int redPixels(const QImage& image) {
    int count = 0;
    // The conversion guarantees 32 bits per pixel, without which reading the lines as QRgb would
    // be wrong.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2) {
            if (isRed(line[x])) ++count;
        }
    }
    return count;
}

// One window manager and one writer for every X11 suite of the run.
Writer* s_writer = nullptr;

class X11Session : public ::testing::Environment {
public:
    void TearDown() override {
        // The writer is closed first, while the window manager is still running.
        delete s_writer;
        s_writer = nullptr;
        // On another platform the suites fail their first check before a window manager is
        // started, so nothing further has to be undone.
        if (QGuiApplication::platformName() != "xcb") return;
        platform::Services::instance().setWindowSystem(nullptr);
        platform::Services::instance().setGlobalHotkey(nullptr);
        testsupport::x11::stopStartedWindowManager();
    }
};

// The registration must happen before the tests run, hence the initializer of a global. GoogleTest
// takes ownership of the environment, and the variable exists just to make the call.
[[maybe_unused]] ::testing::Environment* const x11Session =
    ::testing::AddGlobalTestEnvironment(new X11Session);

// The aliases below give this fixture three suite names, and GoogleTest treats them as separate
// suites.
class X11Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(testsupport::x11::ensureWindowManager());
        // SetUpTestSuite runs once per suite name, so a later suite finds the writer already there
        // and shares it.
        if (!s_writer) s_writer = new Writer();
        ASSERT_NE(s_writer->windowId, 0u);
    }

    static platform::WindowSystem& windows() { return platform::Services::instance().windowSystem(); }

    void activateWriter() {
        ASSERT_TRUE(testsupport::x11::activateWindowAndWait(s_writer->windowId));
        // The X server's view and the application's own can differ for a moment. The tests ask
        // platform::WindowSystem, so that is awaited as well.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const auto front = windows().frontmostApplication();
            return front && front->pid == s_writer->pid();
        }));
    }
};

using X11WindowSystem = X11Desktop;

TEST_F(X11WindowSystem, ListsTheWritersWindowWithItsProcessAndSize) {
    activateWriter();
    const std::vector<platform::WindowInfo> list = windows().windowList();
    const auto entry = std::find_if(list.begin(), list.end(), [&](const platform::WindowInfo& w) {
        return w.windowId == s_writer->windowId;
    });
    // Must be fatal, as the iterator is dereferenced next.
    ASSERT_NE(entry, list.end());
    EXPECT_EQ(entry->pid, s_writer->pid());
    EXPECT_EQ(entry->layer, 0);
    EXPECT_EQ(entry->onScreen, true);
    ASSERT_TRUE(entry->bounds);
    // Compares the size alone; the position is left unchecked.
    EXPECT_EQ(entry->bounds->size(), QSizeF(writerGeometry.size()));
    EXPECT_TRUE(ScreenCapture::windowPassesSize(*entry));
    // The active window is the frontmost.
    EXPECT_EQ(list.front().windowId, s_writer->windowId);
    // Finds the window from the process id alone, which must lead to the same window as the search
    // by id above.
    EXPECT_EQ(ScreenCapture::windowIDOwned(list, s_writer->pid()), s_writer->windowId);
}

TEST_F(X11WindowSystem, NamesTheFrontApplicationAndReportsActivations) {
    // Connected before the first switch, so that neither activation is missed.
    QSignalSpy activations(&windows(), &platform::WindowSystem::applicationActivated);
    QWidget own;
    own.setGeometry(700, 500, 300, 200);
    own.show();
    // The window must be on the screen before it can be activated.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return own.windowHandle() && own.windowHandle()->isExposed(); }));
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(quint32(own.winId())));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto front = windows().frontmostApplication();
        return front && front->pid == QCoreApplication::applicationPid();
    }));
    // Seen as an activation before the writer comes back: a switch away and back that is
    // noticed only afterwards changes nothing and is rightly not reported.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return !activations.isEmpty() && activations.last().at(0).value<platform::RunningApplication>().pid ==
                                             QCoreApplication::applicationPid();
    }));

    activateWriter();
    const auto front = windows().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, "libreoffice-writer");
    EXPECT_EQ(front->localizedName, "libreoffice-writer");
    EXPECT_EQ(front->windowId, s_writer->windowId);
    EXPECT_FALSE(DocumentBody::isBrowser(front));

    // The signal is awaited separately because it need not arrive at the moment
    // frontmostApplication() changes.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return !activations.isEmpty() &&
               activations.last().at(0).value<platform::RunningApplication>().pid == s_writer->pid();
    }));
    EXPECT_TRUE(windows().isProcessRunning(s_writer->pid()));
}

using X11Capture = X11Desktop;

// Counts the times a window of ours was hidden.
class HideCounter : public QObject {
public:
    // Installed as an event filter, so it sees the widget's events without the widget's class
    // taking part.
    explicit HideCounter(QWidget* widget) { widget->installEventFilter(this); }
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++hides;
        // Returning false lets the event go on to the widget, so counting does not change how it
        // behaves.
        return false;
    }
};

// The text read, after checking that the essay is in it.
QString expectTheEssayIn(const QImage& image) {
    const QString text = testsupport::await(OCR::recognizeText(image), 120000);
    // The phrases are looked for in the cleaned text, but the raw text is returned. A caller that
    // checks for foreign words thus also sees what the cleaning may have taken out.
    const QString prose = DocumentBody::clean(text);
    // A function that returns a value cannot use the fatal ASSERT macros, so a failure is noted
    // here and the text is still returned.
    EXPECT_TRUE(prose.contains("a straight pencil looks broken")) << text.toStdString();
    EXPECT_TRUE(prose.contains("angle of refraction for six angles")) << text.toStdString();
    return text;
}

platform::ScreenGrabber& grabber() {
    return platform::Services::instance().screenGrabber();
}

// As the feedback engine does once it knows the writing application; released at the end.
struct FollowedWriter {
    // Following lasts as long as this object, so a test that ends early through a failed ASSERT
    // still releases the window and leaves nothing behind for the next.
    FollowedWriter() { grabber().followWindow(s_writer->windowId); }
    ~FollowedWriter() { grabber().followWindow(std::nullopt); }
};

TEST_F(X11Capture, TheWritersWindowIsReadWithoutOurOwnWindowOverIt) {
    activateWriter();
    ASSERT_TRUE(s_writer->waitUntilPageShown());
    // A precondition for the zero hides expected below: this test is about reading the window's
    // own pixels while something covers it.
    ASSERT_TRUE(grabber().readsCoveredWindows());  // Xvfb has the Composite extension
    const FollowedWriter followed;
    RedPanel panel;
    const HideCounter hideCounter(&panel);
    panel.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    ASSERT_TRUE(panelShown(panel));
    // Shows that the panel really is on the screen over the writer. Without this, finding no red
    // in the capture would prove nothing.
    ASSERT_GT(redPixels(testsupport::x11::screenOf(s_writer->windowId)), 1000);  // over the writer

    // False with a process id asks for that process's window; the display tests pass true and no
    // process.
    const std::optional<QImage> image = testsupport::await(ScreenCapture::capture(false, s_writer->pid()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), writerGeometry.size());
    EXPECT_FALSE(ScreenCapture::isLikelyBlank(*image));
    EXPECT_EQ(redPixels(*image), 0);
    // Read from the window's own pixels: ours never had to step aside.
    EXPECT_EQ(hideCounter.hides, 0);
    EXPECT_TRUE(panel.isVisible());
    expectTheEssayIn(*image);
}

TEST_F(X11Capture, TheWritersWindowIsReadUnderATerminalAndOurOverlay) {
    activateWriter();
    ASSERT_TRUE(s_writer->waitUntilPageShown());
    const FollowedWriter followed;
    // A terminal opened over the whole document, and in front.
    const TerminalOver terminal(QStringLiteral("Gnome-terminal"), writerGeometry);
    ASSERT_TRUE(terminal.inFrontOf(s_writer->windowId));
    const auto front = windows().frontmostApplication();
    ASSERT_TRUE(front);
    // The class was given as "Gnome-terminal": the identifier is its lower-case form.
    EXPECT_EQ(front->bundleIdentifier, "gnome-terminal");

    const std::optional<QImage> underTerminal =
        testsupport::await(ScreenCapture::capture(false, s_writer->pid()));
    ASSERT_TRUE(underTerminal);
    EXPECT_EQ(underTerminal->size(), writerGeometry.size());
    // The capture has to contain the essay and none of the terminal's text, so a picture copied
    // from the screen would fail on both counts.
    EXPECT_FALSE(expectTheEssayIn(*underTerminal).contains("make report"));

    // And with our own panel over both.
    RedPanel panel;
    const HideCounter hideCounter(&panel);
    panel.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    ASSERT_TRUE(panelShown(panel));
    const std::optional<QImage> underBoth =
        testsupport::await(ScreenCapture::capture(false, s_writer->pid()));
    ASSERT_TRUE(underBoth);
    // Two layers now cover the document, ours and a foreign one, and neither may appear or be
    // moved out of the way.
    EXPECT_EQ(redPixels(*underBoth), 0);
    EXPECT_EQ(hideCounter.hides, 0);
    expectTheEssayIn(*underBoth);
}

TEST_F(X11Capture, TheOverlayKeepsItsHintsAfterACaptureThatMadeItStepAside) {
    KeyableOverlayWindow overlay;
    overlay.move(200, 200);
    overlay.orderFront();
    // Openbox shows "sticky" as the all-desktops value of _NET_WM_DESKTOP, not as a state.
    const QStringList hints{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    // True when the three states are present and the desktop is 0xFFFFFFFF, the value that stands
    // for all desktops.
    const auto hasHints = [&] {
        const QStringList states = platform::windowStateAtoms(&overlay);
        return std::all_of(hints.begin(), hints.end(),
                           [&](const QString& h) { return states.contains(h); }) &&
               platform::windowDesktop(&overlay) == 0xFFFFFFFF;
    };
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }));
    // The window manager applies the hints in its own time, so they are awaited before the capture
    // to give a sure starting point.
    ASSERT_TRUE(testsupport::waitUntil(hasHints));
    // Installed after the overlay is up, so that just the hiding done by the capture is counted.
    const HideCounter hideCounter(&overlay);

    // The display attempt leaves our windows out by hiding them for a moment.
    ASSERT_TRUE(testsupport::await(ScreenCapture::capture(true, std::nullopt)));
    EXPECT_EQ(hideCounter.hides, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay.windowHandle()->isExposed(); }));
    // A window manager removes _NET_WM_STATE from a window that is withdrawn, so the hints survive
    // only if they are set again when the overlay comes back. On failure the states and desktop
    // actually found are printed.
    EXPECT_TRUE(testsupport::waitUntil(hasHints))
        << platform::windowStateAtoms(&overlay).join(' ').toStdString() << " desktop "
        << platform::windowDesktop(&overlay);
}

TEST_F(X11Capture, TheDisplayLeavesOurWindowsOutUnlessTheyMayShow) {
    RedPanel panel;
    panel.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    ASSERT_TRUE(panelShown(panel));

    // Our windows are left out unless the caller asks otherwise, so no third argument is given
    // here.
    const std::optional<QImage> hidden = testsupport::await(ScreenCapture::capture(true, std::nullopt));
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_EQ(redPixels(*hidden), 0);
    EXPECT_TRUE(panel.isVisible());
    // The panel has just come back from being hidden. The second capture expects to see it, so the
    // test waits until it is exposed and painted again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return panel.windowHandle()->isExposed(); }));
    ASSERT_TRUE(panelShown(panel));

    const std::optional<QImage> shown =
        testsupport::await(ScreenCapture::capture(true, std::nullopt, ScreenCapture::OwnWindows::shown));
    ASSERT_TRUE(shown);
    // The same call with OwnWindows::shown must contain the panel, which also shows that the zero
    // above came from leaving it out.
    EXPECT_GT(redPixels(*shown), 1000);
}

TEST_F(X11Capture, AGoneWindowGivesNoImage) {
    // Grabbing an id that belongs to no window must end in nullopt, not in an empty picture or an
    // X error that stops the program.
    EXPECT_EQ(testsupport::await(platform::Services::instance().screenGrabber().grabWindow(
                  0x7ffffff, ScreenCapture::OwnWindows::hidden)),
              std::nullopt);
}

// A writer that sets no _NET_WM_PID, a terminal over it in front, and our own window over both:
// the check reads the writer through its window, and the frontmost fallback never takes the
// terminal or ours.
TEST_F(X11Capture, AWriterWithoutAProcessIdIsReadUnderAFocusedTerminal) {
    // Shifted by 40 and 30 pixels from the shared writer, which may still be open with the same
    // essay. The text alone therefore does not tell the two apart; the window id and the
    // application name checked below do.
    const QRect geometry = writerGeometry.translated(40, 30);
    testsupport::WriterWindowProcess writer(QStringLiteral("AbiWord"), geometry, writerEssay,
                                            testsupport::WriterWindowProcess::Look::page, false);
    ASSERT_NE(writer.windowId, 0u);
    const std::optional<platform::WindowInfo> listed = windows().openWindow(writer.windowId);
    ASSERT_TRUE(listed);
    // Without a process id the window can be recognised by its id and class alone, which is the
    // situation under test.
    EXPECT_EQ(listed->pid, std::nullopt);
    EXPECT_EQ(listed->windowClass, QStringLiteral("AbiWord"));

    // The service has to be trusted and set as the base address before the engine is made, so that
    // the check is answered here.
    testsupport::FakeOrvantaService service;
    service.trustInQtDefaultConfiguration();
    service.becomeBaseUrl();
    // The reply is a stream of two events, a piece of text with "Good." and then the end mark.
    service.on("POST", "/api/native/complete",
               testsupport::ScriptedReply::events({"data: {\"type\":\"content_block_delta\",\"delta\":"
                                                   "{\"type\":\"text_delta\",\"text\":\"Good.\"}}\n\n",
                                                   "data: [DONE]\n\n"}));
    AppSettings::shared().setSpokenTipsEnabled(false);
    // Starts from the live collaborators and replaces the hotkey, web session, session token,
    // overlay launch and event publishing. Capture and recognition stay real, as they are what
    // this test is about.
    FeedbackEngine::Collaborators c = liveFeedbackCollaborators();
    c.startHotkey = [](QObject*, std::function<void()>) {};
    c.syncWebSession = []() -> QCoro::Task<void> { co_return; };
    c.loadSessionToken = [] { return std::optional<QString>(QStringLiteral("student-session")); };
    c.launchOverlay = [] {};
    c.publishEvent = [](const QString&, const QString&) {};
    FeedbackEngine engine(AppSettings::shared(), UsageStore::shared(), c);
    // Started before the writer is activated, so the engine can notice the writer in front before
    // the terminal covers it.
    engine.start();

    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(writer.windowId));
    ASSERT_TRUE(writer.waitUntilPageShown());
    const TerminalOver terminal(QStringLiteral("XTerm"), geometry);
    ASSERT_TRUE(terminal.inFrontOf(writer.windowId));
    RedPanel panel;
    panel.show();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    ASSERT_TRUE(panelShown(panel));
    // The terminal keeps the focus, under our panel that stays on top.
    ASSERT_TRUE(testsupport::x11::activateWindowAndWait(terminal.windowId));
    const auto front = windows().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("xterm"));

    const qint64 ownPid = QCoreApplication::applicationPid();
    const std::vector<platform::WindowInfo> list = windows().windowList();
    for (const platform::WindowInfo& window : list) {
        // The two windows are ruled out on different grounds: the panel belongs to our process,
        // the terminal is not a document window.
        if (window.windowId == terminal.windowId || window.windowId == quint32(panel.winId())) {
            EXPECT_TRUE(ScreenCapture::isOwnOrNonDocumentWindow(window, ownPid)) << window.windowId;
        }
    }
    // With those two passed over, the writer is the next window from the front, although it has no
    // process id to compare.
    EXPECT_EQ(ScreenCapture::frontmostWindowID(list, ownPid), writer.windowId);

    bool finished = false;
    QObject::connect(&engine, &FeedbackEngine::checkFinished, &engine, [&] { finished = true; });
    engine.checkNow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }, 120000));
    const auto requests = service.requests("POST", QStringLiteral("/api/native/complete"));
    // Must be fatal, as the first request is read next. The stage is printed to show how far the
    // check came if nothing was sent.
    ASSERT_EQ(requests.size(), 1u) << "stage " << int(engine.stage().kind);
    const QByteArray body = requests[0].body;
    // The request body carries the recognised text, so it shows which window was read: the essay
    // must be there and the terminal's words must not.
    EXPECT_TRUE(body.contains("a straight pencil looks broken")) << body.toStdString();
    EXPECT_FALSE(body.contains("make report"));
    // The name keeps the class as the window gave it, unlike the lower-case bundleIdentifier.
    EXPECT_EQ(engine.lastCapturedApp(), QStringLiteral("AbiWord"));
}

using X11Hotkey = X11Desktop;

TEST_F(X11Hotkey, SuperReturnAnywhereTriggersOnceOnTheMainThreadAfterTheEvent) {
    activateWriter();
    HotkeyMonitor monitor;
    int triggers = 0;
    bool onMainThread = false;
    monitor.onTrigger = [&] {
        ++triggers;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    monitor.start();
    // Starting twice must not register a second grab or filter; if it did, one chord would trigger
    // more than once.
    monitor.start();
    ASSERT_TRUE(monitor.isGlobalKeyRegistered());

    testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});
    EXPECT_EQ(triggers, 0);  // nothing runs inside the key event
    ASSERT_TRUE(testsupport::waitUntil([&] { return triggers >= 1; }));
    // Its release, and a second grab or filter, would have called again by the time what the
    // server sent after the chord has been handled.
    ASSERT_TRUE(testsupport::x11::waitUntilEventsSoFarHandled());
    EXPECT_EQ(triggers, 1);
    EXPECT_TRUE(onMainThread);

    // Caps Lock on.
    testsupport::x11::pressChord({testsupport::x11::keyCapsLock});
    // An X key grab matches the exact modifier state, and with Caps Lock on the state contains
    // Lock beside Super. A grab for Super alone would miss this chord.
    testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});
    // Caps Lock is a toggle of the whole display, so it is switched off again for the chords and
    // tests that follow.
    testsupport::x11::pressChord({testsupport::x11::keyCapsLock});
    ASSERT_TRUE(testsupport::waitUntil([&] { return triggers >= 2; }));

    // Another modifier with it is another key.
    testsupport::x11::pressChord(
        {testsupport::x11::keyShiftL, testsupport::x11::keySuperL, testsupport::x11::keyReturn});
    // Nothing is expected to happen, so the test waits until the server's events have been
    // handled. Checking the count sooner could pass simply because the chord had not arrived. It
    // also shows that the Caps Lock chord counted once.
    ASSERT_TRUE(testsupport::x11::waitUntilEventsSoFarHandled());
    EXPECT_EQ(triggers, 2);

    // After stop() the key must be released, so the same chord leaves the count at 2.
    monitor.stop();
    testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});
    ASSERT_TRUE(testsupport::x11::waitUntilEventsSoFarHandled());
    EXPECT_EQ(triggers, 2);
}

TEST_F(X11Hotkey, WhenAnotherClientHoldsTheKeyOnlyTheInAppPathIsLeft) {
    // Takes the key before the monitor does. The X server refuses a second client the same grab,
    // and start() must get past that refusal and report it through isGlobalKeyRegistered().
    testsupport::x11::CompetingKeyGrab other;
    ASSERT_TRUE(other.holds());
    HotkeyMonitor monitor;
    int triggers = 0;
    monitor.onTrigger = [&] { ++triggers; };
    monitor.start();
    EXPECT_FALSE(monitor.isGlobalKeyRegistered());
    testsupport::x11::pressChord({testsupport::x11::keySuperL, testsupport::x11::keyReturn});
    ASSERT_TRUE(testsupport::x11::waitUntilEventsSoFarHandled());
    // The chord goes to the client that holds the grab, so it does not reach this monitor.
    EXPECT_EQ(triggers, 0);
}

}  // namespace
