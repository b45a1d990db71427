#include "tools/NativeDraftEditorPageModel.h"

#include "common/Text.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "service/PageError.h"

#include <QPointer>
#include <QUrl>

const QStringList NativeDraftEditorPageModel::levels{QStringLiteral("SL"), QStringLiteral("HL")};

NativeDraftEditorPageModel::NativeDraftEditorPageModel(QObject* parent) : QObject(parent) {}

bool NativeDraftEditorPageModel::canRecheck() const {
    return !m_loading && m_review && !common::trimmed(m_documentText).isEmpty();
}

QString NativeDraftEditorPageModel::subjectLabel(const QString& id) {
    QStringList words;
    for (const QString& piece : id.split(QLatin1Char('_'), Qt::SkipEmptyParts)) {
        words << (piece.size() > 2 ? piece.left(1).toUpper() + piece.mid(1) : piece.toUpper());
    }
    return words.join(QLatin1Char(' '));
}

QCoro::Task<void> NativeDraftEditorPageModel::loadSubjects() {
    if (m_subjects || m_subjectsLoading) co_return;
    m_subjectsLoading = true;
    emit changed();
    QPointer<NativeDraftEditorPageModel> self(this);
    std::optional<std::vector<QString>> subjects;
    QString failure;
    try {
        subjects = co_await DraftAPI::subjects();
    } catch (const std::exception& e) {
        failure = pageErrorDescription(e);
    }
    if (!self) co_return;
    m_subjectsLoading = false;
    if (subjects) {
        m_subjects = std::move(subjects);
        if (m_subject.isEmpty() && !m_subjects->empty()) m_subject = m_subjects->front();
        m_error.reset();
    } else {
        m_error = failure;
        m_subjects.emplace();
    }
    emit changed();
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
    m_choosing = false;
    // A cancelled dialog keeps the file chosen before.
    if (!path || path->isEmpty()) co_return;
    m_sourcePath = path;
    emit changed();
}

QCoro::Task<void> NativeDraftEditorPageModel::upload() {
    if (!canUpload()) co_return;
    m_loading = true;
    emit changed();
    QPointer<NativeDraftEditorPageModel> self(this);
    const quint64 draft = m_draft;
    std::optional<DraftReviewResult> reply;
    QString failure;
    try {
        auto task = DraftAPI::upload(QUrl::fromLocalFile(*m_sourcePath), m_subject, m_level, std::nullopt);
        reply = co_await std::move(task);
    } catch (const std::exception& e) {
        failure = pageErrorDescription(e);
    }
    if (!self || draft != m_draft) co_return;
    m_loading = false;
    if (reply) {
        const QString text = common::trimmed(reply->documentText.value_or(QString()));
        if (text.isEmpty()) {
            m_error = QStringLiteral("The PDF did not contain readable text.");
        } else {
            m_documentText = text;
            m_review = std::move(reply);
            ++m_reviewSerial;
            m_saved = true;
            m_error.reset();
        }
    } else {
        m_error = failure;
    }
    emit changed();
}

QCoro::Task<void> NativeDraftEditorPageModel::recheck() {
    if (!canRecheck()) co_return;
    m_loading = true;
    emit changed();
    QPointer<NativeDraftEditorPageModel> self(this);
    const quint64 draft = m_draft;
    // What the editor held when the text went out: only that text is what the new review saw.
    const QString sentEditorText = m_documentText;
    std::optional<QString> baseline = m_review->reviewId;
    std::optional<DraftReviewResult> reply;
    QString failure;
    try {
        auto task =
            DraftAPI::recheck(common::trimmed(sentEditorText), m_subject, m_level, std::move(baseline));
        reply = co_await std::move(task);
    } catch (const std::exception& e) {
        failure = pageErrorDescription(e);
    }
    if (!self || draft != m_draft) co_return;
    m_loading = false;
    if (reply) {
        m_review = std::move(reply);
        ++m_reviewSerial;
        m_saved = m_documentText == sentEditorText;
        m_error.reset();
    } else {
        m_error = failure;
    }
    emit changed();
}

void NativeDraftEditorPageModel::chooseAnotherDraft() {
    ++m_draft;
    m_review.reset();
    m_sourcePath.reset();
    m_error.reset();
    m_documentText.clear();
    m_saved = true;
    // A recheck still on its way belongs to the draft that was put away.
    m_loading = false;
    emit changed();
}
