// The plan's calendar file from any event texts: every line at most 75 octets of UTF-8 that
// is whole on each line, CRLF endings only, and no text can add a property or an event.
#include "FuzzInput.h"
#include "dashboard/DashboardCalendarFile.h"

#include <QTimeZone>

namespace {

// The TEXT value back from its escaped form.
QString unescaped(const QString& value) {
    QString result;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) != u'\\') {
            result += value.at(i);
            continue;
        }
        if (++i >= value.size()) __builtin_trap();  // a lone backslash at the end
        const QChar next = value.at(i);
        if (next == u'n') {
            result += u'\n';
        } else if (next == u'\\' || next == u';' || next == u',') {
            result += next;
        } else {
            __builtin_trap();
        }
    }
    return result;
}

// What a title means once written: breaks as one line feed, other control characters gone.
QString meaning(const QString& text) {
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') continue;
        if (c == u'\r' || c == u'\n' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            result += u'\n';
        } else if (c >= 0x20 && c != 0x7F) {
            result += QChar(c);
        }
    }
    return result;
}

bool isWholeUtf8(const QByteArray& octets) {
    return QString::fromUtf8(octets).toUtf8() == octets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fields separated by a zero byte: id, date, title, subject, notes; then the next event.
    const QList<QByteArray> fields = fuzz::bytes(data, size).split('\0');
    std::vector<DashboardPlanEvent> events;
    for (qsizetype i = 0; i + 3 < fields.size(); i += 5) {
        DashboardPlanEvent event;
        event.id = QString::fromUtf8(fields[i]);
        event.date = QString::fromUtf8(fields[i + 1]);
        event.title = QString::fromUtf8(fields[i + 2]);
        event.subject = QString::fromUtf8(fields[i + 3]);
        if (i + 4 < fields.size()) event.notes = QString::fromUtf8(fields[i + 4]);
        events.push_back(event);
    }
    const DashboardCalendarFile file = DashboardCalendarFile::build(
        events, QDateTime(QDate(2026, 12, 14), QTime(9, 30), QTimeZone::utc()));
    const QByteArray& text = file.text;

    if (!text.endsWith("\r\n")) __builtin_trap();
    // Physical lines: CRLF only, each at most 75 octets of whole UTF-8.
    QList<QByteArray> physical = text.chopped(2).split('\n');
    for (qsizetype i = 0; i < physical.size(); ++i) {
        QByteArray& line = physical[i];
        if (i + 1 < physical.size()) {
            if (!line.endsWith('\r')) __builtin_trap();  // a line feed on its own
            line.chop(1);
        }
        if (line.contains('\r') || line.size() > 75 || !isWholeUtf8(line)) __builtin_trap();
    }
    // Logical lines: a continuation starts with one space.
    QList<QByteArray> logical;
    for (const QByteArray& line : physical) {
        if (line.startsWith(' ')) {
            if (logical.isEmpty()) __builtin_trap();
            logical.back() += line.mid(1);
        } else {
            logical.push_back(line);
        }
    }
    if (logical.front() != "BEGIN:VCALENDAR" || logical.back() != "END:VCALENDAR") __builtin_trap();
    int events_begun = 0;
    int summary = 0;
    for (const QByteArray& line : logical.mid(1, logical.size() - 2)) {
        if (line == "BEGIN:VEVENT") {
            ++events_begun;
        } else if (line.startsWith("SUMMARY:")) {
            // The title comes back whole from the escaped value of the event it belongs to.
            const QString value = unescaped(QString::fromUtf8(line.mid(8)));
            if (summary >= static_cast<int>(events.size())) __builtin_trap();
            while (summary < static_cast<int>(events.size()) &&
                   value != meaning(events[static_cast<size_t>(summary)].title)) {
                ++summary;
            }
            if (summary >= static_cast<int>(events.size())) __builtin_trap();
            ++summary;
        } else if (line.startsWith("DESCRIPTION:")) {
            (void)unescaped(QString::fromUtf8(line.mid(12)));
        } else if (!(line == "END:VEVENT" || line == "VERSION:2.0" || line.startsWith("PRODID:") ||
                     line.startsWith("UID:") || line.startsWith("DTSTAMP:") ||
                     line.startsWith("DTSTART;VALUE=DATE:"))) {
            __builtin_trap();
        }
    }
    if (events_begun != file.eventCount) __builtin_trap();
    return 0;
}
