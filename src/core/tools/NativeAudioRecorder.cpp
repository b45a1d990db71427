/*
 * Runs one microphone recording at a time, from creating the temporary file to stopping, keeping
 * or deleting it. start() fills the state only after the platform recorder has answered; from then
 * on a timer derives the duration from a monotonic start time. stop() keeps both the file and the
 * platform object, because the file may still be finishing, and fileComplete() waits on that
 * object.
 */
#include "tools/NativeAudioRecorder.h"

#include "common/Clock.h"
#include "common/TemporaryFolder.h"
#include "platform/AudioRecorder.h"
#include "platform/Services.h"

#include <QDir>
#include <QFile>

#include <qcorosignal.h>

#include <cmath>

namespace {

// The prefix and suffix name new files and also build the sweep's pattern, so a change here means
// files under the old name are no longer swept.
constexpr const char* recordingPrefix = "orvanta-recording";
constexpr const char* recordingSuffix = ".m4a";
constexpr int tickMs = 500;

}  // namespace

NativeAudioRecorder::NativeAudioRecorder(QObject* parent) : QObject(parent) {
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &NativeAudioRecorder::tick);
}

NativeAudioRecorder::~NativeAudioRecorder() {
    m_recording.reset();
    if (m_fileURL) {
        QFile::remove(m_fileURL->toLocalFile());
    }
}

int NativeAudioRecorder::elapsedSeconds() const {
    // Callers check m_startedAt first; without it the result would be the clock's raw reading.
    // 1499 ms gives 1 and 1500 ms gives 2.
    const qint64 elapsed = common::Clock::monotonicMilliseconds() - m_startedAt.value_or(0);
    // Halves round away from zero.
    return static_cast<int>(std::llround(static_cast<double>(elapsed) / 1000.0));
}

QCoro::Task<void> NativeAudioRecorder::start() {
    // m_starting covers the wait for the platform recorder, when m_isRecording is still false.
    if (m_isRecording || m_starting) {
        co_return;
    }
    m_error.reset();
    m_starting = true;
    emit changed();

    const std::optional<QString> path = common::TemporaryFolder::createFile(
        QString::fromLatin1(recordingPrefix), QString::fromLatin1(recordingSuffix));
    if (!path) {
        m_starting = false;
        m_error = QString::fromUtf8(couldNotCreateFileText);
        emit changed();
        co_return;
    }

    QPointer<NativeAudioRecorder> self = this;
    std::unique_ptr<platform::AudioRecording> recording =
        co_await platform::Services::instance().audioRecorder().start(*path);
    // The recorder was destroyed during the wait. Only locals are used here, and the file must go
    // because no member ever held its path.
    if (!self) {
        recording.reset();
        QFile::remove(*path);
        co_return;
    }
    m_starting = false;
    if (!recording) {
        QFile::remove(*path);
        m_error = QString::fromUtf8(couldNotStartText);
        emit changed();
        co_return;
    }

    connect(recording.get(), &platform::AudioRecording::failed, this, &NativeAudioRecorder::recordingFailed);
    m_recording = std::move(recording);
    m_fileURL = QUrl::fromLocalFile(*path);
    m_startedAt = common::Clock::monotonicMilliseconds();
    m_duration = 0;
    m_isRecording = true;
    m_timer.start();
    emit changed();
}

void NativeAudioRecorder::tick() {
    if (!m_startedAt) {
        return;
    }
    const int seconds = std::max(0, elapsedSeconds());
    // Ticks come twice a second, but listeners hear only of a new whole second.
    if (seconds != m_duration) {
        m_duration = seconds;
        emit changed();
    }
}

void NativeAudioRecorder::stop() {
    if (m_recording) {
        // The object stays until the next start or discard: its file is finishing.
        m_recording->stop();
    }
    m_timer.stop();
    if (m_startedAt) {
        m_duration = std::max(1, elapsedSeconds());
    }
    // With the start time gone, a second stop(), such as the one in discard(), leaves the duration
    // as it was.
    m_startedAt.reset();
    m_isRecording = false;
    emit changed();
}

void NativeAudioRecorder::recordingFailed(const QString& description) {
    // A failure reported after the stop is ignored.
    if (!m_isRecording) {
        return;
    }
    // What was written is kept, so the student can still send or discard it.
    stop();
    m_error = description.isEmpty() ? QString::fromUtf8(couldNotStartText) : description;
    emit changed();
}

void NativeAudioRecorder::discard() {
    stop();
    // The platform object goes before the file it writes is removed.
    m_recording.reset();
    if (m_fileURL) {
        QFile::remove(m_fileURL->toLocalFile());
    }
    m_fileURL.reset();
    m_duration = 0;
    m_error.reset();
    emit changed();
}

QCoro::Task<void> NativeAudioRecorder::fileComplete() {
    if (!m_recording || m_recording->isFinished()) {
        co_return;
    }
    co_await qCoro(m_recording.get(), &platform::AudioRecording::finished);
}

void NativeAudioRecorder::sweepLeftoverRecordings() {
    const QString folder = common::TemporaryFolder::path();
    if (folder.isEmpty()) {
        return;
    }
    QDir dir(folder);
    const QStringList leftovers = dir.entryList(
        {QString::fromLatin1(recordingPrefix) + QStringLiteral("-*") + QString::fromLatin1(recordingSuffix)},
        QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers) {
        dir.remove(name);
    }
}
