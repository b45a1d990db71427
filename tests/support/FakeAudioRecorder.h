#pragma once

#include "platform/AudioRecorder.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

#include <qcorotimer.h>

namespace testsupport {

// A recording that writes a few bytes at once and finishes when told to stop.
class FakeAudioRecording final : public platform::AudioRecording {
public:
    explicit FakeAudioRecording(QString path) : m_path(std::move(path)) {
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write("fake aac");
    }
    void stop() override {
        if (m_finished) return;
        m_finished = true;
        emit finished();
    }
    [[nodiscard]] bool isFinished() const override { return m_finished; }
    // The device goes away mid-recording.
    void failWith(const QString& description) {
        emit failed(description);
        stop();
    }
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    QString m_path;
    bool m_finished = false;
};

// The microphone as tests want it: present or absent, and the recordings it made.
class FakeAudioRecorder final : public platform::AudioRecorder {
public:
    QCoro::Task<std::unique_ptr<platform::AudioRecording>> start(QString path) override {
        ++starts;
        if (startDelayMs > 0) {
            // A microphone that takes its time to open.
            QTimer opening;
            opening.setSingleShot(true);
            opening.start(startDelayMs);
            co_await opening;
        }
        if (!available) co_return std::unique_ptr<platform::AudioRecording>{};
        auto recording = std::make_unique<FakeAudioRecording>(path);
        last = recording.get();
        co_return std::unique_ptr<platform::AudioRecording>(std::move(recording));
    }

    bool available = true;
    int startDelayMs = 0;
    int starts = 0;
    QPointer<FakeAudioRecording> last;
};

}  // namespace testsupport
