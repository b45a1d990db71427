#pragma once

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <memory>

namespace platform {

// One microphone recording being written to its file.
class AudioRecording : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Ends the recording; `finished` follows once the file is complete.
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isFinished() const = 0;

signals:
    // The recording ended by itself (the device went away, the encoder failed). What was
    // written so far stays in the file; `finished` follows.
    void failed(const QString& description);
    void finished();
};

// Records the default audio input as AAC in an MPEG-4 container (.m4a).
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // Starts writing into `path`; the recording once sound reaches the file, or null when there
    // is no input device, no AAC encoder, or the recording did not start or stayed silent.
    [[nodiscard]] virtual QCoro::Task<std::unique_ptr<AudioRecording>> start(QString path) = 0;
};

// Qt Multimedia's recorder (GStreamer on Linux).
[[nodiscard]] std::unique_ptr<AudioRecorder> makeQtAudioRecorder();

// GStreamer ranks the AAC encoder that Debian ships (FFmpeg's avenc_aac) too low for Qt
// Multimedia to offer AAC, and the recorder would then write MP3 into the .m4a or not start.
// Raises it through GStreamer's own GST_PLUGIN_FEATURE_RANK, which GStreamer reads once when it
// starts: call first thing in main(), before anything of Qt Multimedia runs.
void preferAacEncoder();

}  // namespace platform
