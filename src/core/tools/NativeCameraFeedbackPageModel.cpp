/*
 * Collects photographed pages, reads their text one page at a time and posts the texts for
 * feedback. chooseImages fills m_pages; review sends the unread ones through readPage, stores each
 * outcome in its page and hands the texts to submit, which leaves a result or an error. The flags
 * m_choosing, m_reading, m_sending and m_submitting decide which step may start, and changed tells
 * the view to look again. The model can be destroyed while a picker or a recognition is pending,
 * so the coroutines waiting on those check a QPointer before touching members.
 */
#include "tools/NativeCameraFeedbackPageModel.h"

#include "common/ImageLoader.h"
#include "common/LogCategories.h"
#include "common/Text.h"
#include "overlay/DocumentBody.h"
#include "overlay/OCR.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "service/PageCall.h"
#include "service/ToolsAPI.h"
#include "tools/NativeCASTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>

NativeCameraFeedbackPageModel::NativeCameraFeedbackPageModel(QObject* parent) : QObject(parent) {}

// The pointer goes into m_pages, so it is good only until the vector changes. Callers look the
// page up again after a wait and handle nullptr for an id that is gone.
CameraPage* NativeCameraFeedbackPageModel::page(const QUuid& id) {
    const auto found =
        std::find_if(m_pages.begin(), m_pages.end(), [&](const CameraPage& p) { return p.id == id; });
    return found == m_pages.end() ? nullptr : &*found;
}

// m_choosing blocks a second picker and a review while the dialog is open. Removing pages stays
// possible then, so the free places are counted after the wait.
QCoro::Task<void> NativeCameraFeedbackPageModel::chooseImages(QWidget* dialogParent) {
    if (!canAddPages()) co_return;
    m_choosing = true;
    emit changed();
    QPointer<NativeCameraFeedbackPageModel> self(this);
    platform::FilePicker::Request request;
    request.title = QStringLiteral("Choose photographed pages");
    request.nameFilters.append(common::ImageLoader::nameFilter());
    request.startIn = platform::FilePicker::Folder::pictures;
    auto choice = platform::Services::instance().filePicker().chooseFiles(dialogParent, std::move(request));
    const QStringList files = co_await std::move(choice);
    if (!self) co_return;
    m_choosing = false;
    for (const QString& file : files) {
        // With two pages held and three files chosen, the first file is added and the loop stops
        // at the second.
        if (int(m_pages.size()) >= maximumPages) break;
        if (file.isEmpty()) continue;
        m_pages.push_back(CameraPage{QUuid::createUuid(), file, std::nullopt, std::nullopt});
    }
    // Sent after a cancelled dialog too, because clearing m_choosing changes what canAddPages and
    // canReview answer.
    emit changed();
}

void NativeCameraFeedbackPageModel::removePage(const QUuid& id) {
    if (!canChangePages()) return;
    const auto removed = std::erase_if(m_pages, [&](const CameraPage& p) { return p.id == id; });
    if (removed) emit changed();
}

// m_reportedDaily stays as it is, so a second set does not send a second daily report.
void NativeCameraFeedbackPageModel::reviewAnotherSet() {
    m_result.reset();
    m_pages.clear();
    m_error.reset();
    emit changed();
}

// Static, with the path taken by value: the coroutine keeps its own copy and depends on neither
// the model nor the page while it waits.
QCoro::Task<NativeCameraFeedbackPageModel::Reading> NativeCameraFeedbackPageModel::readPage(QString imagePath,
                                                                                            int number) {
    const QString n = QString::number(number);
    // Whatever fails on the way ends as this page's error, never as a page left reading.
    try {
        // Decoding a camera photo takes a while: off the main thread, as the recognition is.
        QFuture<common::ImageLoader::Loaded> loading =
            QtConcurrent::run([imagePath] { return common::ImageLoader::read(imagePath); });
        const common::ImageLoader::Loaded loaded = co_await loading;
        if (loaded.failure) {
            switch (*loaded.failure) {
                case common::ImageLoader::Failure::unreadable:
                    co_return Reading{std::nullopt, QStringLiteral("Could not read page %1.").arg(n)};
                case common::ImageLoader::Failure::tooLarge:
                    co_return Reading{
                        std::nullopt,
                        QStringLiteral("Page %1 is too large to read. Use a smaller photo.").arg(n)};
                case common::ImageLoader::Failure::undecodable:
                    break;
            }
            co_return Reading{std::nullopt, QStringLiteral("Could not decode page %1.").arg(n)};
        }
        auto recognition = OCR::recognizeText(loaded.image);
        const QString recognized = co_await std::move(recognition);
        // Trimming comes before the emptiness check, so a page of blanks ends as an error and a
        // stored text is never empty.
        QFuture<QString> cleaning =
            QtConcurrent::run([recognized] { return common::trimmed(DocumentBody::clean(recognized)); });
        const QString text = co_await cleaning;
        if (text.isEmpty()) {
            co_return Reading{std::nullopt, QStringLiteral("No readable text was found on page %1.").arg(n)};
        }
        co_return Reading{text, std::nullopt};
    } catch (const platform::TextRecognitionError& error) {
        // The recogniser's messages are written for the student.
        co_return Reading{std::nullopt, QString::fromUtf8(error.what())};
    } catch (...) {
        qCWarning(common::lcTools) << "photographed page" << n << "could not be read";
        co_return Reading{std::nullopt, QStringLiteral("Could not read page %1.").arg(n)};
    }
}

QCoro::Task<void> NativeCameraFeedbackPageModel::review() {
    if (!canReview()) co_return;
    m_reading = true;
    m_error.reset();
    emit changed();
    QPointer<NativeCameraFeedbackPageModel> self(this);

    // The list cannot change while it is read; rows are still found by id, never by position.
    std::vector<QUuid> order;
    for (const CameraPage& p : m_pages) order.push_back(p.id);
    for (size_t i = 0; i < order.size(); ++i) {
        const CameraPage* current = page(order[i]);
        // Pages read in an earlier attempt keep their text; one that failed has none and is tried
        // again.
        if (!current || current->text) continue;
        // The path is copied into readPage here, and `current` is not used after the wait. Index 0
        // is reported as page 1.
        auto reading = readPage(current->path, int(i) + 1);
        const Reading outcome = co_await std::move(reading);
        if (!self) co_return;
        if (CameraPage* read = page(order[i])) {
            read->text = outcome.text;
            read->error = outcome.error;
            emit changed();
        }
    }
    // Nothing is awaited or signalled between here and submit setting m_sending, so the list does
    // not open for changes in between.
    m_reading = false;
    QStringList texts;
    bool allRead = true;
    for (const QUuid& id : order) {
        const CameraPage* p = page(id);
        if (!p) continue;
        if (!p->text)
            allRead = false;
        else
            texts.append(*p->text);
    }
    // One failed page holds back the whole set: if page 2 of 3 fails, nothing is sent, but pages 1
    // and 3 keep their texts for the next try.
    if (!allRead || texts.isEmpty()) {
        m_error = QStringLiteral("Fix or remove any page that could not be read before requesting feedback.");
        emit changed();
        co_return;
    }
    auto submitting = submit(std::move(texts));
    co_await std::move(submitting);
}

// m_sending ends with the reply, while m_submitting lasts through the daily report. During the
// report pages can be changed again, but a new review cannot start.
QCoro::Task<void> NativeCameraFeedbackPageModel::submit(QStringList texts) {
    m_sending = true;
    QJsonObject body;
    body.insert(QStringLiteral("pages"), QJsonArray::fromStringList(texts));
    body.insert(QStringLiteral("locale"), NativeCASTools::localeLanguageCode());
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_submitting),
        [body = QJsonDocument(body).toJson(QJsonDocument::Compact)]() -> QCoro::Task<CameraFeedbackResult> {
            auto sending = ToolsAPI::request(QString::fromLatin1(path), "POST", body);
            const QByteArray reply = co_await std::move(sending);
            co_return CameraFeedbackResult::decode(common::JsonReader::fromDocument(reply));
        },
        [this](CameraFeedbackResult result) -> QCoro::Task<void> {
            m_sending = false;
            m_result = std::move(result);
            // Signalled before the report is awaited, so the feedback appears without waiting for
            // it.
            emit changed();
            // At most one daily report per visit of the page; a failed one is not retried or shown.
            if (m_reportedDaily) co_return;
            m_reportedDaily = true;
            // The student has the feedback; a missed daily report changes nothing for them.
            auto report = runBestEffortFollowUp(
                [] { return ToolsAPI::completeDaily(QString::fromLatin1(dailyProvider)); },
                [] { qCInfo(common::lcTools) << "the camera feedback's daily report failed"; });
            co_await std::move(report);
        },
        [this](const QString& failure) {
            // The pages keep their texts, so another review goes straight to sending.
            m_sending = false;
            m_error = failure;
        });
    co_await std::move(call);
}
