// Downloads from the web page: where they are saved, and what happens when the file cannot take
// its place.
#include "WebShellFixture.h"

namespace {

using namespace webshell;

TEST_F(WebShell, ADownloadSavesWhereThePickerSaysAndACancelledOneLeavesNothing) {
    testsupport::FakeFilePicker* picker = launchWithADownload();
    ASSERT_NE(picker, nullptr);
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    QObject::connect(ShellController::profile(), &QWebEngineProfile::downloadRequested, m_view,
                     [&](QWebEngineDownloadRequest* download) { downloads << download; });
    const auto stagingFolders = [] {
        return QDir(common::TemporaryFolder::path()).entryList({QStringLiteral("download-*")}, QDir::Dirs);
    };

    const QString target = testsupport::testHome() + QStringLiteral("/saved/report.txt");
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile stale(target);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older file in the way");
    stale.close();
    // The dialog stays open a while: the shell keeps running meanwhile (no nested event loop).
    picker->hold();
    picker->answer(target);
    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    ASSERT_TRUE(waitUntil([&] { return picker->isWaiting(); }));
    EXPECT_EQ(evaluate(QStringLiteral("'still ' + 'answering'")).toString(),
              QStringLiteral("still answering"));
    EXPECT_EQ(picker->lastSaveRequest().suggestedPath,
              QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                  .filePath(QStringLiteral("report.txt")));
    picker->release();
    ASSERT_TRUE(waitUntil([&] {
        QFile file(target);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "the report";
    }));
    EXPECT_EQ(picker->requests(), 1);
    EXPECT_EQ(webPage()->url().path(), QStringLiteral("/desktop-entry"));  // the page stayed
    EXPECT_FALSE(shell()->coordinator()->isOffline());
    EXPECT_TRUE(waitUntil([&] { return stagingFolders().isEmpty(); }));

    // The second time the student cancels: the download stops and nothing of it stays.
    picker->answer(std::nullopt);
    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    ASSERT_TRUE(waitUntil([&] { return picker->requests() == 2; }));
    ASSERT_EQ(downloads.size(), 2);
    EXPECT_TRUE(waitUntil([&] {
        return !downloads[1] || downloads[1]->state() == QWebEngineDownloadRequest::DownloadCancelled;
    }));
    EXPECT_TRUE(waitUntil([&] { return stagingFolders().isEmpty(); }));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the report");
    platform::Services::instance().setFilePicker(nullptr);
}

namespace {

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST_F(WebShell, ADownloadThatCannotTakeItsPlaceIsKeptAndTheStudentIsToldWhere) {
    testsupport::FakeFilePicker* picker = launchWithADownload();
    ASSERT_NE(picker, nullptr);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir(downloads).removeRecursively();
    // A folder of that name stands where the student chose.
    const QString chosen = testsupport::testHome() + QStringLiteral("/chosen/report.txt");
    ASSERT_TRUE(QDir().mkpath(chosen + QStringLiteral("/inside")));

    const struct {
        const char* label;
        QString kept;
    } rounds[] = {{"first", QDir(downloads).filePath(QStringLiteral("report.txt"))},
                  {"the name is taken now", QDir(downloads).filePath(QStringLiteral("report (2).txt"))}};
    for (const auto& round : rounds) {
        const qsizetype posted = s_notifications->posted.size();
        picker->answer(chosen);
        evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
        ASSERT_TRUE(waitUntil([&] { return s_notifications->posted.size() == posted + 1; })) << round.label;
        EXPECT_EQ(fileContent(round.kept), QByteArray("the report")) << round.label;
        EXPECT_EQ(s_notifications->posted.last().title, QStringLiteral("Download saved elsewhere"));
        EXPECT_TRUE(s_notifications->posted.last().body.contains(round.kept))
            << s_notifications->posted.last().body.toStdString();
    }
    EXPECT_EQ(fileContent(QDir(downloads).filePath(QStringLiteral("report.txt"))), QByteArray("the report"));
    EXPECT_TRUE(QFileInfo(chosen + QStringLiteral("/inside")).isDir());
    EXPECT_TRUE(waitUntil([] {
        return QDir(common::TemporaryFolder::path()).entryList({QStringLiteral("download-*")}, QDir::Dirs).isEmpty();
    }));
    platform::Services::instance().setFilePicker(nullptr);
}

TEST_F(WebShell, AFinishedDownloadMovesOffTheUIThreadAndTheOldFileGoesOnlyOnceTheNewOneIsInPlace) {
    // The move waits for the test: a stand-in that records its thread, then does the real move.
    // Its state is shared, so a test that fails early leaves the worker nothing dangling.
    struct MoveGate {
        QSemaphore entered;
        QSemaphore gate;
        std::atomic<bool> onUiThread{true};
    };
    const auto held = std::make_shared<MoveGate>();
    QThread* const uiThread = QThread::currentThread();
    ShellWebCoordinator::setDownloadMoverForTesting(
        [held, uiThread](const QString& from, const QString& to, QString* error) {
            held->onUiThread = QThread::currentThread() == uiThread;
            held->entered.release();
            if (!held->gate.tryAcquire(1, 120000)) return false;  // a safety net, never the test's path
            return common::AtomicFile::moveInto(from, to, std::nullopt, error);
        });
    const auto restore = qScopeGuard([held] {
        held->gate.release();
        ShellWebCoordinator::setDownloadMoverForTesting(nullptr);
    });
    testsupport::FakeFilePicker* picker = launchWithADownload();
    ASSERT_NE(picker, nullptr);
    const QString target = testsupport::testHome() + QStringLiteral("/replaced/report.txt");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    QFile stale(target);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older file in the way");
    stale.close();
    picker->answer(target);
    const qsizetype posted = s_notifications->posted.size();

    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    ASSERT_TRUE(waitUntil([&] { return held->entered.tryAcquire(); }));
    EXPECT_FALSE(held->onUiThread);
    // While the move is held the window answers, and the file it replaces is still whole.
    EXPECT_EQ(evaluate(QStringLiteral("'still ' + 'answering'")).toString(), QStringLiteral("still answering"));
    EXPECT_EQ(fileContent(target), QByteArray("an older file in the way"));
    held->gate.release();
    ASSERT_TRUE(waitUntil([&] { return fileContent(target) == QByteArray("the report"); }));
    EXPECT_EQ(s_notifications->posted.size(), posted);
    platform::Services::instance().setFilePicker(nullptr);
}

}  // namespace

namespace {

// Two downloads that both fall back to the Downloads folder at once each keep a file of their own.
TEST_F(WebShell, TwoDownloadsKeptInDownloadsAtOnceGetNamesOfTheirOwn) {
    struct MoveGate {
        QSemaphore entered;
        QSemaphore gate;
    };
    const auto held = std::make_shared<MoveGate>();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir(downloads).removeRecursively();
    // Each move into the Downloads folder waits until the test has seen both placements there.
    ShellWebCoordinator::setDownloadMoverForTesting(
        [held, downloads](const QString& from, const QString& to, QString* error) {
            if (QFileInfo(to).path() == downloads) {
                held->entered.release();
                if (!held->gate.tryAcquire(1, 120000)) return false;  // a safety net, never the test's path
            }
            return common::AtomicFile::moveInto(from, to, std::nullopt, error);
        });
    const auto restore = qScopeGuard([held] {
        held->gate.release(2);
        ShellWebCoordinator::setDownloadMoverForTesting(nullptr);
    });
    testsupport::FakeFilePicker* picker = launchWithADownload();
    ASSERT_NE(picker, nullptr);
    // A folder of that name stands where the student chose.
    const QString chosen = testsupport::testHome() + QStringLiteral("/chosen-twice/report.txt");
    ASSERT_TRUE(QDir().mkpath(chosen + QStringLiteral("/inside")));
    const qsizetype posted = s_notifications->posted.size();

    picker->answer(chosen);
    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    ASSERT_TRUE(waitUntil([&] { return held->entered.tryAcquire(); }));
    picker->answer(chosen);
    evaluate(QStringLiteral("window.location.href = '/files/report.txt'"));
    ASSERT_TRUE(waitUntil([&] { return held->entered.tryAcquire(); }));
    held->gate.release(2);

    ASSERT_TRUE(waitUntil([&] { return s_notifications->posted.size() == posted + 2; }));
    const QStringList kept = QDir(downloads).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(kept, (QStringList{"report (2).txt", "report.txt"}));
    for (const QString& name : kept) EXPECT_EQ(fileContent(QDir(downloads).filePath(name)), QByteArray("the report"));
    EXPECT_NE(s_notifications->posted[posted].body, s_notifications->posted[posted + 1].body);
    platform::Services::instance().setFilePicker(nullptr);
}

}  // namespace
