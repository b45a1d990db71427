#pragma once

#include "service/NativeWriteOrder.h"
#include "tools/DraftAPI.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <optional>
#include <vector>

class QWidget;

// The draft editor's state: the reviewable subjects, the chosen subject, level and PDF, the
// editor's text and the review on screen. Nothing outlives the page.
class NativeDraftEditorPageModel : public QObject {
    Q_OBJECT
public:
    explicit NativeDraftEditorPageModel(QObject* parent = nullptr);

    // None until the first load ends; an empty list after a failed one.
    [[nodiscard]] const std::optional<std::vector<QString>>& subjects() const { return m_subjects; }
    [[nodiscard]] const QString& subject() const { return m_subject; }
    [[nodiscard]] const QString& level() const { return m_level; }
    [[nodiscard]] const std::optional<QString>& sourcePath() const { return m_sourcePath; }
    [[nodiscard]] const QString& documentText() const { return m_documentText; }
    [[nodiscard]] const std::optional<DraftReviewResult>& review() const { return m_review; }
    // Counts the reviews that arrived, so a view knows when to draw the criteria again.
    [[nodiscard]] int reviewSerial() const { return m_reviewSerial; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isLoadingSubjects() const { return m_subjectsLoading; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // The editor still holds the text the review on screen was made of.
    [[nodiscard]] bool isSaved() const { return m_saved; }

    [[nodiscard]] bool canUpload() const { return !m_loading && !m_subject.isEmpty() && m_sourcePath; }
    [[nodiscard]] bool canRecheck() const;

    static const QStringList levels;
    // "english_a_lang_lit" → "English A Lang Lit"; pieces of one or two letters in capitals.
    [[nodiscard]] static QString subjectLabel(const QString& id);

    // Fetches the subjects once per page; later calls do nothing.
    QCoro::Task<void> loadSubjects();
    void setSubject(const QString& subject);
    void setLevel(const QString& level);
    void setDocumentText(const QString& text);
    // Asks for the draft PDF over `parent`; a cancelled dialog keeps the earlier choice.
    QCoro::Task<void> choosePDF(QWidget* parent);
    QCoro::Task<void> upload();
    QCoro::Task<void> recheck();
    // Back to the setup card with the subject and level kept; replies still on their way are dropped.
    void chooseAnotherDraft();

signals:
    void changed();

private:
    std::optional<std::vector<QString>> m_subjects;
    bool m_subjectsLoading = false;
    QString m_subject;
    QString m_level = QStringLiteral("HL");
    std::optional<QString> m_sourcePath;
    QString m_documentText;
    std::optional<DraftReviewResult> m_review;
    int m_reviewSerial = 0;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_saved = true;
    // "Choose another draft" writes after every reply still on its way: those replies belong to
    // the draft that was put away.
    NativeWriteOrder m_drafts;
    bool m_choosing = false;
};
