/*
 * Holds the audio notes page's state and carries a kept recording through upload to decoded notes.
 * The recorder's change signal is forwarded as the model's own, so the page watches one object.
 * The upload first waits for the recorder to finish its file, then sends it and decodes the reply;
 * success stores the notes and deletes the recording, while failure keeps the file and stores an
 * error text.
 */
#include "tools/NativeAudioNotesPageModel.h"

#include "common/LogCategories.h"
#include "service/PageCall.h"
#include "service/ToolsAPI.h"
#include "tools/NativeCASTools.h"

#include <QPointer>

#include <map>

NativeAudioNotesPageModel::NativeAudioNotesPageModel(QObject* parent) : QObject(parent) {
    connect(&m_recorder, &NativeAudioRecorder::changed, this, &NativeAudioNotesPageModel::changed);
}

std::optional<QString> NativeAudioNotesPageModel::message() const {
    return m_error ? m_error : m_recorder.error();
}

QCoro::Task<void> NativeAudioNotesPageModel::startRecording() {
    // m_processing covers the whole upload, so a new clip cannot take the place of the one being
    // sent.
    if (!canChangeRecording()) co_return;
    co_await m_recorder.start();
}

void NativeAudioNotesPageModel::stopRecording() {
    m_recorder.stop();
}

void NativeAudioNotesPageModel::discardRecording() {
    if (!canChangeRecording()) return;
    m_recorder.discard();
}

void NativeAudioNotesPageModel::newRecording() {
    m_notes.reset();
    // discard() already emits changed(), but with the old m_error still set; the emit below
    // announces the cleared error.
    m_recorder.discard();
    m_error.reset();
    emit changed();
}

QCoro::Task<void> NativeAudioNotesPageModel::process() {
    // stop() counts at least one second, so a stopped clip of 0.4 s still passes the duration
    // test.
    if (!m_recorder.fileURL() || m_recorder.duration() < 1 || m_processing) co_return;
    // The model can be destroyed while the upload waits; the guarded pointer lets the coroutine
    // notice that when it resumes.
    const QPointer<NativeAudioNotesPageModel> self = this;
    const QUrl file = *m_recorder.fileURL();
    std::map<QString, QString> fields{
        {QStringLiteral("durationSeconds"), QString::number(std::max(m_recorder.duration(), 1))},
        {QStringLiteral("locale"), NativeCASTools::localeLanguageCode()}};

    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_processing),
        [this, self, file, fields = std::move(fields)]() -> QCoro::Task<AudioNotesResult> {
            // The encoder may still be finishing the file's last frames.
            auto finishing = m_recorder.fileComplete();
            co_await std::move(finishing);
            // Nothing is sent for a page that has gone; the empty answer is never applied.
            if (!self) co_return AudioNotesResult{};
            auto sending =
                ToolsAPI::multipart(QString::fromLatin1(path), fields, QStringLiteral("audio"), file,
                                    QStringLiteral("orvanta-recording.m4a"), QStringLiteral("audio/mp4"));
            const QByteArray reply = co_await std::move(sending);
            co_return AudioNotesResult::decode(common::JsonReader::fromDocument(reply));
        },
        [this, file](AudioNotesResult notes) {
            m_notes = std::move(notes);
            // The notes are back: the student's voice need not stay on disk.
            if (m_recorder.fileURL() == file) m_recorder.discard();
            emit changed();
            // A missed daily report changes nothing for the student.
            auto report = runBestEffortFollowUp(
                [] { return ToolsAPI::completeDaily(QStringLiteral("audio-notes")); },
                [] { qCInfo(common::lcTools) << "the audio notes' daily report failed"; });
            return thenWhileAlive(this, std::move(report), [this] { m_error.reset(); });
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}
