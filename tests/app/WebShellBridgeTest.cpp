// The page's bridge: its answers and events, school documents through it, the gate that keeps
// foreign frames out, and the runtime's state reaching the page.
#include "WebShellFixture.h"

namespace {

using namespace webshell;

// One launched page carries the whole sequence, so steps build on each other. Event counts are
// cumulative for each event name: the second argument of waitForEvent is the total expected since
// launch, not the number expected from the last message. A step added in the middle that causes
// another event of a name shifts the later counts for it.
TEST_F(WebShell, TheBridgeAnswersThePageAndItsEvents) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The page sees the handlers as enumerable keys, so this number has to change together with
    // the set of registered handlers.
    ASSERT_EQ(json(QStringLiteral("Object.keys(window.webkit.messageHandlers).sort()")).toArray().size(), 12);

    // Text in an image: a data URL with strict Base64 after its first comma.
    QImage picture(900, 160, QImage::Format_RGB32);
    // A QImage created from a size has uninitialised pixels, so the background must be filled
    // before the text is drawn.
    picture.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture is saved; a QPainter still active on
        // an image keeps it in use as a paint device.
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(44);
        painter.setFont(font);
        painter.drawText(QRect(30, 40, 840, 80), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Mitochondria make energy"));
    }
    QByteArray png;
    // The buffer is passed on unopened because QImageWriter, which save uses, opens such a device
    // for writing itself.
    QBuffer buffer(&png);
    picture.save(&buffer, "PNG");
    // The quotes are added where the URL is passed, since the argument is JavaScript source. The
    // Base64 alphabet has no quote or backslash, so the literal needs no escaping.
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const QJsonObject read =
        callWithReply(QStringLiteral("recognizeImageText"), QLatin1Char('\'') + dataUrl + QLatin1Char('\''));
    // Looking for one word keeps the check independent of how the rest of the line is recognised.
    EXPECT_TRUE(read.value("result").toString().contains(QStringLiteral("Mitochondria")))
        << read.value("result").toString().toStdString();
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QByteArray blankPng;
    QBuffer blankBuffer(&blankPng);
    blank.save(&blankBuffer, "PNG");
    // An image without text is a success with an empty string, not an error. Comparing the whole
    // object also rules out an error key beside the result.
    EXPECT_EQ(callWithReply(
                  QStringLiteral("recognizeImageText"),
                  QStringLiteral("'data:image/png;base64,") + QString::fromLatin1(blankPng.toBase64()) + "'"),
              (QJsonObject{{QStringLiteral("result"), QString()}}));
    // A recogniser that fails answers "ocr_failed".
    struct FailingRecognizer final : platform::TextRecognizer {
        std::vector<platform::RecognizedLine> recognize(const QImage&) override {
            throw platform::TextRecognitionError("no engine");
        }
    };
    // The recogniser belongs to the shared Services instance, so this replacement holds for every
    // later request until another one is set.
    platform::Services::instance().setTextRecognizer(std::make_unique<FailingRecognizer>());
    EXPECT_EQ(
        callWithReply(QStringLiteral("recognizeImageText"), QLatin1Char('\'') + dataUrl + QLatin1Char('\'')),
        (QJsonObject{{QStringLiteral("error"), QStringLiteral("ocr_failed")}}));
    // Put back before the next rows, which expect "unreadable_image": with the failing recogniser
    // in place, an input that got as far as recognition would answer "ocr_failed" instead.
    platform::Services::instance().setTextRecognizer(platform::makeTesseractRecognizer());
    // Four ways to be unreadable: bare Base64 without the data URL prefix, a line break after 40
    // Base64 characters, a payload that is text rather than an image, and a number instead of a
    // string. The doubled backslash leaves an escape for JavaScript, so the page sends a real
    // newline.
    for (const QString& unreadable :
         {QStringLiteral("'") + QString::fromLatin1(png.toBase64()) + "'",  // no comma
          QStringLiteral("'data:image/png;base64,") + QString::fromLatin1(png.toBase64().left(40)) + "\\n" +
              QString::fromLatin1(png.toBase64().mid(40)) + "'",
          QStringLiteral("'data:text/plain;base64,aGVsbG8='"), QStringLiteral("42")}) {
        EXPECT_EQ(callWithReply(QStringLiteral("recognizeImageText"), unreadable).value("error"),
                  QStringLiteral("unreadable_image"));
    }

    // Reply handlers.
    EXPECT_EQ(callWithReply(QStringLiteral("schoolDoc"), QStringLiteral("{}")),
              (QJsonObject{{QStringLiteral("error"), QStringLiteral("bad_request")}}));
    EXPECT_TRUE(callWithReply(QStringLiteral("schoolDoc"), QStringLiteral("{action: 'list'}"))
                    .value("result")
                    .toObject()
                    .value("drafts")
                    .isArray());
    // No "enabled" Boolean means on; the shell's notification centre can show them.
    const QJsonObject notifications =
        callWithReply(QStringLiteral("setSchoolNotifications"), QStringLiteral("{enabled: 'no'}"));
    EXPECT_EQ(notifications.value("result").toObject().value("enabled"), QJsonValue(true));
    EXPECT_EQ(notifications.value("result").toObject().value("note"), QStringLiteral("On for this computer"));
    // A real Boolean false turns them off, unlike the string 'no' above, which counted as no
    // Boolean at all.
    const QJsonObject off =
        callWithReply(QStringLiteral("setSchoolNotifications"), QStringLiteral("{enabled: false}"));
    EXPECT_EQ(off.value("result").toObject(),
              (QJsonObject{{"enabled", false}, {"note", QStringLiteral("Off for this computer")}}));

    // One-way messages and the events they send.
    post(QStringLiteral("getDispatchStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:dispatch-status")));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:dispatch-status")).toObject(),
              (QJsonObject{{"isActive", false},
                           {"isPaired", false},
                           {"alwaysOn", false},
                           {"phoneName", "No phone connected"}}));
    post(QStringLiteral("setDispatchAlwaysOn"), QStringLiteral("'yes'"));  // not a Boolean: ignored
    // This is the message that brings the second status event: the first answered
    // getDispatchStatus, and the ignored string is expected to add none.
    post(QStringLiteral("setDispatchAlwaysOn"), QStringLiteral("true"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:dispatch-status"), 2));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:dispatch-status"))[QStringLiteral("alwaysOn")],
              QJsonValue(true));
    // The choice must also be stored, not just reported to the page.
    EXPECT_EQ(common::UserDefaults::storedBoolean(QStringLiteral("dispatchAlwaysOn")), true);
    // The service is shared by the process, so the switch is turned off again rather than left on
    // for later tests.
    DispatchModeService::shared().setAlwaysOn(false);

    post(QStringLiteral("getSchoolRuntimeStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-runtime-status")));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:school-runtime-status")).toObject(),
              (QJsonObject{{"state", "unavailable"}}));

    // With no file present the page still gets its event, with null as the detail, so it can tell
    // "no status" from an answer that has not come yet.
    QFile::remove(SchoolPlatformStatus::filePath());
    post(QStringLiteral("getSchoolPlatformStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-platform-status")));
    EXPECT_TRUE(lastDetail(QStringLiteral("orvanta:school-platform-status")).isNull());
    // Opening a QFile for writing creates the file but not the folders above it.
    QDir().mkpath(QFileInfo(SchoolPlatformStatus::filePath()).absolutePath());
    QFile status(SchoolPlatformStatus::filePath());
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    // The "extra" key is there to be dropped: the expected object below lists the other fields,
    // the nested recipe included, and has no place for it.
    status.write(R"({"sourceKey":"k","platformLabel":"ManageBac","connected":true,"syncMode":"auto",
                     "actionReason":"none","recipe":{"state":"ok","confidence":0.5},"extra":1})");
    // Closing writes out what QFile still buffers; otherwise the bridge could read an empty or
    // partial file.
    status.close();
    post(QStringLiteral("getSchoolPlatformStatus"), QStringLiteral("null"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-platform-status"), 2));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:school-platform-status")).toObject(),
              (QJsonObject{{"sourceKey", "k"},
                           {"platformLabel", "ManageBac"},
                           {"connected", true},
                           {"syncMode", "auto"},
                           {"actionReason", "none"},
                           {"recipe", QJsonObject{{"state", "ok"}, {"confidence", 0.5}}}}));
    // No plain file there: no status, and the app never waits on it.
    struct OddStatus {
        const char* name;
        std::function<bool(testsupport::Fifo&)> place;
    };
    const std::vector<OddStatus> odd{
        {"a FIFO", [](testsupport::Fifo& fifo) { return fifo.placeAt(SchoolPlatformStatus::filePath()); }},
        {"a link to /dev/zero",
         [](testsupport::Fifo&) {
             return testsupport::makeLink(SchoolPlatformStatus::filePath(), QStringLiteral("/dev/zero"));
         }},
    };
    // Two status events have arrived so far, the null one and the filled one. The increment comes
    // before each wait, so the FIFO row waits for the third and the link row for the fourth.
    int statusEvents = 2;
    for (const OddStatus& row : odd) {
        testsupport::Fifo fifo;
        ASSERT_TRUE(fifo.made()) << row.name;
        ASSERT_TRUE(row.place(fifo)) << row.name;
        post(QStringLiteral("getSchoolPlatformStatus"), QStringLiteral("null"));
        ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-platform-status"), ++statusEvents))
            << row.name;
        EXPECT_TRUE(lastDetail(QStringLiteral("orvanta:school-platform-status")).isNull()) << row.name;
        // A reader that waited on the FIFO would read without end from the device next.
        ASSERT_FALSE(fifo.wasOpenedForReading()) << row.name;
        // Clears the path so that the next row can place its own entry, and so that nothing odd is
        // left there after the last.
        QFile::remove(SchoolPlatformStatus::filePath());
    }

    // Without the watcher runtime the browser runs cannot start.
    post(QStringLiteral("openSchoolPlatform"), QStringLiteral("{mode: 'onboarding'}"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-browser-open-failed")));
    post(QStringLiteral("openSchoolPlatform"),
         QStringLiteral("{mode: 'Learn'}"));  // a login without its keys
    // Together with the onboarding attempt this makes the two failures waited for; the capitalised
    // 'Learn' is not counted among them.
    post(QStringLiteral("openSchoolPlatform"), QStringLiteral("{mode: 'learn'}"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-browser-open-failed"), 2));

    // The overlay and Dispatch.
    QSignalSpy launched(m_delegate.get(), &AppDelegate::overlayLaunched);
    // The spy already exists when the message is posted, so a launch that follows at once is still
    // counted.
    post(QStringLiteral("openScrivane"), QStringLiteral("null"));
    ASSERT_TRUE(waitUntil([&] { return launched.count() == 1; }));
    EXPECT_TRUE(m_steps.contains(QStringLiteral("syncWebSession")));
    post(QStringLiteral("openDispatch"), QStringLiteral("null"));
    ASSERT_TRUE(waitUntil(
        [&] { return m_delegate->dashboardWindow()->windowTitle() == QStringLiteral("Dispatch"); }));

    // Paths that would leave the service are refused; a plain one opens natively.
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("'//elsewhere.example/today'"));
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("'https://elsewhere.example/today'"));
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("42"));
    // A refusal gives no event to wait for, so the loop runs for a fixed 300 ms, long enough for a
    // wrongly accepted path to show itself in the checks below.
    testsupport::runEventLoopFor(300);
    EXPECT_FALSE(navigation.isShowing());
    // The page itself must not have been navigated either, which the native navigation state alone
    // would not show.
    EXPECT_EQ(webPage()->url().host(), QStringLiteral("127.0.0.1"));
    // The query does not get in the way of choosing the tab: the path before the question mark
    // selects toolsPractice.
    post(QStringLiteral("openNativeStudentFeature"), QStringLiteral("'/tools/practice?topic=waves'"));
    ASSERT_TRUE(waitUntil([&] { return navigation.isShowing(); }));
    EXPECT_EQ(navigation.selection(), NativeWorkspaceTab::toolsPractice);
    // Checked last, so it covers the refused addresses as well as the accepted path: none of them
    // was handed to the desktop to open.
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

TEST_F(WebShell, ThePageWorksOnSchoolDocumentsThroughTheBridge) {
    // The list below must hold exactly one draft, so documents from an earlier run are removed
    // first.
    QDir(SchoolDocHandler::root()).removeRecursively();
    auto opener = std::make_unique<testsupport::FakeDesktopOpener>();
    // Services takes ownership of the opener, so a plain pointer is kept to read what was
    // revealed. It may be used only until the opener is replaced at the end of the test.
    testsupport::FakeDesktopOpener* revealed = opener.get();
    platform::Services::instance().setDesktopOpener(std::move(opener));
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    const auto schoolDoc = [this](const QString& body) {
        return callWithReply(QStringLiteral("schoolDoc"), body);
    };
    // The office suite that scripts/setup installs makes the draft a Word document.
    ASSERT_TRUE(LibreOffice::soffice().has_value());
    // The slash in the key 'Essay/1' becomes an underscore in the file name, which keeps the draft
    // directly inside the drafts folder.
    const QString draftName = QStringLiteral("Essay_1.docx");
    const QString draftPath = SchoolDocHandler::root() + QStringLiteral("/drafts/") + draftName;

    EXPECT_EQ(
        schoolDoc(QStringLiteral("{action: 'save', key: 'Essay/1', title: 'Essay', subject: 'English',"
                                 " html: '<p>Hello from the page</p>'}")),
        (QJsonObject{{"result", QJsonObject{{"ok", true}, {"fileName", draftName}, {"path", draftPath}}}}));
    ASSERT_TRUE(QFileInfo::exists(draftPath));
    // Opened by the cleaned key this time. 'Essay/1' and 'Essay_1' name the same draft, and the
    // reveal below uses the first spelling again.
    const QJsonObject opened =
        schoolDoc(QStringLiteral("{action: 'open', key: 'Essay_1'}")).value("result").toObject();
    EXPECT_EQ(opened.value("source"), QStringLiteral("draft"));
    EXPECT_EQ(opened.value("fileName"), draftName);
    // The text has been through a Word document and back, so the markup may differ from what was
    // saved; the words must survive.
    EXPECT_TRUE(opened.value("html").toString().contains(QStringLiteral("Hello from the page")));

    const QJsonArray drafts =
        schoolDoc(QStringLiteral("{action: 'list'}")).value("result").toObject().value("drafts").toArray();
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].toObject().value("key"), QStringLiteral("Essay_1"));
    EXPECT_EQ(drafts[0].toObject().value("subject"), QStringLiteral("English"));
    EXPECT_EQ(drafts[0].toObject().value("fileName"), draftName);

    EXPECT_EQ(schoolDoc(QStringLiteral("{action: 'reveal', key: 'Essay/1'}")),
              (QJsonObject{{"result", QJsonObject{{"ok", true}}}}));
    EXPECT_EQ(revealed->revealed, std::vector<QString>{draftPath});

    // The count is compared with its value just before the message, so notifications posted
    // earlier do not matter.
    const int posted = int(s_notifications->posted.size());
    EXPECT_EQ(schoolDoc(QStringLiteral("{action: 'notify', title: 'Draft saved', body: 'Essay is safe'}")),
              (QJsonObject{{"result", QJsonObject{{"ok", true}}}}));
    ASSERT_EQ(s_notifications->posted.size(), posted + 1);
    EXPECT_EQ(s_notifications->posted.last().title, QStringLiteral("Draft saved"));
    EXPECT_EQ(s_notifications->posted.last().body, QStringLiteral("Essay is safe"));
    // The message names no destination, so this one is supplied on the native side.
    EXPECT_EQ(s_notifications->posted.last().userInfo.value("destination").toString(),
              QStringLiteral("/chat"));

    // An import made by the page's own Base64; its answer is what an open answers.
    const QJsonObject imported =
        schoolDoc(QStringLiteral("{action: 'import', key: 'notes', fileName: 'picked/notes.txt',"
                                 " data: btoa('one\\r\\ntwo')}"))
            .value("result")
            .toObject();
    // Text needs no office suite; each line ending, CR LF included, starts a paragraph.
    EXPECT_EQ(
        imported,
        (QJsonObject{{"source", "original"}, {"html", "<p>one</p><p>two</p>"}, {"fileName", "notes.txt"}}));
    // The second answer comes from the stored original, so equality shows that import and open
    // agree on source, HTML and file name.
    EXPECT_EQ(imported,
              schoolDoc(QStringLiteral("{action: 'open', key: 'notes'}")).value("result").toObject());
    // The folder part of 'picked/notes.txt' is gone, and the original sits in a folder named by
    // its key. Its bytes stay as sent, CR LF included; only the HTML answer splits them into
    // paragraphs.
    QFile stored(SchoolDocHandler::root() + QStringLiteral("/originals/notes/notes.txt"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("one\r\ntwo"));

    // The page tells the failures apart by their codes.
    const struct {
        // Each body is JavaScript source that the page evaluates, so a row can send a bare string
        // or call btoa. In order, the rows have a body that is no object, no key, a key that would
        // climb out of the folder, invalid Base64, a refused file type, and a well-formed key with
        // no document.
        const char* body;
        const char* error;
    } failures[] = {
        {"'open'", "bad_request"},
        {"{action: 'open'}", "bad_request"},
        {"{action: 'open', key: '..'}", "bad_request"},
        {"{action: 'import', key: 'k', fileName: 'a.txt', data: 'not base64!'}", "bad_request"},
        {"{action: 'import', key: 'k', fileName: 'slides.key', data: btoa('x')}", "bad_request"},
        {"{action: 'reveal', key: 'nothing'}", "not_found"},
    };
    for (const auto& failure : failures) {
        EXPECT_EQ(schoolDoc(QString::fromLatin1(failure.body)),
                  (QJsonObject{{"error", QString::fromLatin1(failure.error)}}))
            << failure.body;
    }
    // Gives up the fake opener; the revealed pointer must not be used after this.
    platform::Services::instance().setDesktopOpener(nullptr);
    QDir(SchoolDocHandler::root()).removeRecursively();
}

TEST_F(WebShell, AForeignFrameReachesNoneOfTheBridge) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The frame loads on its own time after the page, so its report has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return json(QStringLiteral("window.frameReport")).isObject(); }));
    // The frame sees neither bridge object of its own, is blocked from reaching the parent's, and
    // could not post a message.
    EXPECT_EQ(
        json(QStringLiteral("window.frameReport")).toObject(),
        (QJsonObject{
            {"webkit", "undefined"}, {"qt", "undefined"}, {"parentWebkit", "blocked"}, {"posted", false}}));
    EXPECT_FALSE(NativeWorkspaceNavigation::shared().isShowing());
    // One request shows that the frame really was fetched, so the report above does not come from
    // a frame that never loaded.
    EXPECT_EQ(m_foreign.requests("GET", QStringLiteral("/frame")).size(), 1u);
}

// The bridge is tested here without a web page. It is given a function that returns the main
// frame's address, and changing the captured variable moves the "page" between messages. The
// verdict must therefore be reached anew for each message, not remembered from the first.
TEST(ShellBridgeGate, MessagesActOnlyWhileTheMainFrameIsOnAnInternalHost) {
    QUrl mainFrame(QStringLiteral("https://evil.example/page"));
    ShellBridge bridge([&] { return mainFrame; });
    QStringList received;
    bridge.setMessageHandler({QStringLiteral("openScrivane")},
                             [&](const QString& name, const QJsonValue&) { received << name; });
    int handled = 0;
    // A reply handler answers with a value and an error string; an empty error means success. The
    // counter shows whether the handler was reached at all.
    bridge.addReplyHandler(QStringLiteral("schoolDoc"), [&](const QJsonValue&, ShellBridge::Reply reply) {
        ++handled;
        reply(QJsonValue(QStringLiteral("ok")), QString());
    });
    QSignalSpy replies(&bridge, &ShellBridge::replied);

    // The second address begins with the service's own name but belongs to another domain, so
    // comparing only the start of the host would let it in. The others have another host or none.
    for (const char* url : {"https://evil.example/page", "https://orvanta.com.evil.example/",
                            "file:///tmp/x.html", "about:blank", "data:text/html,hi"}) {
        mainFrame = QUrl(QString::fromLatin1(url));
        bridge.post(QStringLiteral("openScrivane"), QJsonValue());
        bridge.request(QStringLiteral("r1"), QStringLiteral("schoolDoc"), QJsonObject{{"action", "list"}});
        // A refused request still gets exactly one reply, so the page is not left waiting. A
        // refused one-way message gets none, which is why it is checked through the received list.
        ASSERT_EQ(replies.count(), 1) << url;
        // Taking the reply out also empties the spy, so the count of one holds again for the next
        // address.
        EXPECT_EQ(replies.takeFirst().at(2).toString(), QStringLiteral("bad_request")) << url;
    }
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(handled, 0);

    // A subdomain of the service, a preview host and the loopback address on an arbitrary port are
    // all internal.
    for (const char* url :
         {"https://app.orvanta.com/chat", "https://pr-1.orvanta-preview.app/", "https://127.0.0.1:9/"}) {
        mainFrame = QUrl(QString::fromLatin1(url));
        bridge.post(QStringLiteral("openScrivane"), QJsonValue());
        bridge.request(QStringLiteral("r2"), QStringLiteral("schoolDoc"), QJsonObject{{"action", "list"}});
        ASSERT_EQ(replies.count(), 1) << url;
        EXPECT_EQ(replies.first().at(1).toString(), QStringLiteral("ok"));
        replies.clear();
    }
    // Three internal addresses with one message each; the five refused ones added nothing.
    EXPECT_EQ(received.size(), 3);
    // An unknown reply handler is a bad request, a message of another name goes nowhere.
    bridge.request(QStringLiteral("r3"), QStringLiteral("nope"), QJsonValue());
    EXPECT_EQ(replies.takeFirst().at(2).toString(), QStringLiteral("bad_request"));
    // The main frame is still on an internal host here, so it is the name, absent from the list
    // given to setMessageHandler, that stops this message.
    bridge.post(QStringLiteral("openDispatch"), QJsonValue());
    EXPECT_EQ(received.size(), 3);
}

TEST(ShellBridgeGate, NativeFeaturePathsMayNotLeaveTheService) {
    // A colon is no reason to refuse a path when it comes in the query or fragment, and a leading
    // slash is not required.
    for (const char* path :
         {"/today", "/tools/practice?topic=a:b", "today", "/todo?next=https://x", "/a#b:c"}) {
        EXPECT_TRUE(ShellMessageHandler::isAcceptablePath(QString::fromLatin1(path))) << path;
    }
    // Two leading slashes name another host without giving a scheme; the other rows carry a scheme
    // of their own.
    for (const char* path : {"//evil.example/today", "https://evil.example/", "javascript:alert(1)",
                             "mailto:x@y", "data:text/html,x"}) {
        EXPECT_FALSE(ShellMessageHandler::isAcceptablePath(QString::fromLatin1(path))) << path;
    }
}

// The shared runtime installer keeps what it found, so these run in a process of their own.
class WebShellRuntime : public WebShell {};

// The installer reports to nobody; the app's launch connects its changes to the shell's page.
TEST_F(WebShellRuntime, ARuntimeThatTurnsUpReachesThePageUnasked) {
    launch();
    ASSERT_TRUE(waitForPage(QStringLiteral("/desktop-entry")));
    // The starting state matters: the event awaited below has to come from a change to ready.
    ASSERT_EQ(WatcherRuntimeInstaller::shared().state().kind, WatcherRuntimeState::Kind::unavailable);
    const QString root = testsupport::testHome() + QStringLiteral("/runtime-turns-up");
    // The layout of a bundled runtime in miniature: two empty folders and one for the node
    // program.
    for (const char* folder : {"/node/bin", "/node_modules/playwright", "/browsers"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1String(folder)));
    QFile node(root + QStringLiteral("/node/bin/node"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    // A file created by QFile is not executable, so the permission is set explicitly. The file
    // stays empty, which is enough for the ready state expected here.
    node.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WatcherRuntimeInstaller::setBundledRootForTesting(root);

    // The page has posted no status request in this test, so the event can reach it only through
    // the connection made at launch. The root has to be set before this call for the new runtime
    // to be found.
    WatcherRuntimeInstaller::shared().ensureInstalled();
    ASSERT_TRUE(waitForEvent(QStringLiteral("orvanta:school-runtime-status")));
    EXPECT_EQ(lastDetail(QStringLiteral("orvanta:school-runtime-status")).toObject(),
              (QJsonObject{{"state", "ready"}}));
    // Points the root away from the miniature runtime again, to a folder this test does not
    // create.
    WatcherRuntimeInstaller::setBundledRootForTesting(testsupport::testHome() +
                                                      QStringLiteral("/no-runtime"));
}

}  // namespace
