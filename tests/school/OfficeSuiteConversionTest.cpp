// Conversions with the system's real office suite (scripts/setup installs it). Each run starts
// the suite afresh and takes several seconds, so these run in a CTest entry of their own.
#include "school/LibreOffice.h"

#include "platform/ChildProcess.h"

#include "OfficeTestSupport.h"
#include "PoolGate.h"
#include "Processes.h"
#include "SchoolTestSupport.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int conversionWaitMs = 600000;

const QByteArray essay =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Essay</title></head><body>"
    "<h1>Orvanta essay</h1>"
    "<p>Rivers &amp; <b>deltas</b> shape the coast.</p>"
    "<p onclick=\"alert(1)\">Second paragraph<script>alert(2)</script></p>"
    "</body></html>";

QString writeInput(const QString& path, const QByteArray& content) {
    schooltest::writeFile(path, content);
    return path;
}

// Tasks that run at the same time, each timed from the common start to its own end.
class Together {
public:
    void add(QCoro::Task<QString> task) {
        auto outcome = std::make_shared<testsupport::detail::Outcome<QString>>();
        m_outcomes.push_back(outcome);
        m_runs.push_back(
            timed(std::move(task), outcome, m_clock, m_elapsed.emplace_back(std::make_shared<qint64>(0))));
    }
    // The results in the order added; a failure is rethrown.
    std::vector<QString> results() {
        EXPECT_TRUE(testsupport::waitUntil([&] { return finished(); }, conversionWaitMs));
        std::vector<QString> all;
        for (const auto& outcome : m_outcomes) {
            if (outcome->error) std::rethrow_exception(outcome->error);
            all.push_back(outcome->result.value_or(QString()));
        }
        return all;
    }
    [[nodiscard]] qint64 elapsedMs(std::size_t index) const { return *m_elapsed[index]; }
    [[nodiscard]] bool finished() const {
        return std::all_of(m_outcomes.begin(), m_outcomes.end(), [](const auto& o) { return o->finished; });
    }

private:
    static QCoro::Task<void> timed(QCoro::Task<QString> task,
                                   std::shared_ptr<testsupport::detail::Outcome<QString>> outcome,
                                   std::shared_ptr<QElapsedTimer> clock, std::shared_ptr<qint64> elapsed) {
        co_await testsupport::detail::runToEnd(std::move(task), outcome);
        *elapsed = clock->elapsed();
    }

    std::shared_ptr<QElapsedTimer> m_clock = [] {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        return clock;
    }();
    std::vector<std::shared_ptr<testsupport::detail::Outcome<QString>>> m_outcomes;
    std::vector<std::shared_ptr<qint64>> m_elapsed;
    std::vector<QCoro::Task<void>> m_runs;
};

// A small Word file that unpacks to `megabytes` of paragraphs.
QString makeZipBomb(const QString& dir, int megabytes) {
    const QString parts = dir + QStringLiteral("/bomb.parts");
    schooltest::writeFile(
        parts + QStringLiteral("/[Content_Types].xml"),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
    schooltest::writeFile(
        parts + QStringLiteral("/_rels/.rels"),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    QDir().mkpath(parts + QStringLiteral("/word"));
    QFile body(parts + QStringLiteral("/word/document.xml"));
    EXPECT_TRUE(body.open(QIODevice::WriteOnly));
    body.write(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)");
    const QByteArray paragraphs =
        QByteArray("<w:p><w:r><w:t>All work and no play makes a dull essay.</w:t></w:r></w:p>").repeated(16384);
    for (qint64 written = 0; written < qint64(megabytes) << 20; written += paragraphs.size()) body.write(paragraphs);
    body.write("</w:body></w:document>");
    body.close();
    const QString docx = dir + QStringLiteral("/bomb.docx");
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"),
                                            docx, QStringLiteral("-C"), parts, QStringLiteral("[Content_Types].xml"),
                                            QStringLiteral("_rels"), QStringLiteral("word")});
    EXPECT_TRUE(bsdtar.waitForFinished(120000));
    EXPECT_EQ(bsdtar.exitCode(), 0);
    QDir(parts).removeRecursively();
    return docx;
}

void makePdf(const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QTextDocument document;
    document.setHtml(QStringLiteral("<h1>Worksheet</h1><p>Photosynthesis turns light into sugar.</p>"));
    document.print(&writer);
}

}  // namespace

class OfficeSuite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LibreOffice::soffice()) FAIL() << "No office suite: run scripts/setup.";
    }
    void TearDown() override {
        EXPECT_EQ(officetest::leftoverFolders(), QStringList());
        // Every suite process of this run named the private profile in the test home.
        EXPECT_EQ(officetest::processesMentioning(QDir::homePath()), QList<qint64>());
    }

    officetest::LogOnFailure m_log;
};

TEST_F(OfficeSuite, DraftsBecomeWordAndOpenDocumentFilesThatOpenAsCleanHtml) {
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/docs XXXXXX"));
    const QString html = writeInput(dir.filePath(QStringLiteral("essay.final.html")), essay);
    const QString filter = QStringLiteral("HTML (StarWriter)");

    // Two at once: each has its own profile, so neither waits for the other's lock.
    Together drafts;
    drafts.add(LibreOffice::convert(html, QStringLiteral("docx:MS Word 2007 XML"), dir.path(), filter));
    drafts.add(LibreOffice::convert(html, QStringLiteral("odt"), dir.path(), filter));
    const std::vector<QString> written = drafts.results();
    EXPECT_EQ(written[0], dir.filePath(QStringLiteral("essay.final.docx")));
    EXPECT_EQ(written[1], dir.filePath(QStringLiteral("essay.final.odt")));
    std::cout << "html -> docx " << drafts.elapsedMs(0) << " ms, html -> odt " << drafts.elapsedMs(1)
              << " ms (together)\n";

    const QString pdf = dir.filePath(QStringLiteral("Scan.PDF"));
    makePdf(pdf);
    const QString text = writeInput(dir.filePath(QStringLiteral("Notes.TXT")), "Line one\r\nLine two");
    Together opened;
    for (const QString& input : {written[0], written[1], pdf, text}) opened.add(LibreOffice::toHTML(input));
    const std::vector<QString> pages = opened.results();
    std::cout << "docx -> html " << opened.elapsedMs(0) << " ms, odt -> html " << opened.elapsedMs(1)
              << " ms, pdf -> html " << opened.elapsedMs(2) << " ms (together)\n";

    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Orvanta essay"))) << pages[i].toStdString();
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Rivers &amp; "))) << pages[i].toStdString();
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Second paragraph"))) << pages[i].toStdString();
        // The bold word keeps its weight although the suite writes it as a class of its style sheet.
        EXPECT_TRUE(pages[i].contains(QStringLiteral("font-weight: bold"))) << pages[i].toStdString();
        EXPECT_FALSE(pages[i].contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        EXPECT_FALSE(pages[i].contains(QStringLiteral("onclick"), Qt::CaseInsensitive));
        EXPECT_FALSE(pages[i].contains(QStringLiteral("<style"), Qt::CaseInsensitive));
        EXPECT_FALSE(pages[i].contains(QStringLiteral("<body"), Qt::CaseInsensitive));
    }
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Photosynthesis"))) << pages[2].toStdString();
    EXPECT_EQ(pages[3], QStringLiteral("<p>Line one</p><p>Line two</p>"));
}

// Sets an environment variable for its lifetime; unset again when it had no value.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() {
        if (m_had) {
            qputenv(m_name, m_previous);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_previous;
};

// The suite expands "$" in its profile's URL as a macro and splits it at ";": a cache folder with
// either put the profile outside the app's folders, or failed every conversion.
TEST_F(OfficeSuite, ADraftConvertsWithItsProfileUnderAFolderNamedWithDollarsAndSemicolons) {
    QTemporaryDir cache(QDir::homePath() + QStringLiteral("/cache $HOME;x XXXXXX"));
    ASSERT_TRUE(cache.isValid());
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/docs XXXXXX"));
    const QString html = writeInput(dir.filePath(QStringLiteral("essay.html")), essay);
    const auto homeEntries = [] {
        const QStringList entries = QDir::home().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        return QSet<QString>(entries.begin(), entries.end());
    };
    const QSet<QString> home = homeEntries();
    {
        const ScopedVariable variable("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        const QString written = testsupport::await(
            LibreOffice::convert(html, QStringLiteral("odt"), dir.path(), QStringLiteral("HTML (StarWriter)")),
            conversionWaitMs);
        EXPECT_EQ(written, dir.filePath(QStringLiteral("essay.odt")));
        EXPECT_GT(QFileInfo(written).size(), 0);
        EXPECT_EQ(officetest::leftoverFolders(), QStringList()) << "the profile went with the run";
    }
    EXPECT_EQ(homeEntries() - home, QSet<QString>()) << "nothing of the run lies outside the app's folders";
}

// Without a UTF-8 locale the suite cannot name a path outside ASCII and never converts: it gets
// one, and the log says so.
TEST_F(OfficeSuite, ADraftConvertsUnderAFolderOutsideAsciiWithoutAUtf8Locale) {
    QTemporaryDir cache(QDir::homePath() + QStringLiteral("/\u00e9 \u5b66\u751f XXXXXX"));
    ASSERT_TRUE(cache.isValid());
    const QString html = writeInput(cache.filePath(QStringLiteral("\u00e9ssai.html")), essay);
    const ScopedVariable all("LC_ALL", "C");
    const ScopedVariable variable("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const ScopedVariable home("HOME", QFile::encodeName(cache.path()));
    const QString written = testsupport::await(
        LibreOffice::convert(html, QStringLiteral("odt"), cache.path(), QStringLiteral("HTML (StarWriter)")),
        conversionWaitMs);
    EXPECT_EQ(written, cache.filePath(QStringLiteral("\u00e9ssai.odt")));
    EXPECT_GT(QFileInfo(written).size(), 0);
    EXPECT_TRUE(testsupport::LogRecorder::text().contains(QStringLiteral("no UTF-8 locale is set")))
        << testsupport::LogRecorder::text().toStdString();
    EXPECT_EQ(officetest::leftoverFolders(), QStringList());
}

// Each type is imported with its own filter: bytes that are no such file fail the conversion
// instead of being read as text.
TEST_F(OfficeSuite, BytesThatAreNoDocumentOfTheirTypeFailTheConversion) {
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/docs XXXXXX"));
    QByteArray bytes;
    std::uint32_t state = 2463534242u;
    while (bytes.size() < 4096) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes += char('A' + state % 58);
    }
    for (const char* name : {"garbage.docx", "garbage.odt", "garbage.doc"}) {
        SCOPED_TRACE(name);
        const QString input = writeInput(dir.filePath(QString::fromLatin1(name)), bytes);
        EXPECT_EQ(officetest::failureOf(LibreOffice::toHTML(input), conversionWaitMs),
                  SchoolDocError::Kind::conversionFailed);
    }
    // Word saves RTF under its old name too: the suite still reads it as what it is.
    const QString rtf = writeInput(dir.filePath(QStringLiteral("lab.doc")), "{\\rtf1\\ansi Titration results\\par}");
    const QString page = testsupport::await(LibreOffice::toHTML(rtf), conversionWaitMs);
    EXPECT_TRUE(page.contains(QStringLiteral("Titration results"))) << page.toStdString();
}

namespace {

enum class Input { given, stalled };

// The real suite behind a launcher that first notes each run's profile (its first argument) in
// the folder's "profiles" (officetest::recordedProfiles). Stalled, the suite is handed a pipe that
// nobody writes in place of its input: opening it never returns, so the run outlasts any time-out
// however quick the machine is. The launcher's path.
QString writeLauncher(const QTemporaryDir& dir, Input input) {
    const std::optional<QString> suite = LibreOffice::soffice();
    EXPECT_TRUE(suite);
    QString run = QStringLiteral("exec '%1' \"$@\"").arg(suite.value_or(QString()));
    if (input == Input::stalled) {
        const QString stalled = dir.filePath(QStringLiteral("stalled.html"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(stalled).constData(), 0600), 0);
        run = QStringLiteral("exec '%1' \"${@:1:$#-1}\" '%2'").arg(suite.value_or(QString()), stalled);
    }
    const QString launcher = dir.filePath(QStringLiteral("soffice"));
    schooltest::writeFile(launcher,
                          QStringLiteral("#!/bin/bash\nprintf '%s\\n' \"$1\" >> '%1'\n%2\n")
                              .arg(dir.filePath(QStringLiteral("profiles")), run)
                              .toUtf8(),
                          QFile::ReadOwner | QFile::ExeOwner);
    return launcher;
}

QString writeStalledSuite(const QTemporaryDir& dir) {
    return writeLauncher(dir, Input::stalled);
}

// Whether the suite's own program runs for a profile in the test home (its start takes however
// long the machine needs) and, with `waiting`, sleeps in the kernel there: "wait_for_partner" is
// the open of a pipe nobody writes, which the program reaches only once it is past its first
// start (on a fresh profile it restarts itself once, through its launcher).
bool suiteProgramRuns(const QByteArray& waiting = {}) {
    for (const qint64 pid : officetest::processesMentioning(QDir::homePath())) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "soffice.bin") continue;
        QFile where(QStringLiteral("/proc/%1/wchan").arg(pid));
        if (waiting.isEmpty() || (where.open(QIODevice::ReadOnly) && where.readAll().trimmed() == waiting))
            return true;
    }
    return false;
}

}  // namespace

TEST_F(OfficeSuite, ARunPastItsTimeOutIsStoppedWithAllItsProcesses) {
    QTemporaryDir dir;
    const QString html = writeInput(dir.filePath(QStringLiteral("essay.html")), essay);
    const QString launcher = writeStalledSuite(dir);

    // The time-out must find the suite's own program running, whose start takes however long the
    // machine needs: a run stopped before it started is tried again with twice the time.
    bool sawProgram = false;
    for (std::chrono::milliseconds timeout = 2000ms; !sawProgram && timeout <= 64000ms; timeout *= 2) {
        SCOPED_TRACE(timeout.count());
        LibreOffice::Settings settings;
        settings.executables = QStringList{launcher};
        settings.timeout = timeout;
        settings.killGrace = 1000ms;
        const LibreOffice::ScopedSettings scoped(settings);

        Together run;
        run.add(LibreOffice::convert(html, QStringLiteral("docx:MS Word 2007 XML"), dir.path(),
                                     QStringLiteral("HTML (StarWriter)")));
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                sawProgram = sawProgram || suiteProgramRuns();
                return sawProgram || run.finished();
            },
            conversionWaitMs));

        try {
            run.results();
            ADD_FAILURE() << "the run ended in time";
        } catch (const SchoolDocError& error) {
            EXPECT_EQ(error.kind(), SchoolDocError::Kind::conversionFailed);
        }
        // Every process of the run is gone once the call has ended, the suite's program included,
        // and so is its socket.
        EXPECT_EQ(officetest::processesMentioning(QDir::homePath()), QList<qint64>());
        const QStringList left =
            officetest::socketsLeftBy(officetest::recordedProfiles(dir.filePath(QStringLiteral("profiles"))));
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
    EXPECT_TRUE(sawProgram);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("essay.docx"))));
}

namespace {

QString conversionOwner() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/conversion_owner");
}

}  // namespace

// The app is killed while the suite works on a draft that never ends. Nothing of the run
// outlives it: the kernel ends every process of the run with the app. Where the system refuses
// namespaces, every process of the run carries limits of data size and processor time instead.
// The suite's single-instance socket, which it makes in the system's temporary folder, goes with
// the run's folders at the next start, wherever its cache folder is.
TEST_F(OfficeSuite, ARunEndsWithTheAppKilledOrElseCarriesLimits) {
    struct Case {
        const char* name;
        const char* namespaces;  // what the owner is allowed
        bool ends;               // the run ends with the owner; else it is bounded
        const char* cache;       // the owner's cache folder in the home, when not the tests' own
    };
    const Case cases[] = {{"with namespaces", "namespaces", true, nullptr},
                          {"namespaces refused", "refuse-namespaces", false, nullptr},
                          {"a cache folder of unusual characters", "namespaces", true, "cache \u00e9~+%#[]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString html = writeInput(dir.filePath(QStringLiteral("essay.html")), essay);
        const QString cache = c.cache ? QDir::home().filePath(QString::fromUtf8(c.cache))
                                      : qEnvironmentVariable("XDG_CACHE_HOME");
        QProcess owner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        owner.setProcessEnvironment(environment);
        owner.start(conversionOwner(),
                    {QString::fromLatin1(c.namespaces), writeStalledSuite(dir), html, dir.path()});
        ASSERT_TRUE(owner.waitForStarted());
        const auto waits = [] { return suiteProgramRuns("wait_for_partner"); };
        EXPECT_TRUE(testsupport::waitUntil([&] { return waits() || owner.state() == QProcess::NotRunning; },
                                           conversionWaitMs))
            << owner.readAll().toStdString();
        const QList<qint64> run = officetest::processesMentioning(QDir::homePath());
        ASSERT_TRUE(waits()) << owner.readAll().toStdString();
        // The suite holds its socket where the app looks for it.
        const QStringList profiles = officetest::recordedProfiles(dir.filePath(QStringLiteral("profiles")));
        ASSERT_FALSE(profiles.isEmpty());
        const QStringList sockets = officetest::socketsLeftBy(profiles);
        const QStringList held = officetest::heldSockets(run);
        ASSERT_EQ(sockets.size(), 1) << held.join(u' ').toStdString();
        EXPECT_TRUE(held.contains(sockets.first())) << held.join(u' ').toStdString();
        if (!c.ends) {
            for (const qint64 pid : run) {
                SCOPED_TRACE(pid);
                EXPECT_EQ(testsupport::limitOf(pid, "Max data size"), "1073741824 1073741824");
                EXPECT_EQ(testsupport::limitOf(pid, "Max cpu time"), "180 180");
            }
        }
        owner.kill();
        ASSERT_TRUE(owner.waitForFinished());
        if (c.ends) {
            EXPECT_TRUE(testsupport::waitUntil(
                [] { return officetest::processesMentioning(QDir::homePath()).isEmpty(); }, 120000));
        }
        // Nothing of the test stays behind; the next start removes what the run left on disk.
        for (const qint64 pid : officetest::processesMentioning(QDir::homePath())) ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(testsupport::waitUntil(
            [] { return officetest::processesMentioning(QDir::homePath()).isEmpty(); }, 120000));
        EXPECT_FALSE(officetest::socketsLeftBy(profiles).isEmpty()) << "a killed suite leaves its socket";
        {
            const QByteArray tests = qgetenv("XDG_CACHE_HOME");
            qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
            LibreOffice::removeLeftovers();
            qputenv("XDG_CACHE_HOME", tests);
        }
        const QStringList left = officetest::socketsLeftBy(profiles);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
}

// Under those limits a draft still converts.
TEST_F(OfficeSuite, ADraftConvertsWhereNamespacesAreRefused) {
    QTemporaryDir dir;
    const QString html = writeInput(dir.filePath(QStringLiteral("essay.html")), essay);
    QProcess owner;
    owner.start(conversionOwner(),
                {QStringLiteral("refuse-namespaces"), LibreOffice::soffice().value_or(QString()), html, dir.path()});
    ASSERT_TRUE(owner.waitForStarted());
    ASSERT_TRUE(owner.waitForFinished(conversionWaitMs));
    const QByteArray said = owner.readAllStandardOutput();
    EXPECT_EQ(owner.exitCode(), 0) << said.toStdString();
    EXPECT_EQ(said.trimmed(), "converted " + QFile::encodeName(dir.filePath(QStringLiteral("essay.docx"))));
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("essay.docx"))).size(), 0);
}

namespace {

// A small Word file that unpacks past a 384 MiB limit: its run is killed near the limit and
// the conversion fails.
void expectTheZipBombToFailAtTheMemoryLimit() {
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/bomb-XXXXXX"));
    const QString bomb = makeZipBomb(dir.path(), 160);
    ASSERT_LT(QFileInfo(bomb).size(), 2 << 20) << "a small file";
    LibreOffice::Settings settings;
    settings.executables = QStringList{writeLauncher(dir, Input::given)};
    settings.memoryLimit = qint64(384) << 20;
    const LibreOffice::ScopedSettings scoped(settings);

    // The suite's processes together, as often as the wait looks; only ever an underestimate.
    const qint64 bound = settings.memoryLimit + (qint64(256) << 20);
    qint64 peak = 0;
    testsupport::Running<QString> opening(LibreOffice::toHTML(bomb));
    const bool ended = testsupport::waitUntil(
        [&] {
            peak = std::max(peak, platform::ChildProcess::residentBytes(
                                      officetest::processesMentioning(QDir::homePath())));
            return opening.isFinished() || peak > bound;
        },
        conversionWaitMs);
    EXPECT_LE(peak, bound) << "the suite grew to " << (peak >> 20) << " MiB";
    ASSERT_TRUE(ended);
    try {
        opening.result();
        ADD_FAILURE() << "the document was converted";
    } catch (const SchoolDocError& error) {
        EXPECT_EQ(error.kind(), SchoolDocError::Kind::conversionFailed);
    }
    // The killed suite's socket has gone with the run.
    const QStringList profiles = officetest::recordedProfiles(dir.filePath(QStringLiteral("profiles")));
    EXPECT_FALSE(profiles.isEmpty());
    const QStringList left = officetest::socketsLeftBy(profiles);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

}  // namespace

TEST_F(OfficeSuite, ADocumentThatUnpacksPastTheMemoryLimitFailsAtTheLimit) {
    expectTheZipBombToFailAtTheMemoryLimit();
}

// The memory limit is watched on a thread of its own, and the document's own work runs on the
// school documents' pool: with every thread of Qt's global pool held (slow work of other pages),
// the limit still holds.
TEST_F(OfficeSuite, TheMemoryLimitHoldsWhileEveryThreadOfTheGlobalPoolIsBusy) {
    const testsupport::PoolGate gate;
    expectTheZipBombToFailAtTheMemoryLimit();
}
