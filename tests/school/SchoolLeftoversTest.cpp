// What runs of the app that ended in the middle of a conversion, a save or an import left is
// removed at the next start; what a run still going (a second instance) is doing stays.
#include "common/FileRemoval.h"
#include "common/RunOwner.h"
#include "common/TemporaryFolder.h"
#include "school/LibreOffice.h"
#include "school/SchoolDocStore.h"

#include "SchoolTestSupport.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

#include <memory>

namespace {

// A run of the app in a process of its own that made work entries (helpers/RunOwnerProbe.cpp).
class OwnerRun {
public:
    OwnerRun(const QStringList& prefixes, const QStringList& fileFolders) {
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/run_owner_probe"),
                        prefixes + QStringList{QStringLiteral("--")} + fileFolders);
        EXPECT_TRUE(m_process.waitForStarted());
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.endsWith("ready\n") || m_process.state() == QProcess::NotRunning;
            },
            120000));
        const QList<QByteArray> lines = m_output.split('\n');
        EXPECT_EQ(lines.size(), 1 + prefixes.size() + fileFolders.size() + 2) << m_output.toStdString();
        tag = QString::fromUtf8(lines.value(0));
        for (qsizetype i = 1; i < lines.size() - 2; ++i) EXPECT_FALSE(lines[i].isEmpty()) << "nothing made";
    }
    ~OwnerRun() { kill(); }
    OwnerRun(const OwnerRun&) = delete;
    OwnerRun& operator=(const OwnerRun&) = delete;

    // As a forced quit or a crash: nothing of the run cleans up.
    void kill() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished();
    }

    QString tag;

private:
    QProcess m_process;
    QByteArray m_output;
};

// A run of the app making one change to the store in a process of its own
// (helpers/SchoolStoreRun.cpp), with the renames' stand-in (helpers/RenameShim.cpp) preloaded and
// set by `shim`; `cacheHome`, when given, is its cache folder in place of the tests' own.
class StoreRun {
public:
    StoreRun(const QStringList& arguments, const QList<std::pair<QString, QString>>& shim,
             const QString& cacheHome = {}) {
        const QString folder = QCoreApplication::applicationDirPath();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), folder + QStringLiteral("/rename_shim.so"));
        // Where the sanitizer's runtime is a library of its own, the preloaded one comes first.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           sanitizer + (sanitizer.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        for (const auto& [name, value] : shim) environment.insert(name, value);
        if (!cacheHome.isEmpty()) environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(folder + QStringLiteral("/school_store_run"), arguments);
        EXPECT_TRUE(m_process.waitForStarted());
    }
    ~StoreRun() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished();
    }
    StoreRun(const StoreRun&) = delete;
    StoreRun& operator=(const StoreRun&) = delete;

    // Waits until the run holds before its rename; the name of what it renames.
    QString waitHeld() {
        const bool held = testsupport::waitUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            120000);
        EXPECT_TRUE(held);
        const QByteArray line = m_output.left(m_output.indexOf('\n'));
        EXPECT_TRUE(line.startsWith("held ")) << m_output.toStdString();
        return QString::fromUtf8(line.mid(5));
    }
    void letGo() { m_process.write("\n"); }
    // Waits until the run has ended; the last line it printed.
    QString outcome() {
        EXPECT_TRUE(m_process.waitForFinished(120000));
        m_output += m_process.readAllStandardOutput();
        const QList<QByteArray> lines = m_output.trimmed().split('\n');
        return QString::fromUtf8(lines.last());
    }
    // Waits until the run has ended; whether it was killed.
    bool killed() {
        EXPECT_TRUE(m_process.waitForFinished(120000));
        return m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Every entry under `folder`, as paths relative to it.
QStringList everythingUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(it.next().mid(folder.size() + 1));
    found.sort();
    return found;
}

// Every entry under the folders whose name holds `text`.
QStringList entriesNaming(const QStringList& folders, const QString& text) {
    QStringList found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().contains(text)) found.append(path);
        }
    }
    found.sort();
    return found;
}

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The test binary's other tests share the home: nothing made here stays.
class SchoolLeftovers : public ::testing::Test {
protected:
    void TearDown() override {
        QDir(SchoolDocStore::root()).removeRecursively();
        for (const QString& entry : QDir(common::TemporaryFolder::path())
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry.startsWith(QLatin1String("orvanta-")) || entry.startsWith(QLatin1String("download-")))
                common::removeEntry(common::TemporaryFolder::path() + u'/' + entry);
        }
    }
};

TEST_F(SchoolLeftovers, WhatEndedRunsLeftGoesAtStartAndWhatRunningOnesDoStays) {
    const QString temporary = common::TemporaryFolder::path();
    const QString store = SchoolDocStore::root();
    const QString drafts = SchoolDocStore::draftsFolder();
    const QString originals = SchoolDocStore::originalsFolder();
    const QString keyFolder = originals + QStringLiteral("/essay");
    // The key's own files, which nothing may touch.
    const QStringList keyFiles{drafts + QStringLiteral("/essay.docx"), drafts + QStringLiteral("/essay.json"),
                               keyFolder + QStringLiteral("/essay.pdf")};
    for (const QString& file : keyFiles) schooltest::writeFile(file, "kept");

    const QStringList prefixes{QStringLiteral("orvanta-lo-profile"), QStringLiteral("orvanta-lo-input"),
                               QStringLiteral("orvanta-open"), QStringLiteral("orvanta-draft")};
    OwnerRun ended(prefixes, {store, drafts, keyFolder});
    OwnerRun running(prefixes, {store, drafts, keyFolder});
    ended.kill();
    ASSERT_FALSE(ended.tag.isEmpty());
    ASSERT_FALSE(running.tag.isEmpty());
    // An import's staging folder and a key's folder on its way out, as each run names them.
    for (const QString& tag : {ended.tag, running.tag}) {
        ASSERT_TRUE(QDir().mkpath(originals + QStringLiteral("/.essay.import-") + tag + u'-' + upperUuid() +
                                  QStringLiteral("/inner")));
        ASSERT_TRUE(QDir().mkpath(originals + QStringLiteral("/.essay.replaced-") + tag + u'-' +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    // Made before names carried their run: leftovers too.
    const QStringList untagged{temporary + QStringLiteral("/orvanta-lo-profile-") + upperUuid(),
                               temporary + QStringLiteral("/orvanta-open-") + upperUuid(),
                               originals + QStringLiteral("/.essay.import-") + upperUuid()};
    for (const QString& folder : untagged) ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/user")));
    schooltest::writeFile(drafts + QStringLiteral("/.new-0123456789abcdef"), "half");
    // Neither the converter's nor the store's, and this run's own.
    const std::optional<QString> unrelated =
        common::TemporaryFolder::createFolder(QStringLiteral("download"));
    const std::optional<QString> mine =
        common::TemporaryFolder::createOwnedFolder(QStringLiteral("orvanta-open"));
    ASSERT_TRUE(unrelated && mine);

    const QStringList searched{temporary, store};
    const QStringList endedBefore = entriesNaming(searched, ended.tag);
    const QStringList runningBefore = entriesNaming(searched, running.tag);
    // Four folders, three half-written files, two staging folders and the run's lock.
    ASSERT_GE(endedBefore.size(), 10) << endedBefore.join(u'\n').toStdString();
    ASSERT_GE(runningBefore.size(), 10) << runningBefore.join(u'\n').toStdString();

    LibreOffice::removeLeftovers();
    SchoolDocStore::removeLeftovers();

    EXPECT_EQ(entriesNaming(searched, ended.tag).join(u'\n').toStdString(), "");
    EXPECT_EQ(entriesNaming(searched, running.tag).join(u'\n').toStdString(),
              runningBefore.join(u'\n').toStdString());
    for (const QString& folder : untagged) EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(drafts + QStringLiteral("/.new-0123456789abcdef")));
    for (const QString& kept : keyFiles + QStringList{*unrelated, *mine})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // Once the other run has ended too, the next start removes its entries as well.
    running.kill();
    LibreOffice::removeLeftovers();
    SchoolDocStore::removeLeftovers();
    EXPECT_EQ(entriesNaming(searched, running.tag).join(u'\n').toStdString(), "");
}

// Where the file system cannot exchange two folders, an import replaces the key's folder in two
// renames. However its run ends on the way, the next start leaves the key an original to open:
// the old one, or the new one once that was staged whole, and nothing beside it.
TEST_F(SchoolLeftovers, AnImportEndedOnItsWayLeavesTheKeyAnOriginalToOpen) {
    const QString originals = SchoolDocStore::originalsFolder();
    const struct {
        const char* label;
        const char* kill;   // the shim's variable
        const char* where;  // the start of the renamed entry's name
        bool exchange;
        bool stagedCopyLost;  // since the kill
        const char* opens;
    } cases[] = {
        {"killed before the old folder steps aside", "ORVANTA_SHIM_KILL", "essay", false, false,
         "the old original"},
        {"killed between the two renames", "ORVANTA_SHIM_KILL", ".essay.import-", false, false,
         "the new original"},
        {"killed between the two renames, the staged copy lost since", "ORVANTA_SHIM_KILL", ".essay.import-",
         false, true, "the old original"},
        {"killed after the new folder took its place", "ORVANTA_SHIM_KILL_AFTER", ".essay.import-", false,
         false, "the new original"},
        {"killed after the two folders were exchanged", "ORVANTA_SHIM_KILL_AFTER", ".essay.import-", true,
         false, "the new original"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(SchoolDocStore::root()).removeRecursively();
        SchoolDocStore::writeOriginal(QStringLiteral("essay"), QStringLiteral("old.txt"), "the old original");
        QList<std::pair<QString, QString>> shim{{QString::fromLatin1(c.kill), QString::fromLatin1(c.where)}};
        if (!c.exchange) shim.append({QStringLiteral("ORVANTA_SHIM_NO_EXCHANGE"), QStringLiteral("1")});
        StoreRun run({QStringLiteral("import"), QStringLiteral("essay"), QStringLiteral("new.txt"),
                      QStringLiteral("the new original")},
                     shim);
        ASSERT_TRUE(run.killed());
        if (c.stagedCopyLost) {
            const QStringList staged =
                QDir(originals).entryList({QStringLiteral(".essay.import-*")}, QDir::Dirs | QDir::Hidden);
            ASSERT_EQ(staged.size(), 1);
            common::removeEntry(originals + u'/' + staged.first());
        }

        SchoolDocStore::removeLeftovers();

        const SchoolDocStore::OpenPlan plan = SchoolDocStore::planOpen(QStringLiteral("essay"), std::nullopt);
        ASSERT_TRUE(plan.original.has_value()) << everythingUnder(originals).join(u' ').toStdString();
        EXPECT_EQ(schooltest::readFile(*plan.original), QByteArray(c.opens));
        EXPECT_EQ(QDir(originals).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("essay")});
    }
}

// A second instance with a cache folder of its own starts while a run of the app saves or
// imports: every file of the change survives its start, and the change completes.
TEST_F(SchoolLeftovers, ASecondInstanceWithAnotherCacheFolderLeavesARunningChangeAlone) {
    const QString otherCache = QDir::homePath() + QStringLiteral("/other-cache");
    const struct {
        const char* label;
        QStringList change;
        const char* where;
        bool exchange;
        const char* outcome;
        const char* file;
        QByteArray content;
    } cases[] = {
        {"a save before its draft takes its place",
         {QStringLiteral("save"), QStringLiteral("essay"), QStringLiteral("the new draft")},
         "drafts/.new-",
         true,
         R"({"fileName":"essay.doc","ok":true)",
         "drafts/essay.doc",
         "the new draft"},
        {"an import between its two renames",
         {QStringLiteral("import"), QStringLiteral("essay"), QStringLiteral("new.txt"),
          QStringLiteral("the new original")},
         ".essay.import-",
         false,
         "imported",
         "originals/essay/new.txt",
         "the new original"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(SchoolDocStore::root()).removeRecursively();
        QDir(otherCache).removeRecursively();
        SchoolDocStore::writeOriginal(QStringLiteral("essay"), QStringLiteral("old.txt"), "the old original");
        QList<std::pair<QString, QString>> shim{
            {QStringLiteral("ORVANTA_SHIM_HOLD"), QString::fromLatin1(c.where)}};
        if (!c.exchange) shim.append({QStringLiteral("ORVANTA_SHIM_NO_EXCHANGE"), QStringLiteral("1")});
        StoreRun run(c.change, shim, otherCache);
        const QString held = run.waitHeld();
        ASSERT_FALSE(held.isEmpty());
        const QStringList during = everythingUnder(SchoolDocStore::root());
        ASSERT_TRUE(std::any_of(during.begin(), during.end(), [&](const QString& path) {
            return path.endsWith(u'/' + held);
        })) << during.join(u' ').toStdString();

        LibreOffice::removeLeftovers();
        SchoolDocStore::removeLeftovers();

        EXPECT_EQ(everythingUnder(SchoolDocStore::root()).join(u'\n').toStdString(),
                  during.join(u'\n').toStdString());
        run.letGo();
        EXPECT_TRUE(run.outcome().startsWith(QLatin1String(c.outcome)));
        EXPECT_TRUE(
            schooltest::readFile(SchoolDocStore::root() + u'/' + QLatin1String(c.file)).contains(c.content));
    }
    QDir(otherCache).removeRecursively();
}

// A lock whose file was removed (by a cleaner, say) guards nothing: the run takes it again
// before its next change.
TEST_F(SchoolLeftovers, ARunTakesItsLockAgainOnceItsFileWasRemoved) {
    const QString locks = QDir::homePath() + QStringLiteral("/locks");
    ASSERT_TRUE(QDir().mkpath(locks));
    const QString tag = common::RunOwner::tag();
    const QString lock = locks + u'/' + tag + QStringLiteral(".lock");
    ASSERT_TRUE(common::RunOwner::holdLockIn(locks));
    EXPECT_FALSE(common::RunOwner::hasEnded(tag, locks));
    ASSERT_TRUE(QFile::remove(lock));
    EXPECT_TRUE(common::RunOwner::hasEnded(tag, locks));
    ASSERT_TRUE(common::RunOwner::holdLockIn(locks));
    EXPECT_FALSE(common::RunOwner::hasEnded(tag, locks));
    // Another run's sweep leaves it.
    common::RunOwner::forgetEndedRuns(locks);
    EXPECT_TRUE(QFileInfo::exists(lock));
    QDir(locks).removeRecursively();
}

// A FIFO in a lock's place holds no judgement of whether its run has ended (nobody holds it).
TEST(RunLocks, AFifoInALocksPlaceIsJudgedWithoutWaiting) {
    QTemporaryDir locks;
    ASSERT_TRUE(locks.isValid());
    const QString tag = QStringLiteral("0123456789abcdef");
    ASSERT_EQ(::mkfifo(QFile::encodeName(locks.filePath(tag + QStringLiteral(".lock"))).constData(), 0600), 0);
    EXPECT_TRUE(common::RunOwner::hasEnded(tag, locks.path()));
}

}  // namespace
