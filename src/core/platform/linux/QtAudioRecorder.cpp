#include "platform/AudioRecorder.h"

#include "common/LogCategories.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QDeadlineTimer>
#include <QFile>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>

#include <qcorotimer.h>

#include <cstdlib>
#include <string>

namespace platform {

namespace {

// How long the pipeline may take to start writing before we call it a failure.
constexpr std::chrono::milliseconds startLimit{5000};
// How long a running recording may go without any sound reaching the encoder. Qt 6.4's GStreamer
// capture now and then stops its source while it links the encoder and never restarts it, yet
// reports the recorder as recording: the file would hold no sound at all. Some sources deliver
// their first samples only after about two seconds, hence not less.
constexpr std::chrono::milliseconds soundLimit{3000};
// Fresh attempts after such a silent one before the recorder counts as unable to start.
constexpr int maxRestarts = 2;
// How long a stopping recorder may take to finish its file.
constexpr int finishLimitMs = 5000;
// The recorder is watched by polling: QCoro's awaited signals are queued, and a signal that fires
// twice before the first is handled resumes the waiting coroutine a second time.
constexpr std::chrono::milliseconds pollInterval{50};

class QtAudioRecording final : public AudioRecording {
public:
    QtAudioRecording() {
        m_session.setAudioInput(&m_input);
        m_session.setRecorder(&m_recorder);
        QMediaFormat format(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder.setMediaFormat(format);
        m_recorder.setAudioSampleRate(44100);
        m_recorder.setAudioChannelCount(1);
        m_recorder.setQuality(QMediaRecorder::HighQuality);
        m_recorder.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
        connect(&m_recorder, &QMediaRecorder::errorOccurred, this,
                [this](QMediaRecorder::Error, const QString& description) {
                    if (m_started && !m_finished) {
                        emit failed(description);
                    }
                });
        connect(&m_recorder, &QMediaRecorder::recorderStateChanged, this,
                [this](QMediaRecorder::RecorderState state) {
                    if (state == QMediaRecorder::RecordingState) {
                        m_started = true;
                    } else if (state == QMediaRecorder::StoppedState && m_started) {
                        finish();
                    }
                });
        m_finishTimer.setSingleShot(true);
        connect(&m_finishTimer, &QTimer::timeout, this, [this] { finish(); });
    }

    QMediaRecorder& recorder() { return m_recorder; }
    [[nodiscard]] bool hasStarted() const { return m_started; }
    // Sound has reached the encoder: its duration follows the samples it was given.
    [[nodiscard]] bool hasSound() const { return m_recorder.duration() > 0; }

    void stop() override {
        if (m_finished) {
            return;
        }
        m_recorder.stop();
        // A pipeline that never answers must not keep the file from being used.
        m_finishTimer.start(finishLimitMs);
    }
    [[nodiscard]] bool isFinished() const override { return m_finished; }

private:
    void finish() {
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_finishTimer.stop();
        emit finished();
    }

    QMediaCaptureSession m_session;
    QAudioInput m_input{QMediaDevices::defaultAudioInput()};
    QMediaRecorder m_recorder;
    QTimer m_finishTimer;
    bool m_started = false;
    bool m_finished = false;
};

bool canEncodeAacInMpeg4() {
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    return format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC);
}

class QtAudioRecorder final : public AudioRecorder {
public:
    QCoro::Task<std::unique_ptr<AudioRecording>> start(QString path) override {
        if (QMediaDevices::audioInputs().isEmpty() || !canEncodeAacInMpeg4()) {
            co_return std::unique_ptr<platform::AudioRecording>{};
        }
        for (int restarts = 0;; ++restarts) {
            std::unique_ptr<QtAudioRecording> recording = co_await startAttempt(path);
            if (!recording) {
                co_return std::unique_ptr<platform::AudioRecording>{};
            }
            if (co_await soundArrives(*recording)) {
                co_return std::unique_ptr<platform::AudioRecording>(std::move(recording));
            }
            co_await abandon(*recording);
            recording.reset();
            // Emptied rather than removed: the file keeps the owner-only access it was created with.
            QFile::resize(path, 0);
            if (restarts == maxRestarts) {
                qCWarning(common::lcRecorder)
                    << "no sound reached the encoder after" << restarts << "restarts";
                co_return std::unique_ptr<platform::AudioRecording>{};
            }
            qCInfo(common::lcRecorder) << "no sound reached the encoder; restarting the recording";
        }
    }

private:
    static QCoro::Task<std::unique_ptr<QtAudioRecording>> startAttempt(const QString& path) {
        auto recording = std::make_unique<QtAudioRecording>();
        QMediaRecorder& recorder = recording->recorder();
        recorder.setOutputLocation(QUrl::fromLocalFile(path));
        recorder.record();
        // Either the pipeline starts writing or it says why it cannot; one that does neither fails.
        const QDeadlineTimer deadline(startLimit);
        while (!recording->hasStarted() && recorder.error() == QMediaRecorder::NoError &&
               !deadline.hasExpired()) {
            co_await QCoro::sleepFor(pollInterval);
        }
        if (!recording->hasStarted() || recorder.error() != QMediaRecorder::NoError) {
            co_return std::unique_ptr<QtAudioRecording>{};
        }
        co_return recording;
    }

    static QCoro::Task<bool> soundArrives(QtAudioRecording& recording) {
        QMediaRecorder& recorder = recording.recorder();
        const QDeadlineTimer deadline(soundLimit);
        while (!recording.hasSound() && !recording.isFinished() &&
               recorder.error() == QMediaRecorder::NoError && !deadline.hasExpired()) {
            co_await QCoro::sleepFor(pollInterval);
        }
        co_return recording.hasSound() && !recording.isFinished() &&
            recorder.error() == QMediaRecorder::NoError;
    }

    // Stops an attempt and lets its pipeline let go of the file before it is reused.
    static QCoro::Task<void> abandon(QtAudioRecording& recording) {
        recording.stop();
        while (!recording.isFinished()) {
            co_await QCoro::sleepFor(pollInterval);
        }
    }
};

}  // namespace

void preferAacEncoder() {
    static constexpr const char* variable = "GST_PLUGIN_FEATURE_RANK";
    const char* current = std::getenv(variable);
    std::string ranks = current ? current : "";
    // A rank the user chose for the encoder stays theirs.
    if (ranks.find("avenc_aac") != std::string::npos) return;
    if (!ranks.empty()) ranks += ',';
    ranks += "avenc_aac:SECONDARY";
    setenv(variable, ranks.c_str(), 1);
}

std::unique_ptr<AudioRecorder> makeQtAudioRecorder() {
    return std::make_unique<QtAudioRecorder>();
}

}  // namespace platform
