// The converter's own rules against stand-ins for the office suite: small shell scripts that
// record their command line, write (or do not write) a result, fail, or refuse to end.
#include "platform/ChildProcess.h"
#include "school/BlockingWork.h"
#include "school/LibreOffice.h"
#include "school/SchoolDocHandler.h"

#include "CaseName.h"
#include "OddFiles.h"
#include "OfficeTestSupport.h"
#include "SchoolTestSupport.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using officetest::failureOf;
using officetest::leftoverFolders;
using testsupport::waitUntil;
using Kind = SchoolDocError::Kind;

namespace {

QString writeFile(const QString& path, const QByteArray& content) {
    schooltest::writeFile(path, content);
    return path;
}

// A stand-in for `soffice`. `$out` is the output folder and `$stem` the input's name without
// its last extension; `@DIR@` is the script's own folder.
QString writeSuite(const QTemporaryDir& dir, const QByteArray& body) {
    QByteArray script =
        "#!/bin/sh\n"
        "prev=''; out=''; last=''\n"
        "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; last=\"$a\"; done\n"
        "name=$(basename \"$last\"); stem=\"${name%.*}\"\n";
    script += QByteArray(body).replace("@DIR@", dir.path().toUtf8());
    const QString path = writeFile(dir.filePath(QStringLiteral("soffice")), script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

LibreOffice::Settings suiteAt(const QString& executable) {
    LibreOffice::Settings settings;
    settings.executables = QStringList{executable};
    return settings;
}

const QByteArray hostileResult =
    "<html><head><style>.T1 { font-weight: bold }</style></head><body onload=\"steal()\">"
    "<p>Hi <span class=\"T1\">there</span><img src=\"x\" onerror=\"steal()\"><script>steal()</script></p>"
    "</body></html>";

}  // namespace

struct CommandLineCase {
    const char* name;
    const char* fileName;
    const char* expectedResult;  // the name the converter looks for in the work folder
    std::optional<QString> filter;
};

class OfficeConverterCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(OfficeConverterCommandLine, RunsTheSuiteWithAPrivateProfileAndReadsItsResult) {
    const CommandLineCase& row = GetParam();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("result.html")), hostileResult);
    const QString suite = writeSuite(dir,
                                     "printf '%s\\n' \"$@\" > '@DIR@/arguments'\n"
                                     "[ \"$stem.html\" = '" +
                                         QByteArray(row.expectedResult) +
                                         "' ] || exit 0\n"
                                         "cp '@DIR@/result.html' \"$out/$stem.html\"\n");
    const LibreOffice::ScopedSettings settings(suiteAt(suite));
    const QString input = writeFile(dir.filePath(QString::fromUtf8(row.fileName)), "document");

    const QString html = testsupport::await(LibreOffice::toHTML(input));

    EXPECT_EQ(html, QStringLiteral("<p>Hi <span style=\"font-weight: bold\">there</span></p>"));
    const QStringList arguments =
        QString::fromUtf8(schooltest::readFile(dir.filePath(QStringLiteral("arguments"))))
            .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(arguments.size(), 9);
    const QString profilePrefix = QStringLiteral("-env:UserInstallation=");
    ASSERT_TRUE(arguments[0].startsWith(profilePrefix));
    const QUrl profile(arguments[0].mid(profilePrefix.size()), QUrl::StrictMode);
    EXPECT_TRUE(profile.isLocalFile());
    EXPECT_TRUE(profile.path().endsWith(u'/'));
    EXPECT_TRUE(
        profile.toLocalFile().startsWith(common::TemporaryFolder::path() + QStringLiteral("/orvanta-lo-")));
    QStringList expected{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                         QStringLiteral("--nolockcheck")};
    if (row.filter) expected << QStringLiteral("--infilter=") + *row.filter;
    expected << QStringLiteral("--convert-to") << QStringLiteral("html:XHTML Writer File:UTF8")
             << QStringLiteral("--outdir");
    EXPECT_EQ(arguments.mid(1, expected.size()), expected);
    EXPECT_TRUE(
        arguments.value(expected.size() + 1).startsWith(common::TemporaryFolder::path() + "/orvanta-open-"));
    EXPECT_EQ(arguments.mid(expected.size() + 2), QStringList{input});
    // The profile and the work folder go with the call.
    EXPECT_FALSE(QFileInfo::exists(profile.toLocalFile()));
    EXPECT_EQ(leftoverFolders(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OfficeConverterCommandLine,
    ::testing::Values(CommandLineCase{"WordDocument", "essay.docx", "essay.html",
                                      QStringLiteral("MS Word 2007 XML")},
                      CommandLineCase{"OnlyTheLastExtensionIsReplaced", "essay.final.docx",
                                      "essay.final.html", QStringLiteral("MS Word 2007 XML")},
                      CommandLineCase{"OldWordDocument", "essay.DOC", "essay.html", QStringLiteral("MS Word 97")},
                      CommandLineCase{"UpperCasePdfIsImportedAsPdf", "Scan.PDF", "Scan.html",
                                      QStringLiteral("writer_pdf_import")},
                      CommandLineCase{"NoExtensionNoFilter", "handout", "handout.html", std::nullopt},
                      CommandLineCase{"BlanksStayInOneArgument", "my essay.odt", "my essay.html",
                                      QStringLiteral("writer8")}),
    testsupport::CaseName());

struct HandedCase {
    const char* name;
    const char* fileName;
    QByteArray content;
    bool copied;  // handed over as a stripped copy rather than the file itself
};

class OfficeConverterHtmlInputs : public ::testing::TestWithParam<HandedCase> {};

// The suite reads a file as HTML by its content, whatever its name: every such file is handed
// over as a copy without what the suite would fetch, and other files as they are.
TEST_P(OfficeConverterHtmlInputs, AreHandedToTheSuiteStrippedWhateverTheirName) {
    const HandedCase& row = GetParam();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("result.html")), hostileResult);
    const QString suite = writeSuite(dir,
                                     "printf '%s' \"$last\" > '@DIR@/handed-path'\n"
                                     "cp \"$last\" '@DIR@/handed'\n"
                                     "cp '@DIR@/result.html' \"$out/$stem.html\"\n");
    const LibreOffice::ScopedSettings settings(suiteAt(suite));
    const QString input = writeFile(dir.filePath(QString::fromUtf8(row.fileName)), row.content);

    testsupport::await(LibreOffice::toHTML(input));

    const QByteArray handed = schooltest::readFile(dir.filePath(QStringLiteral("handed")));
    const QString handedPath = QString::fromUtf8(schooltest::readFile(dir.filePath(QStringLiteral("handed-path"))));
    if (row.copied) {
        EXPECT_NE(handedPath, input);
        EXPECT_TRUE(handedPath.endsWith(u'/' + QString::fromUtf8(row.fileName))) << handedPath.toStdString();
        EXPECT_FALSE(handed.contains("fetch.test")) << handed.toStdString();
        EXPECT_TRUE(handed.contains("Linked content")) << handed.toStdString();
    } else {
        EXPECT_EQ(handedPath, input);
        EXPECT_EQ(handed, row.content);
    }
    EXPECT_EQ(leftoverFolders(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Files, OfficeConverterHtmlInputs,
    ::testing::Values(
        HandedCase{"HtmlAsWordDocument", "page.doc",
                   "<html><head><link rel=\"stylesheet\" href=\"http://fetch.test/s.css\"></head>"
                   "<body><p>Linked content</p><img src=\"http://fetch.test/i.png\"></body></html>",
                   true},
        HandedCase{"HtmlFragmentAsOpenDocument", "notes.odt",
                   "\n<p>Linked content<img src=http://fetch.test/i.png></p>", true},
        HandedCase{"HtmlWithoutExtension", "handout",
                   "<!doctype html><p>Linked content</p><img src=http://fetch.test/i.png>", true},
        HandedCase{"WordDocument", "essay.doc",
                   QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1<p>fetch.test</p>"), false},
        HandedCase{"RichText", "essay.rtf", "{\\rtf1\\ansi Linked <p>content</p>}", false}),
    testsupport::CaseName());

TEST(OfficeConverter, ConvertReturnsTheTargetsFileInTheOutputFolder) {
    QTemporaryDir dir;
    const QString suite = writeSuite(dir, "printf 'docx' > \"$out/$stem.docx\"\n");
    const LibreOffice::ScopedSettings settings(suiteAt(suite));
    const QString input = writeFile(dir.filePath(QStringLiteral("draft.html")), "<p>x</p>");
    QTemporaryDir out;

    const QString converted = testsupport::await(LibreOffice::convert(
        input, QStringLiteral("docx:MS Word 2007 XML"), out.path(), QStringLiteral("HTML (StarWriter)")));

    EXPECT_EQ(converted, out.filePath(QStringLiteral("draft.docx")));
    EXPECT_EQ(schooltest::readFile(converted), QByteArray("docx"));
    EXPECT_EQ(schooltest::readFile(input), QByteArray("<p>x</p>"));
}

TEST(OfficeConverter, WithoutASuiteConversionsAnswerUnavailable) {
    LibreOffice::Settings none;
    none.executables = QStringList{QStringLiteral("/nonexistent/soffice")};
    const LibreOffice::ScopedSettings settings(none);
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath(QStringLiteral("essay.docx")), "document");

    EXPECT_EQ(LibreOffice::soffice(), std::nullopt);
    EXPECT_EQ(failureOf(LibreOffice::toHTML(input)), Kind::converterUnavailable);
    EXPECT_EQ(failureOf(LibreOffice::convert(input, QStringLiteral("html"), dir.path())),
              Kind::converterUnavailable);
    EXPECT_EQ(leftoverFolders(), QStringList());
}

TEST(OfficeConverter, FindsTheSystemSuiteOnThePath) {
    QTemporaryDir dir;
    const QString suite = writeSuite(dir, "exit 0\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ':' + path);
    const std::optional<QString> found = LibreOffice::soffice();
    qputenv("PATH", path);
    EXPECT_EQ(found, suite);
}

struct FailureCase {
    const char* name;
    QByteArray script;
    Kind expected;
};

class OfficeConverterFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OfficeConverterFailure, FailsAndLeavesNoFoldersBehind) {
    const FailureCase& row = GetParam();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("result.html")), "<p>stale</p>");
    LibreOffice::Settings settings = suiteAt(writeSuite(dir, row.script));
    settings.timeout = 300ms;
    settings.killGrace = 200ms;
    const LibreOffice::ScopedSettings scoped(settings);
    const QString input = writeFile(dir.filePath(QStringLiteral("essay.docx")), "document");

    EXPECT_EQ(failureOf(LibreOffice::toHTML(input)), row.expected);
    EXPECT_EQ(leftoverFolders(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OfficeConverterFailure,
    ::testing::Values(
        FailureCase{"ExitZeroWithoutOutput", "exit 0\n", Kind::conversionFailed},
        FailureCase{"ExitZeroWithAnEmptyOutput", ": > \"$out/$stem.html\"; exit 0\n", Kind::conversionFailed},
        FailureCase{"NonZeroExitDespiteOutput", "cp '@DIR@/result.html' \"$out/$stem.html\"; exit 3\n",
                    Kind::conversionFailed},
        FailureCase{"KilledBySignal", "kill -9 $$\n", Kind::conversionFailed},
        // Past the parser's depth the rest would be lost: the document is refused, not cut off.
        FailureCase{"ResultNestedPastTheParsersDepth",
                    "{ printf '<html><body><p>top</p>'; i=0\n"
                    "  while [ $i -lt 300 ]; do printf '<div>'; i=$((i+1)); done; printf '<p>bottom</p>'\n"
                    "} > \"$out/$stem.html\"\n",
                    Kind::conversionFailed},
        // A suite that writes something and exits cleanly when told to stop has still run out of time.
        FailureCase{"TimeOutAnsweredWithSuccess",
                    "trap 'cp @DIR@/result.html \"$out/$stem.html\"; exit 0' TERM\nsleep 60 & wait\n",
                    Kind::conversionFailed}),
    testsupport::CaseName());

struct CostlyHtmlCase {
    const char* name;
    QByteArray markup;
    bool draft;  // saved (the stripper's copy for the suite) rather than opened (the sanitiser)
};

class OfficeConverterCostlyHtml : public ::testing::TestWithParam<CostlyHtmlCase> {};

// Behind these markups libxml2 reads one element's attributes, which the app's own count does not
// see, in time that grows with the square of their number: minutes for this megabyte, in the
// app's own process. Its reading is bounded: a draft is refused before the suite starts, a
// converted document is not shown, and neither holds a worker thread for long.
TEST_P(OfficeConverterCostlyHtml, IsRefusedAtTheReadersBound) {
    const CostlyHtmlCase& row = GetParam();
    QByteArray html = row.markup;
    for (int i = 0; html.size() < 1024 * 1024; ++i) html += " a" + QByteArray::number(i);
    html += ">x";
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("converted.html")), html);
    const QString suite = writeSuite(dir,
                                     ": > '@DIR@/started'\n"
                                     "cp '@DIR@/converted.html' \"$out/$stem.html\"\n"
                                     "printf 'docx' > \"$out/$stem.docx\"\n");
    LibreOffice::Settings settings = suiteAt(suite);
    settings.htmlReaders.processorSeconds = 1;
    settings.htmlReaders.processorSecondsPerMebibyte = 0;
    settings.htmlReaders.timeLimit = 30min;
    const LibreOffice::ScopedSettings scoped(settings);
    QTemporaryDir out;

    if (row.draft) {
        const QString draft = writeFile(dir.filePath(QStringLiteral("essay.html")), html);
        EXPECT_EQ(failureOf(LibreOffice::convert(draft, QStringLiteral("docx:MS Word 2007 XML"), out.path(),
                                                 QStringLiteral("HTML (StarWriter)"))),
                  Kind::conversionFailed);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("started"))));
    } else {
        const QString input = writeFile(dir.filePath(QStringLiteral("essay.docx")), "document");
        EXPECT_EQ(failureOf(LibreOffice::toHTML(input)), Kind::conversionFailed);
    }
    EXPECT_EQ(leftoverFolders(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, OfficeConverterCostlyHtml,
    ::testing::Values(CostlyHtmlCase{"DraftAfterAnEmptyComment", "<!--><script>--><q o", true},
                      CostlyHtmlCase{"ConvertedAfterADoctypeInATag", "<<!DOCTYPE></d<t b", false}),
    testsupport::CaseName());

// A reader that exits with 0 and writes an empty copy of a draft has failed whatever its status
// says: the suite never gets an empty document to convert in the draft's place.
TEST(OfficeConverter, AnEmptyCopyOfADraftFailsTheConversionBeforeTheSuiteStarts) {
    QTemporaryDir dir;
    const QString suite = writeSuite(dir,
                                     ": > '@DIR@/started'\n"
                                     "printf 'docx' > \"$out/$stem.docx\"\n");
    const QString reader = writeFile(dir.filePath(QStringLiteral("reader")), "#!/bin/sh\ncat >/dev/null\nexit 0\n");
    QFile::setPermissions(reader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    LibreOffice::Settings settings = suiteAt(suite);
    settings.htmlReaders.program = reader;
    const LibreOffice::ScopedSettings scoped(settings);
    const testsupport::LogRecorder log;
    QTemporaryDir out;
    const QString draft = writeFile(dir.filePath(QStringLiteral("essay.html")), "<p>Rivers and deltas</p>");

    EXPECT_EQ(failureOf(LibreOffice::convert(draft, QStringLiteral("docx:MS Word 2007 XML"), out.path(),
                                             QStringLiteral("HTML (StarWriter)"))),
              Kind::conversionFailed);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("started"))));
    EXPECT_TRUE(log.text().contains(QStringLiteral("it exited with 0 but wrote an empty copy")))
        << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QStringLiteral("Rivers"))) << log.text().toStdString();
    EXPECT_EQ(leftoverFolders(), QStringList());
}

// A document larger than any the store imports is neither read nor handed to the suite.
TEST(OfficeConverter, ADocumentPastTheImportLimitFailsBeforeTheSuiteStarts) {
    QTemporaryDir dir;
    const QString suite = writeSuite(dir, ": > '@DIR@/started'\nexit 1\n");
    const LibreOffice::ScopedSettings settings(suiteAt(suite));
    for (const char* name : {"essay.docx", "notes.txt"}) {
        const QString input = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(testsupport::makeSparse(input, LibreOffice::maximumInputBytes + 1, "PK\x03\x04")) << name;
        EXPECT_EQ(failureOf(LibreOffice::toHTML(input)), Kind::conversionFailed) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("started"))));
    EXPECT_EQ(leftoverFolders(), QStringList());
}

TEST(OfficeConverter, AnExecutableThatCannotStartFailsWithTheLaunchError) {
    QTemporaryDir dir;
    const QString suite = writeFile(dir.filePath(QStringLiteral("soffice")), "#!/nonexistent/interpreter\n");
    QFile::setPermissions(suite, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const LibreOffice::ScopedSettings settings(suiteAt(suite));
    const QString input = writeFile(dir.filePath(QStringLiteral("essay.docx")), "document");
    const testsupport::LogRecorder log;

    EXPECT_THROW(failureOf(LibreOffice::toHTML(input)), std::exception);
    EXPECT_EQ(leftoverFolders(), QStringList());
    EXPECT_TRUE(log.text().contains(QStringLiteral("could not start: ") + suite + QStringLiteral(" cannot start")))
        << "the log names the program: " << log.text().toStdString();
}

TEST(OfficeConverter, AtTheTimeOutTheWholeProcessGroupIsStoppedBeforeTheCallEnds) {
    QTemporaryDir dir;
    // Like Debian's launcher: a script that starts the real program; this helper even ignores
    // the terminate request, so only the kill after the grace period ends it.
    // The ids are the ones this system's /proc shows: the run may number its processes otherwise.
    const QString suite = writeSuite(dir,
                                     "read -r pid comm state parent group rest < /proc/self/stat\n"
                                     "echo $pid > '@DIR@/leader'; echo $group > '@DIR@/group'\n"
                                     "(trap '' TERM; read -r pid rest < /proc/self/stat\n"
                                     " echo $pid > '@DIR@/helper'; exec sleep 300) &\n"
                                     "until [ -s '@DIR@/helper' ]; do sleep 0.01; done\n"
                                     "sleep 300\n");
    LibreOffice::Settings settings = suiteAt(suite);
    settings.timeout = 500ms;
    settings.killGrace = 300ms;
    const LibreOffice::ScopedSettings scoped(settings);
    const QString input = writeFile(dir.filePath(QStringLiteral("essay.docx")), "document");

    EXPECT_EQ(failureOf(LibreOffice::toHTML(input)), Kind::conversionFailed);

    const qint64 leader = schooltest::readFile(dir.filePath(QStringLiteral("leader"))).trimmed().toLongLong();
    const qint64 helper = schooltest::readFile(dir.filePath(QStringLiteral("helper"))).trimmed().toLongLong();
    const qint64 group = schooltest::readFile(dir.filePath(QStringLiteral("group"))).trimmed().toLongLong();
    ASSERT_GT(leader, 0);
    ASSERT_GT(helper, 0);
    ASSERT_GT(group, 0);
    EXPECT_EQ(platform::ChildProcess::processGroupMembers(group), QList<qint64>());
    EXPECT_FALSE(officetest::isLive(helper));
    EXPECT_FALSE(officetest::isLive(leader));
    EXPECT_EQ(leftoverFolders(), QStringList());
}

TEST(OfficeConverter, WhatTheSuiteSpoolsIntoItsTemporaryFolderGoesWithARunThatDies) {
    QTemporaryDir dir;
    // The real suite spools a large input into a folder of its own under $TMPDIR and leaves it
    // there when it is stopped or dies.
    const QString suite = writeSuite(dir,
                                     "spool=\"${TMPDIR:-/tmp}/lu-orvanta-test.tmp\"\n"
                                     "mkdir -p \"$spool\" && printf 'spooled' > \"$spool/part\"\n"
                                     "echo \"$spool/part\" > '@DIR@/spooled'\n"
                                     "kill -9 $$\n");
    const LibreOffice::ScopedSettings settings(suiteAt(suite));
    const QString input = writeFile(dir.filePath(QStringLiteral("essay.docx")), "document");

    EXPECT_EQ(failureOf(LibreOffice::toHTML(input)), Kind::conversionFailed);

    const QString spooled =
        QString::fromUtf8(schooltest::readFile(dir.filePath(QStringLiteral("spooled"))).trimmed());
    ASSERT_FALSE(spooled.isEmpty());
    EXPECT_TRUE(spooled.startsWith(common::TemporaryFolder::path() + QStringLiteral("/orvanta-lo-")))
        << spooled.toStdString();
    EXPECT_FALSE(QFileInfo::exists(spooled)) << spooled.toStdString();
    QDir(QFileInfo(spooled).path()).removeRecursively();
    EXPECT_EQ(leftoverFolders(), QStringList());
}

// Plain text needs no suite, so every case runs with none.
struct TextCase {
    const char* name;
    QByteArray content;
    const char* html;
};

class OfficeConverterText : public ::testing::TestWithParam<TextCase> {};

TEST_P(OfficeConverterText, BecomesOneParagraphPerLine) {
    LibreOffice::Settings none;
    none.executables = QStringList();
    const LibreOffice::ScopedSettings settings(none);
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath(QStringLiteral("Notes.TXT")), GetParam().content);

    EXPECT_EQ(testsupport::await(LibreOffice::toHTML(input)), QString::fromUtf8(GetParam().html));
    EXPECT_EQ(leftoverFolders(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OfficeConverterText,
    ::testing::Values(TextCase{"Empty", "", "<p></p>"},
                      TextCase{"EmptyLineKept", "a\n\nb", "<p>a</p><p></p><p>b</p>"},
                      TextCase{"FinalLineFeed", "a\n", "<p>a</p><p></p>"},
                      TextCase{"MarkupEscaped", "x < y & z > w", "<p>x &lt; y &amp; z > w</p>"},
                      TextCase{"TagsStayText", "<script>alert(1)</script>",
                               "<p>&lt;script>alert(1)&lt;/script></p>"},
                      TextCase{"WindowsLineEnds", "one\r\ntwo\r\n", "<p>one</p><p>two</p><p></p>"},
                      TextCase{"ClassicMacLineEnds", "one\rtwo", "<p>one</p><p>two</p>"},
                      TextCase{"Unicode", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\x9a",
                               "<p>caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\x9a</p>"}),
    testsupport::CaseName());

TEST(OfficeConverter, TextThatIsNotUtf8FailsWithTheReadErrorAndLeavesNoFolder) {
    QTemporaryDir dir;
    const QString input = writeFile(dir.filePath(QStringLiteral("notes.txt")), "caf\xe9");

    EXPECT_THROW(testsupport::await(LibreOffice::toHTML(input)), std::runtime_error);
    EXPECT_THROW(testsupport::await(LibreOffice::toHTML(dir.filePath(QStringLiteral("missing.txt")))),
                 std::runtime_error);
    EXPECT_EQ(leftoverFolders(), QStringList());
}

TEST(OfficeConverter, HelpersALauncherLeavesBehindAreStoppedBeforeTheCallEnds) {
    QTemporaryDir dir;
    schooltest::writeFile(dir.filePath(QStringLiteral("result.html")), "<p>done</p>");
    // The helper's id as this system's /proc shows it: the run may number its processes otherwise.
    const QString suite = writeSuite(dir,
                                     "(trap '' TERM; read -r pid rest < /proc/self/stat\n"
                                     " echo $pid > '@DIR@/helper'; exec sleep 300) &\n"
                                     "until [ -s '@DIR@/helper' ]; do sleep 0.01; done\n"
                                     "cp '@DIR@/result.html' \"$out/$stem.html\"\n");
    LibreOffice::Settings settings = suiteAt(suite);
    settings.killGrace = 300ms;
    const LibreOffice::ScopedSettings scoped(settings);
    const QString input = writeFile(dir.filePath(QStringLiteral("essay.docx")), "document");

    EXPECT_EQ(testsupport::await(LibreOffice::toHTML(input)), QStringLiteral("<p>done</p>"));
    const qint64 helper = schooltest::readFile(dir.filePath(QStringLiteral("helper"))).trimmed().toLongLong();
    ASSERT_GT(helper, 0);
    EXPECT_FALSE(officetest::isLive(helper));
}

// Three saves of one key sent while its first save's run is still going, and a list behind them:
// the middle save converts nothing and is answered with the last one's outcome, so the list
// waits for two runs, not three. Each run notes which text it was given and then waits until the
// test lets it fail, so no run ends before the test has seen it, however slow the machine.
TEST(OfficeConverter, SavesWaitingBehindARunningSaveConvertOnlyTheLatestText) {
    QDir(schooltest::homePath(".orvanta/school-docs")).removeRecursively();
    QTemporaryDir dir;
    const QByteArray go = QFile::encodeName(dir.filePath(QStringLiteral("go")));
    ASSERT_EQ(::mkfifo(go.constData(), 0600), 0);
    const QString suite = writeSuite(dir,
                                     "grep -o 'text-[a-z]*' \"$last\" | head -n 1 >> '@DIR@/runs'\n"
                                     "read -r line < '@DIR@/go'\n"
                                     "exit 1\n");
    const LibreOffice::ScopedSettings scoped(suiteAt(suite));
    const auto runs = [&] {
        return QString::fromUtf8(schooltest::readFile(dir.filePath(QStringLiteral("runs"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // Opens once the waiting run reads; the run then fails without a document.
    const auto letTheRunFail = [&] {
        return waitUntil([&] {
            const int fd = ::open(go.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return false;
            const bool written = ::write(fd, "go\n", 3) == 3;
            ::close(fd);
            return written;
        }, 60000);
    };
    SchoolDocHandler handler(SchoolDocHandler::Converter::officeSuite(), nullptr);
    struct Answer {
        QJsonValue result;
        QString error;
    };
    // The replies may outlive a test that gave up on them.
    auto answers = std::make_shared<std::vector<std::pair<QString, Answer>>>();
    const auto send = [&](const QString& label, const QJsonObject& body) {
        handler.handle(body, [answers, label](const QJsonValue& result, const QString& error) {
            answers->push_back({label, {result, error}});
        });
    };
    const auto save = [](const char* text, const char* title) {
        return QJsonObject{{"action", "save"}, {"key", "essay"}, {"html", text}, {"title", title}};
    };

    send("one", save("<p>text-one</p>", "One"));
    ASSERT_TRUE(waitUntil([&] { return runs().size() == 1; }, 60000));
    send("two", save("<p>text-two</p>", "Two"));
    send("three", save("<p>text-three</p>", "Three"));
    send("list", {{"action", "list"}});
    ASSERT_TRUE(letTheRunFail());
    ASSERT_TRUE(waitUntil([&] { return runs().size() == 2; }, 60000)) << runs().join(u' ').toStdString();
    ASSERT_TRUE(letTheRunFail());
    ASSERT_TRUE(waitUntil([&] { return answers->size() == 4; }, 120000));

    EXPECT_EQ(runs().join(u' ').toStdString(), "text-one text-three");
    QStringList order;
    for (const auto& [label, answer] : *answers) {
        order << label;
        EXPECT_EQ(answer.error, QString()) << label.toStdString();
    }
    EXPECT_EQ(order.join(u' ').toStdString(), "one two three list");
    const QString draft = schooltest::homePath(".orvanta/school-docs/drafts/essay.doc");
    const QJsonObject saved{{"ok", true}, {"fileName", "essay.doc"}, {"path", draft}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answers->at(i).second.result, saved) << i;
    EXPECT_TRUE(schooltest::readFile(draft).contains("<body><p>text-three</p></body>"));
    const QJsonArray drafts = answers->at(3).second.result.toObject().value("drafts").toArray();
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].toObject().value("title"), QStringLiteral("Three"));
    EXPECT_EQ(leftoverFolders(), QStringList());
    QDir(schooltest::homePath(".orvanta/school-docs")).removeRecursively();
}

// A 20 MB document imported and converted through the page's bridge: its checks, decoding,
// writing, reading, sanitising and the answer's making all run on worker threads, and the UI
// thread's timer keeps firing while the sanitising is held at a gate.
TEST(SchoolDocsOffTheUIThread, ALargeImportAndItsConversionLeaveTheUIThreadFree) {
    QDir(schooltest::homePath(".orvanta/school-docs")).removeRecursively();
    QTemporaryDir dir;
    // The suite's HTML comes from beside it: the import itself is no HTML (a file the suite
    // reads as HTML would go through the draft stripper, whose limit is below 20 MB).
    const QString suite = writeSuite(dir, "cp '@DIR@/converted.html' \"$out/$stem.html\"\n");
    const LibreOffice::ScopedSettings settings(suiteAt(suite));
    QByteArray document = "<html><head><style>.c { font-weight: bold }</style></head><body>";
    const QByteArray paragraph =
        "<p class=\"c\">A paragraph of the essay, with <b>bold</b> words &amp; more.</p>\n";
    while (document.size() < 20 * 1024 * 1024) document += paragraph;
    document += "</body></html>";
    writeFile(dir.filePath(QStringLiteral("converted.html")), document);
    const QJsonObject body{{"action", "import"},
                           {"key", "big-essay"},
                           {"fileName", "essay.odt"},
                           {"data", QString::fromLatin1(("PK\x03\x04" + document).toBase64())}};
    SchoolDocHandler handler(SchoolDocHandler::Converter::officeSuite(), nullptr);

    // Every blocking step notes the thread it runs on. The converted document's sanitising,
    // once on a worker, waits there until the test has seen the UI thread turn meanwhile.
    QThread* const uiThread = QThread::currentThread();
    std::mutex mutex;
    std::vector<std::pair<std::string, QThread*>> steps;
    QSemaphore sanitisingHeld;
    QSemaphore sanitisingReleased;
    const BlockingWork::ScopedObserver observer([&](const char* step) {
        {
            const std::lock_guard lock(mutex);
            steps.emplace_back(step, QThread::currentThread());
        }
        if (std::string_view(step) == "sanitising" && QThread::currentThread() != uiThread) {
            sanitisingHeld.release();
            // A safety net only: the test releases the gate.
            (void)sanitisingReleased.tryAcquire(1, 120000);
        }
    });
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    // The reply may outlive a test that gave up on it.
    auto reply = std::make_shared<std::pair<std::optional<QJsonValue>, QString>>();
    handler.handle(body, [reply](const QJsonValue& answer, const QString& failure) {
        reply->first = answer;
        reply->second = failure;
    });
    const std::optional<QJsonValue>& result = reply->first;
    const QString& error = reply->second;
    const bool held = waitUntil([&] { return sanitisingHeld.available() > 0 || result.has_value(); }, 120000);
    const int ticksAtTheGate = ticks;
    const bool turned = waitUntil([&] { return ticks >= ticksAtTheGate + 3; });
    sanitisingReleased.release();
    ASSERT_TRUE(held) << "the conversion never reached its sanitising";
    EXPECT_FALSE(result.has_value()) << "answered without sanitising on a worker";
    EXPECT_TRUE(turned) << "the UI thread's timer stood still while the conversion worked";
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 120000)) << "no answer";
    ticker.stop();

    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QJsonObject answer = result->toObject();
    EXPECT_EQ(answer["source"], "original");
    EXPECT_EQ(answer["fileName"], "essay.odt");
    EXPECT_GT(answer["html"].toString().size(), 10 * 1024 * 1024);
    EXPECT_TRUE(
        answer["html"].toString().startsWith(QStringLiteral("<p style=\"font-weight: bold\">A paragraph")));
    const std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const auto& [step, thread] : steps) {
        names.push_back(step);
        EXPECT_NE(thread, uiThread) << step << " ran on the UI thread";
    }
    for (const char* expected : {"request checks", "decoding", "writing the original", "planning the open",
                                 "sanitising", "reading the document", "building the document"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected << " never ran";
    }
    EXPECT_TRUE(leftoverFolders().isEmpty()) << leftoverFolders().join(' ').toStdString();
    QDir(schooltest::homePath(".orvanta/school-docs")).removeRecursively();
}
