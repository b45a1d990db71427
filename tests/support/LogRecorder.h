#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace testsupport {

// Collects what the app logs while it lives (from any thread), in place of printing it. One at a
// time.
class LogRecorder {
public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString text;
    };
    LogRecorder() {
        {
            const std::lock_guard lock(s_mutex);
            s_entries.clear();
        }
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            const std::lock_guard lock(s_mutex);
            s_entries.push_back({type, QString::fromLatin1(context.category), text});
        });
    }
    ~LogRecorder() { qInstallMessageHandler(m_previous); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    [[nodiscard]] static std::vector<Entry> entries() {
        const std::lock_guard lock(s_mutex);
        return s_entries;
    }
    // Every entry on a line of its own, "category: text", for a failed test to print.
    [[nodiscard]] static QString text() {
        QString all;
        for (const Entry& entry : entries()) all += entry.category + QStringLiteral(": ") + entry.text + u'\n';
        return all;
    }

private:
    static inline std::mutex s_mutex;
    static inline std::vector<Entry> s_entries;
    QtMessageHandler m_previous;
};

}  // namespace testsupport
