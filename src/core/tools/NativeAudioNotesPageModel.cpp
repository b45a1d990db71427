#include "tools/NativeAudioNotesPageModel.h"

#include "common/LogCategories.h"
#include "service/PageError.h"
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
    m_recorder.discard();
    m_error.reset();
    emit changed();
}

QCoro::Task<void> NativeAudioNotesPageModel::process() {
    if (!m_recorder.fileURL() || m_recorder.duration() < 1 || m_processing) co_return;
    m_processing = true;
    emit changed();

    QPointer<NativeAudioNotesPageModel> self = this;
    const QUrl file = *m_recorder.fileURL();
    const std::map<QString, QString> fields{
        {QStringLiteral("durationSeconds"), QString::number(std::max(m_recorder.duration(), 1))},
        {QStringLiteral("locale"), NativeCASTools::localeLanguageCode()}};

    std::optional<AudioNotesResult> notes;
    std::optional<QString> failure;
    try {
        // The encoder may still be finishing the file's last frames.
        co_await m_recorder.fileComplete();
        if (!self) co_return;
        const QByteArray reply = co_await ToolsAPI::multipart(
            QString::fromLatin1(path), fields, QStringLiteral("audio"), file,
            QStringLiteral("orvanta-recording.m4a"), QStringLiteral("audio/mp4"));
        notes = AudioNotesResult::decode(common::JsonReader::fromDocument(reply));
    } catch (const std::exception& error) {
        failure = pageErrorDescription(error);
    }
    if (!self) co_return;
    if (failure) {
        m_error = failure;
        m_processing = false;
        emit changed();
        co_return;
    }
    m_notes = std::move(notes);
    // The notes are back: the student's voice need not stay on disk.
    if (m_recorder.fileURL() == file) m_recorder.discard();
    emit changed();
    try {
        co_await ToolsAPI::completeDaily(QStringLiteral("audio-notes"));
    } catch (const std::exception&) {
        // A missed daily report changes nothing for the student.
        qCInfo(common::lcTools) << "the audio notes' daily report failed";
    }
    if (!self) co_return;
    m_error.reset();
    m_processing = false;
    emit changed();
}
