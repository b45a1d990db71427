/*
 * Turns plan events into calendar text and saves such text as a new private file. build() works in
 * memory only: each property goes through folded(), and the event's own values first through
 * escapedText(), uid() or date parsing, so raw service text does not reach the output. write() is
 * a separate step that takes finished text and does not check it.
 */
#include "dashboard/DashboardCalendarFile.h"

#include "appcore/BuiltIn.h"
#include "common/AtomicFile.h"
#include "common/IsoDate.h"
#include "common/TemporaryFolder.h"

#include <QTimeZone>
#include <QUuid>

namespace {

constexpr qsizetype maxLineOctets = 75;

}  // namespace

QString DashboardCalendarFile::escapedText(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
            case '\\':
                result += QStringLiteral("\\\\");
                break;
            case ';':
                result += QStringLiteral("\\;");
                break;
            case ',':
                result += QStringLiteral("\\,");
                break;
            case '\r':
                // CR LF is one break.
                if (i + 1 < value.size() && value.at(i + 1) == u'\n') ++i;
                result += QStringLiteral("\\n");
                break;
            case '\n':
            // Listed here so that they stay visible as breaks. The default branch would drop the
            // first two, joining the words around them, and copy the other three unescaped.
            case 0x0B:
            case 0x0C:
            case 0x85:
            case 0x2028:
            case 0x2029:
                result += QStringLiteral("\\n");
                break;
            default:
                // Other control characters are not allowed in a TEXT value.
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) break;
                result += c;
        }
    }
    return result;
}

// Works on UTF-8 octets, not on QString characters, because the limit counts octets: 40 letters
// "é" take 80 and have to be folded.
QByteArray DashboardCalendarFile::folded(const QString& line) {
    const QByteArray octets = line.toUtf8();
    QByteArray result;
    qsizetype start = 0;
    qsizetype limit = maxLineOctets;  // a continuation's leading space counts too
    // A line of exactly 75 octets stays whole. One of 200 ASCII octets becomes pieces of 75, 74
    // and 51, the last added after the loop. The condition also keeps octets.at(end) within the
    // array.
    while (octets.size() - start > limit) {
        qsizetype end = start + limit;
        // Back off to the start of a UTF-8 sequence (never a continuation byte 10xxxxxx).
        while (end > start && (static_cast<unsigned char>(octets.at(end)) & 0xC0) == 0x80) --end;
        // If a three-octet character fills octets 74 to 76, end moves back from 75 to 74 and the
        // whole character goes to the next line. A sequence has at most four octets, so each round
        // still moves forward.
        result += octets.mid(start, end - start);
        result += "\r\n ";
        start = end;
        limit = maxLineOctets - 1;
    }
    result += octets.mid(start);
    return result;
}

QString DashboardCalendarFile::uid(const QString& id) {
    QString safe;
    for (const char byte : id.toUtf8()) {
        // Plain char may be signed, and octets above 0x7F would then be negative in the
        // comparisons and the hex digits.
        const auto octet = static_cast<unsigned char>(byte);
        if ((octet >= 'a' && octet <= 'z') || (octet >= 'A' && octet <= 'Z') ||
            (octet >= '0' && octet <= '9') || octet == '-' || octet == '.') {
            // "_" is not in this set, so it is escaped as well and different ids cannot end up
            // alike: "a_é" becomes "a_5F_C3_A9".
            safe += QChar(octet);
        } else {
            // "_" and two hex digits: unlike "%", no calendar reader takes it for an escape.
            safe += u'_' + QStringLiteral("%1").arg(octet, 2, 16, QChar(u'0')).toUpper();
        }
    }
    return safe + u'@' + QString::fromLatin1(BuiltIn::serviceDomain);
}

DashboardCalendarFile DashboardCalendarFile::build(const std::vector<DashboardPlanEvent>& events,
                                                   const QDateTime& stamp) {
    DashboardCalendarFile file;
    QByteArray& text = file.text;
    // The one place that ends a line, so callers pass content without a line break.
    auto line = [&text](const QString& content) { text += folded(content) + "\r\n"; };

    line(QStringLiteral("BEGIN:VCALENDAR"));
    line(QStringLiteral("VERSION:2.0"));
    line(QStringLiteral("PRODID:-//Orvanta//Study Plan//EN"));
    // The "Z" in the pattern is literal text, so the time has to be converted to UTC first: 14:30
    // at +02:00 is written as 123000Z.
    const QString dtstamp =
        stamp.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (const DashboardPlanEvent& event : events) {
        const std::optional<QDate> day = common::parseIsoDate(event.date);
        // Skipped before BEGIN:VEVENT is written, so that no half event is left in the text.
        if (!day) continue;  // a date we cannot place on the calendar
        line(QStringLiteral("BEGIN:VEVENT"));
        line(QStringLiteral("UID:") + uid(event.id));
        line(QStringLiteral("DTSTAMP:") + dtstamp);
        // A start that is a date, with no end given, makes an event of one day.
        line(QStringLiteral("DTSTART;VALUE=DATE:") + day->toString(QStringLiteral("yyyyMMdd")));
        line(QStringLiteral("SUMMARY:") + escapedText(event.title));
        // The subject stands in only when the notes are absent; notes that are present but empty
        // give an empty description.
        line(QStringLiteral("DESCRIPTION:") + escapedText(event.notes.value_or(event.subject)));
        line(QStringLiteral("END:VEVENT"));
        // May end at 0, with the text still a calendar but without events, so a caller has to look
        // at the count to notice.
        ++file.eventCount;
    }
    line(QStringLiteral("END:VCALENDAR"));
    return file;
}

// `error` may be null, and is left untouched on success.
std::optional<QString> DashboardCalendarFile::write(const QByteArray& text, QString* error) {
    const QString folder = common::TemporaryFolder::path();
    if (folder.isEmpty()) {
        if (error) *error = QStringLiteral("The temporary folder could not be created.");
        return std::nullopt;
    }
    const QString path = folder + QStringLiteral("/orvanta-plan-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".ics");
    QString problem;
    if (!common::AtomicFile::write(path, text, common::AtomicFile::privateFile, &problem)) {
        if (error) *error = QStringLiteral("Could not save the calendar file (%1).").arg(problem);
        return std::nullopt;
    }
    return path;
}
