// The verified download of a watcher runtime, against the fake service over https.
#include "common/FileRemoval.h"
#include "school/WatcherRuntimeInstall.h"
#include "school/WatcherRuntimeInstaller.h"

#include "Http2Front.h"
#include "SchoolTestSupport.h"

#include <gtest/gtest.h>

#include <map>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace schooltest;
using namespace std::chrono_literals;

namespace {

// One archive holds a whole runtime; each part of the manifest takes one folder of it.
QByteArray runtimeArchive(bool zip = false) {
    // The archive is built once per format and kept for the whole process. Building it runs an
    // outside program over 2 MB, and a second build could differ in its bytes (archives carry file
    // times), so tests that take the size from one call and the digest from another rely on
    // getting the same array back.
    static std::map<bool, QByteArray> archives;
    if (archives.count(zip)) return archives[zip];
    // The tree and the archive file live in a temporary folder that goes when this lambda returns,
    // so the bytes are read into memory before that.
    const QByteArray archive = [zip] {
        QTemporaryDir folder;
        const QString root = folder.path() + QStringLiteral("/tree");
        // The owner's execute bit set here is what the tests look for after unpacking, to show
        // that file modes survive the install.
        writeFile(root + QStringLiteral("/node/bin/node"), "#!/bin/sh\necho node\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(root + QStringLiteral("/node_modules/playwright/package.json"), "{}");
        // Incompressible, so the download comes in many pieces and its progress in many steps.
        QByteArray browser(2 * 1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same content in each run. fillRange counts 32-bit words, not
        // bytes: 2097152 bytes are 524288 words, hence the division by 4. The buffer's size must
        // stay a multiple of 4, or its last bytes would be left uninitialized.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(browser.data()), browser.size() / 4);
        writeFile(root + QStringLiteral("/browsers/chromium-1/chrome"), browser);
        // The link's target is relative, so it still resolves beside the link after the folder has
        // been unpacked in one place and moved to another.
        QFile::link(QStringLiteral("chromium-1"), root + QStringLiteral("/browsers/current"));
        const QString file = folder.path() + (zip ? QStringLiteral("/r.zip") : QStringLiteral("/r.tgz"));
        QProcess tar;
        // GNU tar writes no zip files, so that format needs bsdtar, whose -a picks the format from
        // the file name's ending. With -C and "." the entries are relative to the tree, which is
        // what the manifest's "from" paths count on.
        tar.start(zip ? QStringLiteral("bsdtar") : QStringLiteral("tar"),
                  {zip ? QStringLiteral("-acf") : QStringLiteral("-czf"), file, QStringLiteral("-C"), root,
                   QStringLiteral(".")});
        // An EXPECT, since gtest's ASSERT macros return without a value and this lambda returns
        // the bytes.
        EXPECT_TRUE(tar.waitForFinished() && tar.exitCode() == 0) << "the archive was not made";
        return readFile(file);
    }();
    archives[zip] = archive;
    return archive;
}

// Gives the digest as 64 lower-case hex digits, the form in which the manifests here carry it.
QString sha256(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Runs installs into one folder of the test home, emptied before and after each test, because a
// runtime left there under the same key would make the next install return at once. The service is
// shared between tests; only its record of requests is cleared here, so each test registers the
// replies it needs and can then count requests from zero.
class WatcherRuntimeInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        sharedService().trustInQtDefaultConfiguration();
        sharedService().clearRequests();
        QDir(m_base).removeRecursively();
    }
    // gtest runs this after a failed ASSERT too, so a test that stops half-way leaves no runtime
    // behind for the next one.
    void TearDown() override { QDir(m_base).removeRecursively(); }

    [[nodiscard]] QString url(const QString& path) const { return sharedService().baseUrl() + path; }

    // Three parts from the same archive at `urls`.
    WatcherRuntimeManifest manifest(std::vector<QString> urls, qint64 size, const QString& digest,
                                    const QString& nodeFrom = QStringLiteral("node")) const {
        // The three parts share one archive, one digest and one size, so a full install downloads
        // the same file three times and its declared total is three times `size`. Requests are
        // counted on that basis in the tests below. `nodeFrom` lets a test point the first part at
        // a folder the archive does not hold.
        WatcherRuntimeManifest m;
        // The key names the folder the runtime ends up in: the result of an install is m_base +
        // "/linux-x64-2".
        m.key = QStringLiteral("linux-x64-2");
        const std::vector<std::pair<QString, QString>> places{
            {nodeFrom, QStringLiteral("node")},
            {QStringLiteral("node_modules"), QStringLiteral("node_modules")},
            {QStringLiteral("browsers"), QStringLiteral("browsers")}};
        // The order matters to the tests: parts[0] is node, parts[1] node_modules and parts[2]
        // browsers. A failure that comes with the first download is therefore reported for "node".
        for (const auto& [from, to] : places) {
            WatcherRuntimeManifest::Part part;
            part.name = to;
            part.urls = urls;
            part.sha256 = digest;
            part.size = size;
            part.from = from;
            part.to = to;
            m.parts.push_back(part);
        }
        // The archive holds no such file, so finding it after an install shows that the install
        // itself wrote it. It belongs to the last part, whose folder must be in place first.
        m.parts.back().markers = std::vector<QString>{QStringLiteral("browsers/.complete")};
        return m;
    }

    // Waits for the asynchronous install to end and returns the runtime's folder; a failure comes
    // out as a thrown WatcherRuntimeInstallError. When `reports` is given, each progress call is
    // added to it as the fraction and the flag that says whether the install has moved on from
    // downloading. `idle` is the one option changed; the rest keep their defaults.
    QString install(const WatcherRuntimeManifest& m, std::vector<std::pair<double, bool>>* reports = nullptr,
                    std::chrono::milliseconds idle = 60s) {
        return testsupport::await(WatcherRuntimeInstall::install(
            m, m_base,
            [reports](double f, bool i) {
                if (reports) reports->emplace_back(f, i);
            },
            WatcherRuntimeInstall::Options{idle}));
    }

    // Hidden entries are included because staging folders start with a dot (".partial-...");
    // without that flag a left-over one would go unnoticed. Sorting by name makes the list
    // comparable with a literal one.
    [[nodiscard]] QStringList baseEntries() const {
        return QDir(m_base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The same folder the installer picks by itself: the last test finds its current runtime under
    // this path.
    QString m_base = homePath(".local/share/Orvanta/WatcherRuntime");
};

// Both the older runtime and the left-over staging folder are made before the install, so one
// successful run has to get past the missing mirror for each part, place the files and clear out
// both folders.
TEST_F(WatcherRuntimeInstallTest, AMissingMirrorIsSkippedAndTheRuntimeIsPlacedWithItsModesAndLinks) {
    const QByteArray archive = runtimeArchive();
    sharedService().on("GET", "/runtime/missing.tgz", testsupport::ScriptedReply::text(404, "gone"));
    sharedService().on("GET", "/runtime/r.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip"));
    QDir().mkpath(m_base + QStringLiteral("/linux-x64-1/node"));  // an older key's runtime
    QDir().mkpath(m_base + QStringLiteral("/.partial-left-over"));

    std::vector<std::pair<double, bool>> reports;
    const QString folder = install(
        manifest({url("/runtime/missing.tgz"), url("/runtime/r.tgz")}, archive.size(), sha256(archive)),
        &reports);

    EXPECT_EQ(folder, m_base + QStringLiteral("/linux-x64-2"));
    EXPECT_TRUE(WatcherRuntimeInstaller::isUsableHeavyRuntime(folder));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/node/bin/node")).isExecutable());
    // symLinkTarget gives an absolute path, so the archive's relative "chromium-1" must come out
    // as the folder beside the link in the final place, not as a path into the staging folder.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/browsers/current")).symLinkTarget(),
              folder + QStringLiteral("/browsers/chromium-1"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/browsers/.complete")));
    // Just the new runtime is left: the folder of the older key and the staging folder made above
    // are gone.
    EXPECT_EQ(baseEntries(), QStringList{QStringLiteral("linux-x64-2")});
    ASSERT_FALSE(reports.empty());
    // The closing report is the full fraction with the installing flag set.
    EXPECT_EQ(reports.back(), std::make_pair(1.0, true));
    // The last report is left out because it may repeat 1.0 with the other flag. With the
    // fractions 0.2, 0.6, 1.0, 1.0 the loop compares 0.6 with 0.2 and 1.0 with 0.6, then stops.
    // The rise is strict across all three parts, though each of them meets the 404 first.
    for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);

    // Installed: the next call returns it without asking the network.
    sharedService().clearRequests();
    // A folder that an actual install run would clear away. It is still there below, which shows
    // that the early return does no cleaning either.
    QDir().mkpath(m_base + QStringLiteral("/stray"));
    // The list of mirrors differs from the first call's, but the key is the same and its runtime
    // is usable, and that is enough for the early return.
    EXPECT_EQ(install(manifest({url("/runtime/r.tgz")}, archive.size(), sha256(archive))), folder);
    EXPECT_EQ(sharedService().requestCount(), 0U);
    EXPECT_TRUE(QFileInfo::exists(m_base + QStringLiteral("/stray")));
}

// Zip keeps Unix modes in a separate attribute field that an unpacker has to apply on purpose, so
// the execute bit is checked for this format as well.
TEST_F(WatcherRuntimeInstallTest, ZipPartsUnpackWithTheirExecutableBits) {
    const QByteArray archive = runtimeArchive(true);
    sharedService().on("GET", "/runtime/r.zip",
                       testsupport::ScriptedReply::text(200, archive, "application/zip"));
    WatcherRuntimeManifest m = manifest({url("/runtime/r.zip")}, archive.size(), sha256(archive));
    // manifest() leaves the format at its default, which the .tgz tests rely on, so it has to be
    // changed on every part here.
    for (auto& part : m.parts) part.format = WatcherRuntimeManifest::Part::Format::zip;
    const QString folder = install(m);
    EXPECT_TRUE(WatcherRuntimeInstaller::isUsableHeavyRuntime(folder));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/node/bin/node")).isExecutable());
}

TEST_F(WatcherRuntimeInstallTest, EveryFailureNamesItsCauseAndLeavesNoStagingFolder) {
    const QByteArray archive = runtimeArchive();
    sharedService().on("GET", "/runtime/404.tgz", testsupport::ScriptedReply::text(404, "gone"));
    // The body is the whole archive with the right size and digest, so the status alone can make
    // this download fail: an answer of 206 is refused although it is in the success range.
    sharedService().on("GET", "/runtime/206.tgz",
                       testsupport::ScriptedReply::text(206, archive, "application/gzip"));
    sharedService().on("GET", "/runtime/good.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip"));
    // The answer is complete as HTTP goes and merely one byte smaller than the manifest declares,
    // so the transfer succeeds and the size check has to catch it.
    sharedService().on("GET", "/runtime/short.tgz",
                       testsupport::ScriptedReply::text(200, archive.chopped(1), "application/gzip"));
    // As long as the real archive, and its case declares the digest of these very bytes. It
    // therefore passes the size and checksum checks and fails at unpacking.
    sharedService().on(
        "GET", "/runtime/junk.tgz",
        testsupport::ScriptedReply::text(200, QByteArray(archive.size(), 'j'), "application/gzip"));
    struct Case {
        const char* name;
        WatcherRuntimeManifest manifest;
        WatcherRuntimeInstallError error;
        const char* text;
    };
    const QString digest = sha256(archive);
    // Each case is built to pass the checks that come before the one it is about. The wrong digest
    // goes with an archive of the right size, for example, and "nodejs" is looked for in an
    // archive that has downloaded and unpacked properly.
    const std::vector<Case> cases{
        {"404", manifest({url("/runtime/404.tgz")}, archive.size(), digest),
         WatcherRuntimeInstallError::badResponse(404), "Download failed (HTTP 404)."},
        {"206", manifest({url("/runtime/206.tgz")}, archive.size(), digest),
         WatcherRuntimeInstallError::badResponse(206), "Download failed (HTTP 206)."},
        // The last mirror's error is the one reported.
        {"one byte short",
         manifest({url("/runtime/404.tgz"), url("/runtime/short.tgz")}, archive.size(), digest),
         WatcherRuntimeInstallError::sizeMismatch("node"), "A download was incomplete or damaged."},
        {"wrong digest", manifest({url("/runtime/good.tgz")}, archive.size(), sha256("other")),
         WatcherRuntimeInstallError::checksumMismatch("node"), "A download was incomplete or damaged."},
        {"not an archive",
         manifest({url("/runtime/junk.tgz")}, archive.size(), sha256(QByteArray(archive.size(), 'j'))),
         WatcherRuntimeInstallError::extractFailed("node"),
         "The school connection files could not be installed."},
        {"from names nothing",
         manifest({url("/runtime/good.tgz")}, archive.size(), digest, QStringLiteral("nodejs")),
         WatcherRuntimeInstallError::invalidLayout(), "The school connection files could not be installed."},
    };
    // The cases share m_base without clearing it between them. That works because none of them
    // installs a runtime, and the check at the end of each round ties a left-over folder to the
    // case that made it.
    for (const Case& c : cases) {
        try {
            install(c.manifest);
            ADD_FAILURE() << c.name << ": installed";
        } catch (const WatcherRuntimeInstallError& error) {
            // The error is compared as well as its text because different errors share a text: a
            // size mismatch and a checksum mismatch both read "A download was incomplete or
            // damaged."
            EXPECT_EQ(error, c.error) << c.name << ": " << error.what();
            EXPECT_EQ(error.description(), QString::fromLatin1(c.text)) << c.name;
        }
        EXPECT_TRUE(baseEntries().isEmpty()) << c.name << ": " << baseEntries().join(' ').toStdString();
    }
}

TEST_F(WatcherRuntimeInstallTest, FileNamesThatAreNotUtf8NeverKeepAStagingFolder) {
    // An archive whose extra folder holds a name with no UTF-8 form.
    QTemporaryDir folder;
    // Paths are kept as bytes from here on. A QString cannot carry the bytes ff fe e9, since
    // decoding replaces what is not valid UTF-8, so a file with that name has to be made with
    // ::open.
    const QByteArray root = QFile::encodeName(folder.path()) + "/tree";
    QDir().mkpath(QFile::decodeName(root + "/node/bin"));
    QDir().mkpath(QFile::decodeName(root + "/extra"));
    for (const QByteArray& name : {root + "/node/bin/node", root + "/extra/\xff\xfe-caf\xe9"}) {
        // Mode 0700 also gives node/bin/node its execute bit, so the tree looks like a runtime's.
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0700);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QString file = folder.path() + QStringLiteral("/odd.tgz");
    QProcess tar;
    // The odd name is not among the arguments, which are QStrings; tar finds it by walking the
    // folder itself.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), file, QStringLiteral("-C"), QFile::decodeName(root),
                                      QStringLiteral(".")});
    ASSERT_TRUE(tar.waitForFinished() && tar.exitCode() == 0);
    const QByteArray odd = readFile(file);
    // Removed by hand because QTemporaryDir cleans up through QString paths, which cannot name the
    // odd file and would leave the tree behind.
    common::removeEntry(QFile::decodeName(root));
    sharedService().on("GET", "/runtime/odd.tgz", testsupport::ScriptedReply::text(200, odd, "application/gzip"));

    // "from" names nothing: the unpacked archive is still in the staging folder when it fails.
    WatcherRuntimeManifest m = manifest({url("/runtime/odd.tgz")}, odd.size(), sha256(odd));
    // One part is enough to reach the failure. Dropping the others also drops the marker, which
    // belongs to the browsers part.
    m.parts.resize(1);
    m.parts[0].from = QStringLiteral("missing");
    EXPECT_THROW(install(m), WatcherRuntimeInstallError);
    EXPECT_TRUE(baseEntries().isEmpty()) << baseEntries().join(' ').toStdString();

    // A staging folder left by an older version goes at the next install's start.
    const QByteArray stale = QFile::encodeName(m_base) + "/.partial-stale";
    // Built to look like an interrupted install: a staging folder with a part's unpacked files in
    // it, one of them with the odd name.
    QDir().mkpath(QFile::decodeName(stale + "/x-node/extra"));
    const int fd = ::open((stale + "/x-node/extra/\xff\xfe-caf\xe9").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QByteArray archive = runtimeArchive();
    sharedService().on("GET", "/runtime/r.tgz", testsupport::ScriptedReply::text(200, archive, "application/gzip"));
    install(manifest({url("/runtime/r.tgz")}, archive.size(), sha256(archive)));
    // The install has to succeed and the stale folder has to be gone, odd file included.
    EXPECT_EQ(baseEntries(), QStringList{QStringLiteral("linux-x64-2")});
}

TEST_F(WatcherRuntimeInstallTest, AStalledDownloadEndsAtTheIdleTimeOut) {
    const QByteArray archive = runtimeArchive();
    auto gate = std::make_shared<testsupport::ReplyGate>();
    // The gate holds the answer until it is released, so the 300 ms idle limit is what can end
    // this download.
    sharedService().on("GET", "/runtime/stall.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip").heldBy(gate));
    try {
        install(manifest({url("/runtime/stall.tgz")}, archive.size(), sha256(archive)), nullptr, 300ms);
        ADD_FAILURE() << "installed";
    } catch (const WatcherRuntimeInstallError& error) {
        // The time-out has the general kind "system" rather than one of the download errors such
        // as sizeMismatch or badResponse.
        EXPECT_EQ(error.kind(), WatcherRuntimeInstallError::Kind::system) << error.what();
    }
    // Comes after the error has been caught, so the install ended while the answer was still held;
    // the release then lets the service finish its reply.
    gate->release();
    EXPECT_TRUE(baseEntries().isEmpty());
}

// A mirror that trickles, never idle for long but far under the minimum rate over its window,
// gives way to the next mirror; with no other mirror the install fails saying so. There is no
// overall deadline: the idle time-out here is far longer than the test may take.
TEST_F(WatcherRuntimeInstallTest, AMirrorUnderTheMinimumRateGivesWayToTheNext) {
    const QByteArray archive = runtimeArchive();
    // One byte every 100 ms for five minutes.
    sharedService().on(
        "GET", "/runtime/slow.tgz",
        testsupport::ScriptedReply::events(std::vector<QByteArray>(3000, QByteArray("x")), 100));
    sharedService().on("GET", "/runtime/good.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip"));
    // The slow mirror sends about 10 bytes a second, so around 20 in a window of 2 s, far below
    // what a minimum rate of 4096 asks for. The short window keeps the test quick.
    WatcherRuntimeInstall::Options options;
    options.idleTimeout = 10min;
    options.rateWindow = 2s;
    options.minimumRate = 4096;
    // Takes the place of the fixture's install, which can set nothing but the idle time-out. The
    // wait has a longer limit of its own because, in the second call, each of the three parts has
    // to sit through the slow mirror before it moves on.
    const auto install = [&](std::vector<QString> urls) {
        return testsupport::await(WatcherRuntimeInstall::install(
                                      manifest(std::move(urls), archive.size(), sha256(archive)), m_base,
                                      [](double, bool) {}, options),
                                  120000);
    };

    try {
        install({url("/runtime/slow.tgz")});
        ADD_FAILURE() << "installed";
    } catch (const WatcherRuntimeInstallError& error) {
        // The kind is the same as for an idle time-out, so the text is what tells the user that
        // the mirror was too slow.
        EXPECT_EQ(error.kind(), WatcherRuntimeInstallError::Kind::system) << error.what();
        EXPECT_EQ(error.description(),
                  QStringLiteral("The download was too slow. Check the internet connection and try again."));
    }
    EXPECT_TRUE(baseEntries().isEmpty());

    // Runs after the failed install with the same m_base, so it also shows that the failure left
    // nothing that gets in the way of the next try.
    EXPECT_EQ(install({url("/runtime/slow.tgz"), url("/runtime/good.tgz")}), m_base + "/linux-x64-2");
    // Every part asked the slow mirror first, then the good one.
    EXPECT_EQ(sharedService().requests("GET", "/runtime/slow.tgz").size(), 4U);
    // The counts cover both calls. The first gave up at its first part and so asked the slow
    // mirror once; the second asked it for three parts, which makes 4. The good mirror was asked
    // in the second call alone, 3 times.
    EXPECT_EQ(sharedService().requests("GET", "/runtime/good.tgz").size(), 3U);
    EXPECT_EQ(baseEntries(), QStringList{QStringLiteral("linux-x64-2")});
}

// A mirror that sends more than the part's declared size is cut off at once: the rest of its
// answer is still held back when the install has already failed.
TEST_F(WatcherRuntimeInstallTest, ADownloadPastItsDeclaredSizeStopsAtOnce) {
    const QByteArray archive = runtimeArchive();
    auto gate = std::make_shared<testsupport::ReplyGate>();
    // The first chunk alone is 64 KiB longer than the declared size, so the limit is crossed
    // before the second chunk, the held one (chunks count from 0), is needed.
    sharedService().on("GET", "/runtime/endless.tgz",
                       testsupport::ScriptedReply::events(
                           {archive + QByteArray(64 * 1024, 'x'), QByteArray(8 * 1024 * 1024, 'y')})
                           .chunkHeldBy(1, gate));
    std::vector<std::pair<double, bool>> reports;
    try {
        install(manifest({url("/runtime/endless.tgz")}, archive.size(), sha256(archive)), &reports);
        ADD_FAILURE() << "installed";
    } catch (const WatcherRuntimeInstallError& error) {
        EXPECT_EQ(error, WatcherRuntimeInstallError::sizeMismatch("node")) << error.what();
    }
    // The rest is released only now: a download that waited for it would have ended at its idle
    // time-out, not with the size mismatch. (Whether the service got as far as holding it back
    // depends on how much of the first chunk it had written when the connection was dropped.)
    gate->release();
    // The first of three equal parts is worth a third of the progress. Surplus bytes must not push
    // the fraction past that; the 1e-9 allows for rounding.
    for (const auto& [fraction, installing] : reports) EXPECT_LE(fraction, 1.0 / 3 + 1e-9);
    EXPECT_TRUE(baseEntries().isEmpty());
}

TEST_F(WatcherRuntimeInstallTest, WithoutFourTimesTheDeclaredSizeFreeNothingIsDownloaded) {
    const QByteArray archive = runtimeArchive();
    sharedService().on("GET", "/runtime/good.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip"));
    // Read for the home, since the runtime is installed below it and the free space that counts is
    // that of its file system.
    const qint64 available = QStorageInfo(homePath(".")).bytesAvailable();
    ASSERT_GT(available, 0);
    // Three parts of a third of the free space each: more than a quarter of it, far less than all.
    WatcherRuntimeManifest m = manifest({url("/runtime/good.tgz")}, available / 3, sha256(archive));
    // With 120 GB free each part declares 40 GB, and four times even one part is 160 GB, so the
    // install has to be refused. The declared size does not match the archive, which does not
    // matter as long as nothing is downloaded.
    try {
        install(m);
        ADD_FAILURE() << "installed";
    } catch (const WatcherRuntimeInstallError& error) {
        EXPECT_EQ(error, WatcherRuntimeInstallError::notEnoughSpace()) << error.what();
        EXPECT_EQ(error.description(),
                  QStringLiteral("Not enough free disk space to set up school connection."));
    }
    // No request was made at all, so the space is checked before the first download and not after
    // it.
    EXPECT_TRUE(sharedService().requests("GET", "/runtime/good.tgz").empty());
    EXPECT_TRUE(baseEntries().isEmpty());
}

// An archive may hold symbolic links. A part whose "from" or "to" runs through one is refused
// before anything moves, so nothing outside the runtime folder changes.
TEST_F(WatcherRuntimeInstallTest, PartsThatRunThroughALinkOfTheArchiveAreRefused) {
    // Stands for the user's own files. It lies in the test home but outside m_base, so a change
    // here means that something followed a link out of the runtime folder.
    const QString outside = homePath("outside");
    // A believable runtime folder on the far side of the link: if links were followed,
    // "escape/node" would resolve to a real folder and the part could be placed from it.
    writeFile(outside + QStringLiteral("/node/bin/node"), "#!/bin/sh\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(outside + QStringLiteral("/thesis.docx"), "mine");
    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/tree");
    writeFile(root + QStringLiteral("/node/bin/node"), "#!/bin/sh\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Two links for two moments. The one inside node/ lands in the runtime once the node part is
    // placed and can then catch a later "to" or marker; the one at the top can catch a "from" in
    // the unpacked archive.
    QFile::link(outside, root + QStringLiteral("/node/escape"));
    QFile::link(outside, root + QStringLiteral("/escape"));
    writeFile(root + QStringLiteral("/node_modules/playwright/package.json"), "{}");
    writeFile(root + QStringLiteral("/browsers/chrome"), "x");
    const QString file = folder.path() + QStringLiteral("/l.tgz");
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-czf"), file, QStringLiteral("-C"), root, QStringLiteral(".")});
    ASSERT_TRUE(tar.waitForFinished());
    const QByteArray archive = readFile(file);
    sharedService().on("GET", "/runtime/links.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip"));

    struct Case {
        const char* name;
        std::function<void(WatcherRuntimeManifest&)> edit;
    };
    // The last two cases lean on the order of the parts: node is parts[0], so node/escape is
    // already in place when parts[1] or the marker of parts[2] comes to use it.
    const std::vector<Case> cases{
        {"from through a link",
         [](WatcherRuntimeManifest& m) { m.parts[0].from = QStringLiteral("escape/node"); }},
        {"from is a link", [](WatcherRuntimeManifest& m) { m.parts[0].from = QStringLiteral("escape"); }},
        {"to through a link placed earlier",
         [](WatcherRuntimeManifest& m) { m.parts[1].to = QStringLiteral("node/escape/node_modules"); }},
        {"marker through a link placed earlier",
         [](WatcherRuntimeManifest& m) {
             m.parts[2].markers = std::vector<QString>{QStringLiteral("node/escape/m")};
         }},
    };
    for (const Case& c : cases) {
        WatcherRuntimeManifest m = manifest({url("/runtime/links.tgz")}, archive.size(), sha256(archive));
        c.edit(m);
        try {
            install(m);
            ADD_FAILURE() << c.name << ": installed";
        } catch (const WatcherRuntimeInstallError& error) {
            EXPECT_EQ(error, WatcherRuntimeInstallError::invalidLayout()) << c.name << ": " << error.what();
        }
        EXPECT_TRUE(baseEntries().isEmpty()) << c.name;
        // The exact list catches a node_modules folder or a marker "m" written through the link,
        // as well as a node folder moved away from here.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{QStringLiteral("node"), QStringLiteral("thesis.docx")}))
            << c.name;
        EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/node/bin/node")).isFile()) << c.name;
        EXPECT_EQ(readFile(outside + QStringLiteral("/thesis.docx")), "mine") << c.name;
    }
    // TearDown clears m_base alone, so this folder has to be removed here.
    QDir(outside).removeRecursively();
}

// The parts the service's own host serves come over HTTP/1.1, as every request to the service does
// (Qt 6.4's HTTP/2 hangs a request made just after the service ends a connection); a mirror
// elsewhere keeps the HTTP/2 its host offers.
TEST_F(WatcherRuntimeInstallTest, PartsFromTheServicesOwnHostComeOverHttp1) {
    const QByteArray archive = runtimeArchive();
    sharedService().on("GET", "/runtime/r.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip"));
    // The download address is the same in both rows. What changes is whether its host is also the
    // service's host, and the HTTP version has to follow from that.
    const struct {
        const char* name;
        bool frontIsTheService;
        QByteArray version;
    } rows[] = {{"the service's host", true, "1.1"}, {"another mirror", false, "2.0"}};
    for (const auto& row : rows) {
        // The runtime of the row before has the same key, so without this the second install would
        // return at once and the front would see no request.
        QDir(m_base).removeRecursively();
        testsupport::Http2Front front(sharedService());
        // Makes the front the app's own service in the first row; in the second the service is
        // elsewhere and the front is just another mirror.
        common::UserDefaults::set(QStringLiteral("ShellBaseURLOverride"),
                                  row.frontIsTheService ? front.baseUrl() : sharedService().baseUrl());
        const QString from = front.baseUrl() + QStringLiteral("/runtime/r.tgz");
        EXPECT_TRUE(WatcherRuntimeInstaller::isUsableHeavyRuntime(
            install(manifest({from}, archive.size(), sha256(archive)))))
            << row.name;
        // The front tells of each request as its answer ends, on a channel of its own.
        EXPECT_TRUE(testsupport::waitUntil([&] { return front.versions().size() == 3; }))
            << row.name << ": one download per part";
        // All three requests must have used the expected version, not just the first.
        for (const QByteArray& version : front.versions()) EXPECT_EQ(version, row.version) << row.name;
    }
    // The setting outlives the test unless it is removed, and later tests would then look for the
    // service at a front that no longer exists.
    common::UserDefaults::remove(QStringLiteral("ShellBaseURLOverride"));
}

TEST_F(WatcherRuntimeInstallTest, TheInstallerTriesThreeTimesThenReportsTheLastError) {
    FakeRuntime runtime;  // a resource folder whose manifest points at a missing archive
    // Without its node program the runtime in the resource folder does not count as usable, so the
    // installer starts out as unavailable and has something to download.
    QFile::remove(runtime.root() + QStringLiteral("/node/bin/node"));
    sharedService().on("GET", "/runtime/absent.tgz", testsupport::ScriptedReply::text(404, "gone"));
    // The size of 10 and the digest of "x" match nothing, but a 404 ends the attempt before either
    // is compared.
    const WatcherRuntimeManifest m = manifest({url("/runtime/absent.tgz")}, 10, sha256("x"));
    writeFile(runtime.root() + QStringLiteral("/runtime-manifest.json"), QJsonDocument(m.toJson()).toJson());

    // The waits between attempts run on these timers, so the test fires them by hand instead of
    // sitting through 5 s and 30 s.
    auto timers = std::make_shared<FakeTimers>();
    WatcherRuntimeInstaller installer(timers, {});
    EXPECT_EQ(installer.state().kind, WatcherRuntimeState::Kind::unavailable);
    QSignalSpy changes(&installer, &WatcherRuntimeInstaller::stateChanged);
    installer.ensureInstalled();
    installer.ensureInstalled();  // one run at a time
    EXPECT_EQ(installer.state(), WatcherRuntimeState::downloading(0));
    // The 5 s timer shows up once the first attempt has failed, which makes it the signal that the
    // attempt is over.
    ASSERT_TRUE(testsupport::waitUntil([&] { return timers->has(5s); }));
    EXPECT_TRUE(timers->fire(5s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return timers->has(30s); }));
    EXPECT_EQ(installer.state(), WatcherRuntimeState::downloading(0));  // unchanged between attempts
    EXPECT_TRUE(timers->fire(30s));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return installer.state().kind == WatcherRuntimeState::Kind::failed; }));
    EXPECT_EQ(installer.state().message, QStringLiteral("Download failed (HTTP 404)."));
    // One request for the first attempt, one after the 5 s wait and one after the 30 s wait. A
    // second run started by the second ensureInstalled would have raised the count.
    EXPECT_EQ(sharedService().requests("GET", "/runtime/absent.tgz").size(), 3U);
    // The two changes are from unavailable to downloading and from there to failed. The attempts
    // in between announce nothing, so the page does not flicker.
    EXPECT_EQ(changes.count(), 2);

    // Asked again, it starts afresh; this time the archive is there.
    const QByteArray archive = runtimeArchive();
    sharedService().on("GET", "/runtime/absent.tgz",
                       testsupport::ScriptedReply::text(200, archive, "application/gzip"));
    // The manifest now declares the real size and digest. The same installer object picks it up,
    // so the file is read again for a new run and not kept from the failed one.
    writeFile(runtime.root() + QStringLiteral("/runtime-manifest.json"),
              QJsonDocument(manifest({url("/runtime/absent.tgz")}, archive.size(), sha256(archive)).toJson())
                  .toJson());
    QSignalSpy installed(&installer, &WatcherRuntimeInstaller::installed);
    // Keeps the state at the moment of each signal; a QSignalSpy would merely count the signals,
    // since the signal itself does not hand the state over here.
    std::vector<WatcherRuntimeState> seen;
    QObject::connect(&installer, &WatcherRuntimeInstaller::stateChanged,
                     [&] { seen.push_back(installer.state()); });
    installer.ensureInstalled();
    EXPECT_EQ(installer.state(), WatcherRuntimeState::downloading(0));
    ASSERT_TRUE(testsupport::waitUntil([&] { return installed.count() == 1; }));
    EXPECT_EQ(installer.state().kind, WatcherRuntimeState::Kind::ready);
    // The page saw the download rise in steps of at least a hundredth, then the install, then ready.
    ASSERT_GE(seen.size(), 5U);
    // The last two entries are the install and then ready, so the entry before the last is checked
    // here and the loop below stops short of both.
    EXPECT_EQ(seen[seen.size() - 2].kind, WatcherRuntimeState::Kind::installing);
    // (The first report of an attempt and the final 1.0 always pass.)
    for (size_t i = 1; i + 2 < seen.size(); ++i) {
        // With 7 entries the loop covers 1 to 4: entry 0 is the first downloading(0), entry 5 the
        // install and entry 6 ready.
        ASSERT_EQ(seen[i].kind, WatcherRuntimeState::Kind::downloading);
        // A rise from 0.400 to 0.405 should therefore not have been announced, while one to 0.410
        // may be. The 1e-9 allows for rounding in the subtraction.
        if (i > 1 && seen[i].fraction < 1.0) {
            EXPECT_GE(seen[i].fraction - seen[i - 1].fraction, 0.01 - 1e-9);
        }
    }
    // The runtime was placed under the key in m_base, and the installer now names it as the one in
    // use.
    EXPECT_EQ(WatcherRuntimeInstaller::currentHeavyRoot(), m_base + QStringLiteral("/linux-x64-2"));
}

}  // namespace
