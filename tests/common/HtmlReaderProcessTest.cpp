// The HTML readers in their helper process: they answer what they answer in the app's own
// process, and a reading that passes the helper's processor time, memory or time limit ends with
// the readers' refusal, whatever libxml2 was doing.
#include "common/HtmlReaderProcess.h"
#include "common/HtmlSanitizer.h"
#include "common/OfflineHtml.h"

#include "CaseName.h"
#include "LogRecorder.h"
#include "Processes.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <string>
#include <tuple>

using namespace std::chrono_literals;
using Limits = common::HtmlReaderProcess::Limits;

namespace {

// Markups the attribute count reads otherwise than libxml2, each ending inside the start tag
// whose attributes follow, and those attributes: libxml2 compares each with all before it.
QByteArray prefixedDocument(const QByteArray& prefix, qsizetype bytes) {
    QByteArray html = prefix;
    for (int i = 0; html.size() < bytes; ++i) html += " a" + QByteArray::number(i);
    return html + ">x";
}

// An executable shell script in `dir` in place of the helper.
QString writeScript(const QTemporaryDir& dir, const QByteArray& body) {
    const QString script = dir.filePath(QStringLiteral("reader"));
    QFile file(script);
    if (file.open(QIODevice::WriteOnly)) file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// A reader's answer as bytes, in its helper and in this process.
struct Reader {
    const char* name;
    std::optional<QByteArray> (*read)(const QByteArray&, const Limits&);
    std::optional<QByteArray> (*readHere)(const QByteArray&);
};

std::optional<QByteArray> utf8Of(const std::optional<QString>& text) {
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

const Reader readers[] = {
    {"Stripper",
     [](const QByteArray& html, const Limits& limits) {
         return common::HtmlReaderProcess::strip(html, limits);
     },
     [](const QByteArray& html) { return common::OfflineHtml::strip(html); }},
    {"Sanitizer",
     [](const QByteArray& html, const Limits& limits) {
         return utf8Of(common::HtmlReaderProcess::sanitize(html, limits));
     },
     [](const QByteArray& html) { return utf8Of(common::HtmlSanitizer::sanitize(html)); }},
};

struct DocumentCase {
    const char* name;
    QByteArray html;
};

class HtmlReaderHelper : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(HtmlReaderHelper, AnswersWhatTheReadersAnswerInTheAppsOwnProcess) {
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        const std::optional<QByteArray> here = reader.readHere(GetParam().html);
        ASSERT_TRUE(here.has_value());
        EXPECT_EQ(reader.read(GetParam().html, {}), here);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Documents, HtmlReaderHelper,
    ::testing::Values(
        DocumentCase{
            "Draft",
            "<html><head><style>.T1 { font-weight: bold }</style><link rel=stylesheet href=http://x.test/>"
            "</head><body><p class=T1 style=\"color: red\">Intro <a href=\"https://example.org/\">link</a>"
            "<img src=\"http://x.test/i.png\"></p><script>x()</script></body></html>"},
        DocumentCase{"Fragment", "<p>Three weeks <b>of</b> work</p>"}, DocumentCase{"Empty", ""},
        DocumentCase{"NonAscii",
                     "<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 caf\xC3\xA9 \xF0\x9F\x93\x9A</p>"},
        DocumentCase{"DeclaredEncoding", "<meta charset=windows-1251><p>\xCF\xF0\xE8\xE2\xE5\xF2</p>"},
        DocumentCase{"LargeDraft",
                     "<p>" + QByteArray("Rivers and deltas shape the coast. ").repeated(60000) + "</p>"}),
    testsupport::CaseName());

struct Prefix {
    const char* name;
    QByteArray markup;
};

const Prefix prefixes[] = {
    {"AfterAnInstruction", "<?. <p a b c"},
    {"AfterAnEmptyComment", "<!--><script>--><q o"},
    {"AfterANulInAComment", QByteArray("<!--\0<script>--><s x", 20)},
    {"AfterANulInAnInstruction", QByteArray("<?x\0<style><K a", 15)},
    {"AfterADoctypeInATag", "<<!DOCTYPE></d<t b"},
};

class HtmlReaderHelperBound : public ::testing::TestWithParam<std::tuple<Reader, Prefix>> {};

// Where libxml2 reads one element of all these attributes, it takes minutes in the app's own
// process (hundreds of seconds for the stripper); the helper's one second of processor time ends
// it long before, with the refusal. A reading the helper finishes within that second is the
// readers' own. The time limit is far beyond the second, so only the processor limit can end a
// long reading in time.
TEST_P(HtmlReaderHelperBound, AnswersTheReadersAnswerOrTheRefusalAtItsProcessorTime) {
    const auto& [reader, prefix] = GetParam();
    const QByteArray html = prefixedDocument(prefix.markup, 1024 * 1024);
    Limits limits;
    limits.processorSeconds = 1;
    limits.processorSecondsPerMebibyte = 0;
    limits.timeLimit = 30min;
    const std::optional<QByteArray> answer = reader.read(html, limits);
    if (answer) {
        EXPECT_EQ(answer, reader.readHere(html));
    }
}

INSTANTIATE_TEST_SUITE_P(Prefixes, HtmlReaderHelperBound,
                         ::testing::Combine(::testing::ValuesIn(readers), ::testing::ValuesIn(prefixes)),
                         [](const ::testing::TestParamInfo<std::tuple<Reader, Prefix>>& row) {
                             return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).name;
                         });

class HtmlReaderHelperLimits : public ::testing::TestWithParam<Reader> {};

// One MiB of address space cannot even hold the 4 MB document.
TEST_P(HtmlReaderHelperLimits, EndsAReadingPastItsMemoryWithTheRefusal) {
    const QByteArray html =
        "<p>" + QByteArray("Rivers and deltas shape the coast. ").repeated(120000) + "</p>";
    Limits limits;
    EXPECT_TRUE(GetParam().read(html, limits).has_value());
    limits.addressSpaceMegabytes = 1;
    const testsupport::LogRecorder log;
    EXPECT_FALSE(GetParam().read(html, limits).has_value());
    EXPECT_TRUE(log.text().contains(QStringLiteral("it ran out of its 1 MiB of address space")))
        << log.text().toStdString();
}

// Paragraphs each followed by a reviewer's comment: the attribute count once looked from every
// comment to the document's end, which took the helper past its processor time at 2 MiB. Each
// byte is now looked at a bounded number of times, and the draft is read well within the time.
TEST_P(HtmlReaderHelperLimits, ReadsADraftOfManyCommentsWithinItsProcessorTime) {
    QByteArray html = "<html><body>\n";
    qsizetype paragraphs = 0;
    for (; html.size() < (4 << 20); ++paragraphs)
        html +=
            "<p>Rivers and deltas shape the coast over centuries of flooding.</p>"
            "<!-- reviewer: cite the survey here -->\n";
    html += "</body></html>\n";
    const testsupport::LogRecorder log;
    const std::optional<QByteArray> answer = GetParam().read(html, {});
    ASSERT_TRUE(answer.has_value()) << log.text().toStdString();
    EXPECT_EQ(answer->count("centuries of flooding"), paragraphs);
    EXPECT_FALSE(answer->contains("reviewer"));
}

// A helper that waits for something that never comes (a pipe nobody writes) is stopped at the
// time limit and gone when the call returns.
TEST_P(HtmlReaderHelperLimits, StopsAHelperThatWaitsAtTheTimeLimit) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("never-written"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString script = writeScript(dir, "read line < '" + pipe.toUtf8() + "'\n");
    Limits limits;
    limits.program = script;
    limits.timeLimit = 200ms;

    const testsupport::LogRecorder log;
    EXPECT_FALSE(GetParam().read("<p>x</p>", limits).has_value());
    EXPECT_EQ(testsupport::processesMentioning(script), QList<qint64>());
    EXPECT_TRUE(log.text().contains(QStringLiteral("it was stopped at its time limit of 200 ms")))
        << log.text().toStdString();
}

// How a helper ends, and what the log must say of it: never the document's text.
struct Ending {
    const char* name;
    const char* script;
    const char* logged;
};

class HtmlReaderHelperEndings : public ::testing::TestWithParam<std::tuple<Reader, Ending>> {};

TEST_P(HtmlReaderHelperEndings, AreLoggedWithTheirReason) {
    const auto& [reader, ending] = GetParam();
    QTemporaryDir dir;
    Limits limits;
    limits.program = writeScript(dir, QByteArray("ulimit -c 0\ncat >/dev/null\n") + ending.script + "\n");
    const testsupport::LogRecorder log;
    EXPECT_EQ(reader.read("<p>Secret essay</p>", limits), std::nullopt);
    EXPECT_TRUE(log.text().contains(QString::fromLatin1(ending.logged))) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QStringLiteral("Secret"))) << log.text().toStdString();
}

const Ending endings[] = {
    {"Refused", "exit 3", "19 bytes: it refused the document"},
    {"OutOfMemory", "exit 5", "19 bytes: it ran out of its 1024 MiB of address space"},
    {"ProcessorTime", "kill -XCPU $$", "19 bytes: it passed its 2 s of processor time (SIGXCPU)"},
    {"Killed", "kill -KILL $$", "19 bytes: it was ended by signal 9"},
    {"Failed", "exit 4", "19 bytes: it failed to read its arguments or input or to write its answer"},
};

INSTANTIATE_TEST_SUITE_P(Both, HtmlReaderHelperEndings,
                         ::testing::Combine(::testing::ValuesIn(readers), ::testing::ValuesIn(endings)),
                         [](const ::testing::TestParamInfo<std::tuple<Reader, Ending>>& row) {
                             return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).name;
                         });

// A copy is never empty but for an empty document: a helper that exits with 0 and writes nothing
// for a draft failed, whatever its status says.
TEST(HtmlReaderHelperItself, AnEmptyCopyOfADraftIsAFailure) {
    QTemporaryDir dir;
    Limits limits;
    limits.program = writeScript(dir, "cat >/dev/null\nexit 0\n");
    const testsupport::LogRecorder log;
    EXPECT_EQ(common::HtmlReaderProcess::strip("<p>Secret essay</p>", limits), std::nullopt);
    EXPECT_TRUE(log.text().contains(QStringLiteral("19 bytes: it exited with 0 but wrote an empty copy")))
        << log.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Both, HtmlReaderHelperLimits, ::testing::ValuesIn(readers), testsupport::CaseName());

// A marks sheet exported as HTML: as many of these rows as fit in the stripper's input limit.
QByteArray marksSheet(const QByteArray& row, qsizetype& rows) {
    const QByteArray head = "<html><head><title>Marks</title></head><body><table>\n";
    const QByteArray tail = "</table></body></html>\n";
    rows = (common::OfflineHtml::maximumInputBytes - head.size() - tail.size()) / row.size();
    return head + row.repeated(rows) + tail;
}

// The densest ordinary document the stripper takes: a marks sheet exported as HTML, a table of
// twenty columns of one-character cells, just under its input limit. Its copy is made under the
// default limits, every cell in it: the document's tree and the copy's, read again for its check,
// would pass the address space together.
TEST(HtmlReaderHelperItself, StripsATableOfShortCellsJustUnderTheInputLimit) {
    const QByteArray row = "<tr>" + QByteArray("<td>x</td>").repeated(20) + "</tr>\n";
    qsizetype rows = 0;
    const QByteArray html = marksSheet(row, rows);
    ASSERT_GT(html.size() + row.size(), common::OfflineHtml::maximumInputBytes);
    const std::optional<QByteArray> copy = common::HtmlReaderProcess::strip(html);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->count("<td>x</td>"), rows * 20);
}

// The same marks sheet without the end tags of its cells and rows, as HTML allows: libxml2's
// writer runs out of the helper's memory on its copy and once went on, leaving it empty. It is
// read whole or refused, never handed on in part.
TEST(HtmlReaderHelperItself, ReadsWholeOrRefusesATableOfShortCellsWithoutEndTags) {
    qsizetype rows = 0;
    const QByteArray html = marksSheet("<tr>" + QByteArray("<td>x").repeated(20) + "\n", rows);
    const testsupport::LogRecorder log;
    const std::optional<QByteArray> copy = common::HtmlReaderProcess::strip(html);
    if (copy) {
        EXPECT_EQ(copy->count("<td>x</td>"), rows * 20);
    } else {
        EXPECT_TRUE(log.text().contains(QStringLiteral("the HTML reader gave no answer")))
            << log.text().toStdString();
    }
}

// The helper limits its processor time and address space before it reads a byte: the test
// holds its input back and reads the limits meanwhile.
TEST(HtmlReaderHelperItself, LimitsItselfBeforeItReadsItsInput) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/OrvantaHtmlReader");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "built beside the test";
    QProcess helper;
    helper.start(program, {QStringLiteral("sanitize"), QStringLiteral("7"), QStringLiteral("300")});
    ASSERT_TRUE(helper.waitForStarted());
    const auto limitOf = [&](const QByteArray& name) { return testsupport::softLimitOf(helper.processId(), name); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return limitOf("Max cpu time") == 7; }))
        << "no processor-time limit";
    const qint64 space = limitOf("Max address space");
    EXPECT_GT(space, qint64(300) * 1024 * 1024);
    EXPECT_LT(space, qint64(1024) * 1024 * 1024) << "the budget and the mapped libraries";
    helper.write("<p>kept</p>");
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_EQ(helper.readAllStandardOutput(), QByteArray("<p>kept</p>"));
}

}  // namespace
