#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace platform {
class AudioRecording;
}

// Records one microphone clip at a time into the private temporary folder and counts its
// seconds. The audio notes page drives it and uploads the file it keeps.
class NativeAudioRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(int duration READ duration NOTIFY changed)
public:
    explicit NativeAudioRecorder(QObject* parent = nullptr);
    // A kept recording goes with its recorder: nothing of the student's voice stays behind.
    ~NativeAudioRecorder() override;

    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    [[nodiscard]] bool isStarting() const { return m_starting; }
    // Whole seconds of the running or the last recording.
    [[nodiscard]] int duration() const { return m_duration; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // The file of the running or the kept recording.
    [[nodiscard]] const std::optional<QUrl>& fileURL() const { return m_fileURL; }

    // Starts a new recording; its outcome shows in the state and `error`. Refused while a
    // recording runs or starts.
    QCoro::Task<void> start();
    // Ends the running recording and keeps its file.
    void stop();
    // Ends any recording, deletes its file and starts over.
    void discard();
    // Completes once the stopped recording's file is whole (at once when there is none).
    QCoro::Task<void> fileComplete();

    // The half-second timer's step: brings `duration` up to date.
    void tick();

    // Removes recordings an earlier run left in the temporary folder.
    static void sweepLeftoverRecordings();

    static constexpr const char* couldNotStartText = "The microphone could not start recording.";
    static constexpr const char* couldNotCreateFileText = "The recording file could not be created.";

signals:
    void changed();

private:
    void recordingFailed(const QString& description);
    [[nodiscard]] int elapsedSeconds() const;

    bool m_isRecording = false;
    bool m_starting = false;
    int m_duration = 0;
    std::optional<QString> m_error;
    std::optional<QUrl> m_fileURL;
    std::optional<qint64> m_startedAt;  // monotonic milliseconds
    std::unique_ptr<platform::AudioRecording> m_recording;
    QTimer m_timer;
};
