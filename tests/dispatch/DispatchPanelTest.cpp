// The Dispatch panel and its QR code: what it shows for each state of the service, the QR code
// read back with zbarimg, and the panel on a real X server.
#include "FakeAdvertiser.h"
#include "FakeNeighbourTable.h"
#include "LogRecorder.h"
#include "TestHome.h"
#include "TestPhone.h"
#include "Wait.h"
#include "X11TestDisplay.h"
#include "common/Clock.h"
#include "common/UserDefaults.h"
#include "dispatch/DispatchModePanel.h"
#include "dispatch/DispatchModeService.h"
#include "dispatch/DispatchQRCode.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QWindow>

#include <iostream>

namespace {

using testsupport::waitUntil;

// What zbarimg reads in the image, or the reason it could not.
QString decodeQr(const QImage& image) {
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty()) return QStringLiteral("<zbarimg is not installed (zbar-tools)>");
    static int counter = 0;
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("qr-%1.png").arg(++counter));
    if (!image.save(path)) return QStringLiteral("<cannot save>");
    QProcess zbar;
    zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--"), path});
    if (!waitUntil([&] { return zbar.state() == QProcess::NotRunning; }))
        return QStringLiteral("<zbarimg did not finish>");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST(DispatchQRCode, TheImageReadsBackAsThePairingLinkAndEveryModuleIsWholePixels) {
    const QString payload = QStringLiteral("orvanta-dispatch://pair?code=042917");
    const QImage image = DispatchQRCode::image(payload);
    ASSERT_EQ(image.size(), QSize(210, 210));
    EXPECT_EQ(decodeQr(image), payload);
    // Crisp: black and white only, no smoothing at module edges.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << x << "," << y;
        }
    }
    const QImage small = DispatchQRCode::image(payload, 156);
    EXPECT_EQ(small.size(), QSize(156, 156));
    EXPECT_EQ(decodeQr(small), payload);
    EXPECT_TRUE(DispatchQRCode::image(QString()).isNull());
    EXPECT_TRUE(DispatchQRCode::image(payload, 20).isNull());  // too small for whole modules
}

class DispatchPanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::resetUserDefaults();
        DispatchModeService::Collaborators c;
        c.advertiser = &m_advertiser;
        c.identityFolder = testsupport::testHome() + QStringLiteral("/dispatch-identity");
        m_dispatch = std::make_unique<DispatchModeService>(c);
        m_dispatch->start();
    }
    // A test that stopped half-way leaves no fake clock behind.
    void TearDown() override { common::Clock::resetForTesting(); }

    QString text(DispatchModePanel& panel, const char* name) {
        auto* label = panel.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    }

    dispatchtest::FakeAdvertiser m_advertiser;
    std::unique_ptr<DispatchModeService> m_dispatch;
};

using DispatchPanel = DispatchPanelFixture;

TEST_F(DispatchPanel, ShowsTheCodeItsQrAndTheStateOfTheLink) {
    DispatchModePanel panel(*m_dispatch);
    panel.resize(405, 720);
    EXPECT_EQ(text(panel, "titleLabel"), QStringLiteral("Connect your phone to this computer"));
    EXPECT_EQ(text(panel, "pairingCodeLabel"), m_dispatch->pairingCode());
    EXPECT_EQ(text(panel, "phoneLabel"), QStringLiteral("Not connected"));
    EXPECT_EQ(text(panel, "connectionLabel"), QStringLiteral("Waiting for code"));
    EXPECT_EQ(text(panel, "lastUpdateLabel"), QStringLiteral("No Scrivane event forwarded"));
    auto* qr = panel.findChild<QLabel*>(QStringLiteral("qrCodeLabel"));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->accessibleName(), QStringLiteral("Phone connection QR code"));
    EXPECT_EQ(decodeQr(qr->pixmap().toImage()), m_dispatch->pairingPayload());
    EXPECT_FALSE(panel.findChild<QWidget*>(QStringLiteral("advertiserErrorCard"))->isVisibleTo(&panel));
    auto* disconnect = panel.findChild<QPushButton*>(QStringLiteral("disconnectPhoneButton"));
    EXPECT_FALSE(disconnect->isVisibleTo(&panel));

    // An unpaired phone: PHONE shows the service's own "No phone connected".
    dispatchtest::TestPhone phone;
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->isConnected(); }));
    EXPECT_EQ(text(panel, "phoneLabel"), QStringLiteral("No phone connected"));
    phone.sendJson({{"type", "pair"}, {"code", m_dispatch->pairingCode()}});
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->isPaired(); }));
    EXPECT_EQ(text(panel, "phoneLabel"), QStringLiteral("Anna's phone"));
    EXPECT_EQ(text(panel, "connectionLabel"), QStringLiteral("Connected"));
    EXPECT_TRUE(disconnect->isVisibleTo(&panel));

    // A new code shows at once, in digits and QR, and the phone is no longer paired.
    const QString before = m_dispatch->pairingCode();
    panel.findChild<QPushButton*>(QStringLiteral("generateCodeButton"))->click();
    EXPECT_NE(m_dispatch->pairingCode(), before);
    EXPECT_EQ(text(panel, "pairingCodeLabel"), m_dispatch->pairingCode());
    EXPECT_EQ(decodeQr(qr->pixmap().toImage()), m_dispatch->pairingPayload());
    EXPECT_FALSE(disconnect->isVisibleTo(&panel));
    EXPECT_EQ(text(panel, "connectionLabel"), QStringLiteral("Waiting for code"));

    phone.sendJson({{"type", "pair"}, {"code", m_dispatch->pairingCode()}});
    ASSERT_TRUE(waitUntil([&] { return m_dispatch->isPaired(); }));
    disconnect->click();
    EXPECT_FALSE(m_dispatch->isConnected());
    EXPECT_EQ(text(panel, "phoneLabel"), QStringLiteral("Not connected"));
}

TEST_F(DispatchPanel, APhoneThatUnpairedKeepsItsNameOnlyWhileItStaysConnected) {
    DispatchModePanel panel(*m_dispatch);
    dispatchtest::TestPhone phone(QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(phone.join(m_dispatch->port(), QStringLiteral("Anna's phone")));
    phone.sendJson({{"type", "pair"}, {"code", m_dispatch->pairingCode()}});
    ASSERT_EQ(phone.next(QStringLiteral("state")).value("paired"), true);
    phone.sendJson({{"type", "unpair"}});
    ASSERT_FALSE(phone.next(QStringLiteral("state")).isEmpty());
    EXPECT_EQ(text(panel, "phoneLabel"), QStringLiteral("Anna's phone"));
    EXPECT_EQ(text(panel, "connectionLabel"), QStringLiteral("Waiting for code"));

    // A stranger says hello, then the phone leaves: its name goes with it.
    dispatchtest::TestPhone stranger(QStringLiteral("127.0.0.4"));
    ASSERT_TRUE(stranger.join(m_dispatch->port(), {}));
    ASSERT_TRUE(phone.leave());
    ASSERT_TRUE(waitUntil([&] { return text(panel, "phoneLabel") != QLatin1String("Anna's phone"); }));
    EXPECT_TRUE(m_dispatch->isConnected());
    EXPECT_EQ(text(panel, "phoneLabel"), QStringLiteral("No phone connected"));
    EXPECT_EQ(text(panel, "connectionLabel"), QStringLiteral("Waiting for code"));
}

TEST_F(DispatchPanel, AnAnnouncementFailureShowsItsCardUntilTheNetworkKnowsTheComputerAgain) {
    DispatchModePanel panel(*m_dispatch);
    auto* card = panel.findChild<QWidget*>(QStringLiteral("advertiserErrorCard"));
    const QString avahiText = QStringLiteral(
        "Couldn't make this computer visible to phones. Check that the Avahi daemon (avahi-daemon) is "
        "running and that your firewall allows local network connections to this app.");
    emit m_advertiser.failed(QStringLiteral("no daemon"));
    EXPECT_TRUE(card->isVisibleTo(&panel));
    EXPECT_EQ(text(panel, "advertiserErrorLabel"), avahiText);
    // The daemon came back and published the service: the card goes by itself.
    emit m_advertiser.established(QStringLiteral("Anna's Computer"));
    EXPECT_FALSE(card->isVisibleTo(&panel));
    EXPECT_FALSE(m_dispatch->advertiserError().has_value());

    emit m_advertiser.failed(QStringLiteral("daemon gone"));
    EXPECT_TRUE(card->isVisibleTo(&panel));
    m_dispatch->start();
    EXPECT_FALSE(card->isVisibleTo(&panel));
}

TEST_F(DispatchPanel, WhileTheBackOffRunsThePanelSaysWrongCodesWereTriedAndWhenPhonesMayTryAgain) {
    common::Clock::setNowForTesting([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 41, 7), Qt::UTC); });
    common::Clock::setTimeZoneForTesting(QTimeZone::utc());
    // Every code comes at the same moment of the countdown clock; the waits themselves run.
    common::Clock::setMonotonicForTesting([] { return qint64(5'000'000); });
    const QLocale locale;
    // A locale whose short times have no seconds: the panel adds them, as the waits are seconds.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DispatchModePanel panel(*m_dispatch);
    auto* backoff = panel.findChild<QLabel*>(QStringLiteral("backoffLabel"));
    ASSERT_NE(backoff, nullptr);
    EXPECT_FALSE(backoff->isVisibleTo(&panel));

    dispatchtest::TestPhone stranger;
    ASSERT_TRUE(stranger.join(m_dispatch->port(), QStringLiteral("Stranger")));
    const QString wrong = m_dispatch->pairingCode() == QLatin1String("111111") ? QStringLiteral("222222")
                                                                                : QStringLiteral("111111");
    stranger.sendJson({{"type", "pair"}, {"code", wrong}});
    ASSERT_FALSE(stranger.next(QStringLiteral("pair_result")).isEmpty());
    EXPECT_TRUE(backoff->isVisibleTo(&panel));
    EXPECT_EQ(m_dispatch->wrongCodeCount(), 1);
    EXPECT_EQ(backoff->text(), QStringLiteral("A wrong code was tried. That address can try again at 09:41:08; "
                                              "other phones can pair now. A new code is drawn after every 100 "
                                              "wrong codes in a row."));

    // The wait is over (a second after the first wrong code): the line goes.
    EXPECT_TRUE(waitUntil([&] { return !backoff->isVisibleTo(&panel); }, 10'000));

    // Wrong codes from so many addresses at once that every phone must wait.
    for (int i = 1; i < DispatchPairing::checkBurst; ++i) {
        dispatchtest::TestPhone guesser(QStringLiteral("127.0.1.%1").arg(i));
        ASSERT_TRUE(guesser.join(m_dispatch->port(), QStringLiteral("Guesser")));
        guesser.sendJson({{"type", "pair"}, {"code", wrong}});
        ASSERT_FALSE(guesser.next(QStringLiteral("pair_result")).isEmpty());
    }
    EXPECT_TRUE(backoff->isVisibleTo(&panel));
    EXPECT_EQ(backoff->text(),
              QStringLiteral("30 wrong codes were tried in a row. Codes came from many addresses: "
                             "no code is checked until 09:41:27; then the codes that wait are "
                             "checked one at a time. A new code is drawn after every 100 wrong "
                             "codes in a row."));
    common::Clock::resetForTesting();
    QLocale::setDefault(locale);
}

// A device on the network takes more addresses than the computer's neighbour table holds: while
// the kernel's overflow counters rise, the panel says so in one sentence, and the log names the
// neighbour table once for each time; the sentence goes once they have not risen for a while.
TEST_F(DispatchPanel, WhileTheNeighbourTableOverflowsThePanelSaysAPhoneMayNotReachThisComputer) {
    static qint64 now;
    now = 5'000'000;
    common::Clock::setMonotonicForTesting([] { return now; });
    testsupport::LogRecorder log;
    testsupport::FakeNeighbourTable table;
    // Overflows long before Dispatch Mode started are not this one's.
    table.setTableFulls({7, 3});
    DispatchModeService::Collaborators c;
    c.advertiser = &m_advertiser;
    c.neighbours = &table;
    c.neighbourPollMs = 1;
    c.identityFolder = testsupport::testHome() + QStringLiteral("/dispatch-identity");
    DispatchModeService dispatch(c);
    dispatch.start();
    DispatchModePanel panel(dispatch);
    auto* sentence = panel.findChild<QLabel*>(QStringLiteral("neighbourTableLabel"));
    ASSERT_NE(sentence, nullptr);
    const auto warnings = [] {
        QStringList found;
        for (const auto& entry : testsupport::LogRecorder::entries()) {
            if (entry.type == QtWarningMsg && entry.text.contains(QLatin1String("neighbour"))) found.append(entry.text);
        }
        return found;
    };
    // Another reading of the counters has come since the test's last change.
    const auto readAgain = [&table] {
        const int reads = table.tableFullsReads();
        return waitUntil([&] { return table.tableFullsReads() >= reads + 2; });
    };
    ASSERT_TRUE(readAgain());
    EXPECT_FALSE(sentence->isVisibleTo(&panel));

    struct Rise {
        platform::NeighbourTableFulls fulls;
        const char* family;  // what the log names
    };
    const Rise episodes[] = {{{8, 3}, "neighbour table for IPv4 (ARP) is full"},
                             {{8, 9}, "neighbour table for IPv6 (neighbour discovery) is full"}};
    for (const Rise& rise : episodes) {
        const qsizetype before = warnings().size();
        table.setTableFulls(rise.fulls);
        ASSERT_TRUE(waitUntil([&] { return sentence->isVisibleTo(&panel); })) << rise.family;
        EXPECT_EQ(sentence->text(),
                  QStringLiteral("A device on this network is using very many addresses, so your phone may not "
                                 "reach this computer until it stops; to connect now, put your phone and this "
                                 "computer on another network, such as your phone's hotspot."));
        ASSERT_EQ(warnings().size(), before + 1) << testsupport::LogRecorder::text().toStdString();
        EXPECT_TRUE(warnings().constLast().contains(QLatin1String(rise.family))) << warnings().constLast().toStdString();
        EXPECT_TRUE(warnings().constLast().contains(QLatin1String("gc_thresh3")));
        // The flood goes on: the counters keep rising, the sentence stays, the log says nothing more.
        for (int i = 1; i <= 3; ++i) {
            now += DispatchNeighbourWatch::quietMs - 1;
            table.setTableFulls({rise.fulls.ipv4 + quint64(i), rise.fulls.ipv6});
            ASSERT_TRUE(readAgain());
            EXPECT_TRUE(sentence->isVisibleTo(&panel)) << i;
        }
        EXPECT_EQ(warnings().size(), before + 1);
        // It stopped: the sentence stays for the while, then goes.
        now += DispatchNeighbourWatch::quietMs - 1;
        ASSERT_TRUE(readAgain());
        EXPECT_TRUE(sentence->isVisibleTo(&panel));
        now += 1;
        EXPECT_TRUE(waitUntil([&] { return !sentence->isVisibleTo(&panel); })) << rise.family;
    }
    // Dispatch Mode off: nothing more is read, and a rise meanwhile is not this computer's news.
    table.setTableFulls({20, 20});
    ASSERT_TRUE(waitUntil([&] { return sentence->isVisibleTo(&panel); }));
    testsupport::await(dispatch.stop());
    EXPECT_FALSE(sentence->isVisibleTo(&panel));
    const int reads = table.tableFullsReads();
    table.setTableFulls({30, 30});
    testsupport::settle();
    EXPECT_EQ(table.tableFullsReads(), reads);
    EXPECT_FALSE(sentence->isVisibleTo(&panel));
    common::Clock::resetForTesting();
}

TEST_F(DispatchPanel, AStoredCodeIsShownAsStoredAndItsLinkIsEncoded) {
    common::UserDefaults::set(QStringLiteral("dispatchPairingCode"), QStringLiteral("12 34&x"));
    DispatchModeService::Collaborators c;
    c.identityFolder = testsupport::testHome() + QStringLiteral("/dispatch-identity");
    DispatchModeService dispatch(c);
    EXPECT_EQ(dispatch.pairingCode(), QStringLiteral("12 34&x"));
    EXPECT_EQ(dispatch.pairingPayload(), QStringLiteral("orvanta-dispatch://pair?code=12%2034%26x"));
}

// The panel in a real window, grabbed from the X server as the student sees it. The picture is
// kept in $ORVANTA_SCREENSHOT_DIR when that is set.
class DispatchPanelOnScreen : public DispatchPanelFixture {};

TEST_F(DispatchPanelOnScreen, TheWindowShowsTheCodeAndAQrCodeThatReadsBack) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(testsupport::x11::ensureWindowManager());
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Dispatch"));
    window.resize(405, 720);
    window.setCentralWidget(new DispatchModePanel(*m_dispatch, &window));
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    QImage shot;
    const bool readable = waitUntil([&] {
        shot = window.screen()->grabWindow(window.winId()).toImage();
        return decodeQr(shot) == m_dispatch->pairingPayload();
    });
    const QString folder = qEnvironmentVariable("ORVANTA_SCREENSHOT_DIR", testsupport::testHome());
    const QString path = QDir(folder).filePath(QStringLiteral("dispatch-panel.png"));
    shot.save(path);
    std::cout << "Dispatch panel screenshot: " << path.toStdString() << std::endl;
    EXPECT_TRUE(readable) << "the QR code on screen does not read as "
                          << m_dispatch->pairingPayload().toStdString();

    // The rest of the panel, scrolled to its end: the switch and the actions.
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("dispatchScrollArea"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    auto* generate = window.findChild<QPushButton*>(QStringLiteral("generateCodeButton"));
    ASSERT_TRUE(waitUntil([&] { return !generate->visibleRegion().isEmpty(); }));
    QCoreApplication::processEvents();
    window.screen()
        ->grabWindow(window.winId())
        .save(QDir(folder).filePath(QStringLiteral("dispatch-panel-end.png")));
    EXPECT_EQ(shot.size(), QSize(405, 720) * window.devicePixelRatio());
}

}  // namespace
