/*
 * Runs the draft editor's requests and keeps what they return. loadSubjects fills the subject
 * list, upload turns a PDF into an editable text with a review, and recheck replaces that review
 * using the edited text. Upload and recheck share m_loading, so one waits for the other, and both
 * take a ticket from m_drafts, which chooseAnotherDraft writes to when the draft is put away.
 */
#include "tools/NativeDraftEditorPageModel.h"

#include "common/Text.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "service/PageCall.h"

#include <QPointer>
#include <QUrl>

// The page makes its chips in this order, and setLevel refuses a level that is not listed here.
const QStringList NativeDraftEditorPageModel::levels{QStringLiteral("SL"), QStringLiteral("HL")};

NativeDraftEditorPageModel::NativeDraftEditorPageModel(QObject* parent) : QObject(parent) {}

bool NativeDraftEditorPageModel::canRecheck() const {
    // recheck dereferences m_review, so the check for it here is a precondition, not just a matter
    // of button state.
    return !m_loading && m_review && !common::trimmed(m_documentText).isEmpty();
}

QString NativeDraftEditorPageModel::subjectLabel(const QString& id) {
    QStringList words;
    // Empty pieces are skipped, so "math__aa_hl" becomes "Math AA HL" without a double space.
    for (const QString& piece : id.split(QLatin1Char('_'), Qt::SkipEmptyParts)) {
        words << (piece.size() > 2 ? piece.left(1).toUpper() + piece.mid(1) : piece.toUpper());
    }
    return words.join(QLatin1Char(' '));
}

QCoro::Task<void> NativeDraftEditorPageModel::loadSubjects() {
    if (m_subjects || m_subjectsLoading) co_return;
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_subjectsLoading), [] { return DraftAPI::subjects(); },
        [this](std::vector<QString> subjects) {
            m_subjects = std::move(subjects);
            // A subject already chosen is kept; otherwise the first in the list becomes the
            // choice.
            if (m_subject.isEmpty() && !m_subjects->empty()) m_subject = m_subjects->front();
            m_error.reset();
        },
        [this](const QString& failure) {
            m_error = failure;
            // An empty list, unlike none, counts as loaded and takes the page out of its loading
            // state.
            m_subjects.emplace();
        });
    co_await std::move(call);
}

void NativeDraftEditorPageModel::setSubject(const QString& subject) {
    if (subject == m_subject) return;
    m_subject = subject;
    emit changed();
}

void NativeDraftEditorPageModel::setLevel(const QString& level) {
    if (level == m_level || !levels.contains(level)) return;
    m_level = level;
    emit changed();
}

void NativeDraftEditorPageModel::setDocumentText(const QString& text) {
    if (text == m_documentText) return;
    m_documentText = text;
    if (m_review) m_saved = false;
    emit changed();
}

QCoro::Task<void> NativeDraftEditorPageModel::choosePDF(QWidget* parent) {
    if (m_choosing) co_return;
    m_choosing = true;
    QPointer<NativeDraftEditorPageModel> self(this);
    auto choice = platform::Services::instance().filePicker().chooseFile(
        parent, {QStringLiteral("Choose draft PDF"), {QStringLiteral("PDF documents (*.pdf)")}});
    const std::optional<QString> path = co_await std::move(choice);
    if (!self) co_return;
    // Cleared before the check for a cancelled dialog; otherwise cancelling once would block the
    // picker for good.
    m_choosing = false;
    // A cancelled dialog keeps the file chosen before.
    if (!path || path->isEmpty()) co_return;
    m_sourcePath = path;
    emit changed();
}

QCoro::Task<void> NativeDraftEditorPageModel::upload() {
    if (!canUpload()) co_return;
    // File, subject and level are copied into the request, so changing them while it runs does not
    // affect it. canUpload has made sure that m_sourcePath is set.
    auto call = runPageCall(
        this, PageTicket::unwritten(m_drafts), PageBusy::shown(m_loading),
        [file = QUrl::fromLocalFile(*m_sourcePath), subject = m_subject, level = m_level] {
            return DraftAPI::upload(file, subject, level, std::nullopt);
        },
        [this](DraftReviewResult reply) {
            const QString text = common::trimmed(reply.documentText.value_or(QString()));
            // A reply without text stops here, before m_review is set, so the setup card stays
            // with the error.
            if (text.isEmpty()) {
                m_error = QStringLiteral("The PDF did not contain readable text.");
                return;
            }
            m_documentText = text;
            m_review = std::move(reply);
            ++m_reviewSerial;
            m_saved = true;
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

QCoro::Task<void> NativeDraftEditorPageModel::recheck() {
    if (!canRecheck()) co_return;
    // What the editor held when the text went out: only that text is what the new review saw.
    const QString sentEditorText = m_documentText;
    auto call = runPageCall(
        this, PageTicket::unwritten(m_drafts), PageBusy::shown(m_loading),
        [text = common::trimmed(sentEditorText), subject = m_subject, level = m_level,
         baseline = m_review->reviewId] { return DraftAPI::recheck(text, subject, level, baseline); },
        [this, sentEditorText](DraftReviewResult reply) {
            // The editor's text is left alone, so what was typed during the wait is kept.
            m_review = std::move(reply);
            ++m_reviewSerial;
            // Compared with the untrimmed text: against the trimmed one that was sent, a trailing
            // newline would count as an edit.
            m_saved = m_documentText == sentEditorText;
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

void NativeDraftEditorPageModel::chooseAnotherDraft() {
    m_drafts.wrote(m_drafts.begin());
    // m_reviewSerial is not reset, so the next draft's review gets a new number and its criteria
    // are drawn.
    m_review.reset();
    m_sourcePath.reset();
    m_error.reset();
    m_documentText.clear();
    m_saved = true;
    // A recheck still on its way belongs to the draft that was put away.
    m_loading = false;
    emit changed();
}
