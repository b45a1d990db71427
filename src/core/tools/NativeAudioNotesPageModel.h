#pragma once

#include "tools/AudioNotesResult.h"
#include "tools/NativeAudioRecorder.h"

#include <QObject>

#include <qcorotask.h>

#include <optional>

// The audio notes page's state: its recorder, the notes of the last upload and the upload's
// failure. The page deletes the student's recording once the notes are back, and with itself.
class NativeAudioNotesPageModel : public QObject {
    Q_OBJECT
public:
    explicit NativeAudioNotesPageModel(QObject* parent = nullptr);

    [[nodiscard]] NativeAudioRecorder& recorder() { return m_recorder; }
    [[nodiscard]] const std::optional<AudioNotesResult>& notes() const { return m_notes; }
    [[nodiscard]] bool isProcessing() const { return m_processing; }
    // The page's own failure, else the recorder's.
    [[nodiscard]] std::optional<QString> message() const;
    // Starting and discarding would pull the file from under a running upload.
    [[nodiscard]] bool canChangeRecording() const { return !m_processing; }

    QCoro::Task<void> startRecording();
    void stopRecording();
    void discardRecording();
    // Uploads the kept recording and shows its notes; one upload at a time.
    QCoro::Task<void> process();
    // Back to an empty recorder, without notes or error.
    void newRecording();

    static constexpr const char* path = "/api/native/audio-notes";

signals:
    void changed();

private:
    NativeAudioRecorder m_recorder;
    std::optional<AudioNotesResult> m_notes;
    bool m_processing = false;
    std::optional<QString> m_error;
};
