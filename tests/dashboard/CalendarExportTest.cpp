/*
 * Checks how study-plan events become an iCalendar file, how that file is written to disk, and how
 * it is handed to a desktop application. The building tests share one fixed time stamp and one
 * list of awkward events; they look at the raw bytes, at the unfolded text, and at what a Python
 * parser makes of the written file. The opener tests put a script of their own first on PATH and
 * take over file URLs, so each test decides what the MIME query answers and sees which URL was
 * opened.
 */
#include "dashboard/DashboardCalendarFile.h"
#include "platform/DesktopOpener.h"

#include "TestHome.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Given to build() in place of the current time so that DTSTAMP is predictable: 20250302T083005Z
// in the text, 2025-03-02T08:30:05+00:00 from the parser.
const QDateTime stamp(QDate(2025, 3, 2), QTime(8, 30, 5), QTimeZone::utc());

// Notes left out stay nullopt, which differs from empty notes: e2 has none and is described by its
// subject key, while e3 has "" and keeps an empty description.
DashboardPlanEvent event(QString id, QString date, QString title, QString subject,
                         std::optional<QString> notes = std::nullopt) {
    return {std::move(id),    std::move(date),    QStringLiteral("deadline"),
            std::move(title), std::move(subject), std::move(notes)};
}

// Events the service could send to break out of their own lines.
std::vector<DashboardPlanEvent> hostileEvents() {
    // Four of the five come out, because the month in "2025-3-12" lacks its leading zero. The
    // tests rely on this order and count, so an event added here changes the expected 4 and the
    // parser indexes.
    return {
        event("e1", "2025-03-10", "Read, annotate; then\r\nEND:VEVENT\r\nBEGIN:VEVENT", "english_a",
              "first\nsecond\\third"),
        event("e2", "2025-03-11", "Lab", "biology"),
        event("bad", "2025-3-12", "Malformed date", "biology"),
        event("e3;x@y", "2025-03-13", "Empty notes", "history", ""),
        event("e4", "2025-03-14", QString(40, QChar(0x00E9)) + QStringLiteral(" long \u00FCmlaut title"),
              "math", QStringLiteral("DESCRIPTION:injected\nUID:evil")),
    };
}

QList<QByteArray> physicalLines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    // Text that ends in a line feed leaves one empty piece after the split: "A\r\nB\r\n" gives
    // "A\r", "B\r" and "".
    EXPECT_TRUE(lines.last().isEmpty()) << "the file ends with CRLF";
    lines.removeLast();
    for (QByteArray& line : lines) {
        EXPECT_TRUE(line.endsWith('\r')) << line.constData();
        // The carriage return goes too, so callers measure a line without its ending.
        line.chop(1);
    }
    return lines;
}

// The limit counts octets, not characters: the title of e4 starts with 40 two-octet letters, so
// with "SUMMARY:" it already needs 88 and must fold. A letter cut in half would decode to a
// replacement character and fail the round trip through QString.
TEST(CalendarFile, EveryLineEndsInCrLfAndStaysWithinSeventyFiveOctetsWithoutSplittingACharacter) {
    const DashboardCalendarFile file = DashboardCalendarFile::build(hostileEvents(), stamp);
    EXPECT_EQ(file.eventCount, 4);
    for (const QByteArray& line : physicalLines(file.text)) {
        EXPECT_LE(line.size(), 75) << line.constData();
        // The title of e1 holds a CR LF pair; a carriage return still here after the line ending
        // was removed would be one that escaped no treatment of the text.
        EXPECT_FALSE(line.contains('\r'));
        // Each folded piece is valid UTF-8 by itself.
        EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);
    }
    EXPECT_TRUE(
        file.text.startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvanta//Study Plan//EN\r\n"));
    EXPECT_TRUE(file.text.endsWith("END:VEVENT\r\nEND:VCALENDAR\r\n"));
    // The escaped "END:VEVENT" of a title never stands at the start of a line.
    EXPECT_EQ(file.text.count("\r\nBEGIN:VEVENT\r\n"), 4);
    EXPECT_EQ(file.text.count("\r\nEND:VEVENT\r\n"), 4);
}

TEST(CalendarFile, EscapesTextAndKeepsIdsToSafeCharacters) {
    const QString text = QString::fromUtf8(DashboardCalendarFile::build(hostileEvents(), stamp).text);
    // Removing each CR LF and the single space after it undoes the folding, so the expected
    // strings match wherever a line happened to be broken.
    const QString unfolded = QString(text).replace(QStringLiteral("\r\n "), QString());
    // The CR LF pair in the title becomes one escaped \n, and the comma and semicolon each gain a
    // backslash.
    EXPECT_TRUE(unfolded.contains(
        QStringLiteral("SUMMARY:Read\\, annotate\\; then\\nEND:VEVENT\\nBEGIN:VEVENT\r\n")));
    EXPECT_TRUE(unfolded.contains(QStringLiteral("DESCRIPTION:first\\nsecond\\\\third\r\n")));
    EXPECT_TRUE(unfolded.contains(QStringLiteral("DESCRIPTION:biology\r\n")));  // no notes: the subject key
    // Characters outside the safe set turn into an underscore and their hex code: ";" is 3B and
    // "@" is 40, so "e3;x@y" becomes "e3_3Bx_40y".
    EXPECT_TRUE(
        unfolded.contains(QStringLiteral("UID:e3_3Bx_40y@orvanta.com\r\nDTSTAMP:20250302T083005Z\r\n"
                                         "DTSTART;VALUE=DATE:20250313\r\nSUMMARY:Empty notes\r\n"
                                         "DESCRIPTION:\r\n")));
    EXPECT_FALSE(unfolded.contains(QStringLiteral("Malformed")));
    // Counted at line starts, so the "UID:evil" in the notes of e4 adds no fifth match.
    EXPECT_EQ(unfolded.count(QStringLiteral("\r\nUID:")), 4);
}

TEST(CalendarFile, FoldsExactlyAtTheLimit) {
    // "SUMMARY:" is 8 octets and 67 letters follow, 75 in all, which still fits on one line; one
    // more letter is carried over.
    const QString seventyFive = QStringLiteral("SUMMARY:") + QString(67, u'a');
    EXPECT_EQ(DashboardCalendarFile::folded(seventyFive), seventyFive.toUtf8());
    const QByteArray folded = DashboardCalendarFile::folded(seventyFive + u'b');
    EXPECT_EQ(folded, seventyFive.toUtf8() + "\r\n b");
    // A two-octet letter that would straddle the limit moves whole to the next line.
    const QByteArray straddling = DashboardCalendarFile::folded(QString(74, u'x') + QChar(0x00E9));
    // 74 octets plus a two-octet letter make 76, so the first line stops at 74 rather than 75.
    EXPECT_EQ(straddling, QByteArray(74, 'x') + "\r\n " + QString(QChar(0x00E9)).toUtf8());
}

// Reads the file back with a real iCalendar parser (Debian's python3-icalendar) and prints
// what it found as JSON.
QJsonArray parsedByICalendar(const QString& path) {
    // With -c, sys.argv[0] is "-c" itself and the path arrives as sys.argv[1]. A date without a
    // time prints as 2025-03-10, so the output also shows that DTSTART carries no time.
    const char* script = R"(
import json, sys
from icalendar import Calendar
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
out = []
for ev in cal.walk('VEVENT'):
    out.append({'uid': str(ev['UID']), 'summary': str(ev['SUMMARY']), 'description': str(ev['DESCRIPTION']),
                'start': ev.decoded('DTSTART').isoformat(), 'stamp': ev.decoded('DTSTAMP').isoformat()})
print(json.dumps(out))
)";
    QProcess python;
    // The interpreter needs the icalendar package; ORVANTA_PYTHON3 selects another one than the
    // default.
    const QString program = qEnvironmentVariable("ORVANTA_PYTHON3", QStringLiteral("/usr/bin/python3"));
    python.start(program, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // A program that cannot start also ends up not running; its output is then empty, and so is
    // the returned array, which the caller's size check reports.
    EXPECT_TRUE(testsupport::waitUntil([&] { return python.state() == QProcess::NotRunning; }));
    const QByteArray errors = python.readAllStandardError();
    EXPECT_EQ(python.exitCode(), 0) << errors.constData();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST(CalendarFile, ARealParserReadsBackEveryEventAsTheServiceWroteIt) {
    const auto events = hostileEvents();
    const DashboardCalendarFile file = DashboardCalendarFile::build(events, stamp);
    QString error;
    const std::optional<QString> path = DashboardCalendarFile::write(file.text, &error);
    ASSERT_TRUE(path) << error.toStdString();

    const QJsonArray parsed = parsedByICalendar(*path);
    ASSERT_EQ(parsed.size(), 4);
    const auto at = [&](int i, const char* key) {
        return parsed[i].toObject().value(QLatin1String(key)).toString();
    };
    // The CR LF of the original title reads back as a single line feed.
    EXPECT_EQ(at(0, "summary"), QStringLiteral("Read, annotate; then\nEND:VEVENT\nBEGIN:VEVENT"));
    EXPECT_EQ(at(0, "description"), QStringLiteral("first\nsecond\\third"));
    EXPECT_EQ(at(0, "start"), QStringLiteral("2025-03-10"));
    EXPECT_EQ(at(0, "stamp"), QStringLiteral("2025-03-02T08:30:05+00:00"));
    EXPECT_EQ(at(1, "description"), QStringLiteral("biology"));
    EXPECT_EQ(at(2, "uid"), QStringLiteral("e3_3Bx_40y@orvanta.com"));
    EXPECT_EQ(at(2, "description"), QString());
    // The malformed event was skipped, so the parser's index 3 is index 4 in the input.
    EXPECT_EQ(at(3, "summary"), events[4].title);
    EXPECT_EQ(at(3, "description"), QStringLiteral("DESCRIPTION:injected\nUID:evil"));
}

TEST(CalendarFile, IsWrittenOwnerOnlyUnderANewNameInThePrivateFolder) {
    QString error;
    const auto first = DashboardCalendarFile::write("BEGIN:VCALENDAR\r\n", &error);
    const auto second = DashboardCalendarFile::write("BEGIN:VCALENDAR\r\n", &error);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const QFileInfo info(*first);
    // The varying part of the name is an upper-case UUID, in groups of 8, 4, 4, 4 and 12 hex
    // digits.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^orvanta-plan-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.ics$"))
            .match(info.fileName())
            .hasMatch())
        << info.fileName().toStdString();
    // Qt reports the rights of the current user beside those of the owner, so mode 0600 shows both
    // sets. Comparing for equality rules out any group or other bit.
    EXPECT_EQ(info.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(info.absolutePath().startsWith(testsupport::testHome()));
    EXPECT_EQ(QFileInfo(info.absolutePath()).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                                QFile::ExeOwner | QFile::ReadUser |
                                                                QFile::WriteUser | QFile::ExeUser);
    QFile file(*first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("BEGIN:VCALENDAR\r\n"));
}

// The Linux opener: xdg-mime says whether any application takes the type.

class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, so renaming it means
    // changing that string too.
    void open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

// PATH and the URL handler belong to the whole process, so TearDown puts both back; the handler
// must be gone before m_recorder is destroyed with the fixture.
class XdgOpener : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = qgetenv("PATH");
        m_bin = testsupport::testHome() + QStringLiteral("/fake-bin");
        QDir().mkpath(m_bin);
        // The folder goes in front so its xdg-mime is found before an installed one, while the
        // rest of PATH stays usable.
        qputenv("PATH", (m_bin + u':' + QString::fromUtf8(m_path)).toUtf8());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_recorder, "open");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        qputenv("PATH", m_path);
        QFile::remove(m_bin + QStringLiteral("/xdg-mime"));
    }
    // A stand-in xdg-mime that prints `answer` for the query.
    void fakeXdgMime(const QByteArray& answer) {
        const QString script = m_bin + QStringLiteral("/xdg-mime");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The answer becomes a printf format in single quotes, so "\\n" in C++ reaches the shell
        // as \n and prints a line break. Any other query prints nothing and exits with a failure.
        file.write("#!/bin/sh\n[ \"$1 $2 $3\" = \"query default text/calendar\" ] && printf '" + answer +
                   "'\n");
        file.close();
        // Without the execute bit the script could not be run as a command.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    UrlRecorder m_recorder;
    QByteArray m_path;
    QString m_bin;
};

TEST_F(XdgOpener, WithoutACalendarApplicationOpensNothingAndSaysSo) {
    // A bare line break stands for a query that names no application.
    fakeXdgMime("\\n");
    auto opener = platform::makeXdgDesktopOpener();
    EXPECT_FALSE(
        testsupport::await(opener->openFile(QStringLiteral("/x/plan.ics"), QStringLiteral("text/calendar"))));
    EXPECT_TRUE(m_recorder.urls.isEmpty());
}

TEST_F(XdgOpener, WithACalendarApplicationHandsItTheFile) {
    fakeXdgMime("org.gnome.Calendar.desktop\\n");
    auto opener = platform::makeXdgDesktopOpener();
    EXPECT_TRUE(
        testsupport::await(opener->openFile(QStringLiteral("/x/plan.ics"), QStringLiteral("text/calendar"))));
    // The opener takes a plain path, but the handler receives it as a file URL, and just once.
    EXPECT_EQ(m_recorder.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/x/plan.ics"))});
}

}  // namespace

#include "CalendarExportTest.moc"
