/*
 * Builds the draft editor's widgets once and afterwards only brings them in line with the model.
 * User input goes to the model's setters and actions; the model answers with changed, which runs
 * showState. That method writes the model's values back with the picker's and editor's signals
 * blocked, so a refresh is not mistaken for input. It shows one of three parts: the loading row,
 * the setup card or the reviewed column. The criteria are rebuilt by showCriteria when the review
 * serial differs from the one last drawn.
 */
#include "tools/NativeDraftEditorPage.h"

#include "brand/BrandAccessibility.h"
#include "brand/BrandKeyboard.h"
#include "brand/BrandTextEditor.h"
#include "brand/BrandTheme.h"
#include "brand/KitKeep.h"
#include "brand/KitLayout.h"
#include "brand/KitRows.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"
#include "tools/NativeDraftEditorPageModel.h"
#include "workspace/ToolsPageKit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// HexArgb keeps the alpha channel, as in "#ffffffff" for opaque white; the default name format
// would drop it and make translucent colours solid in the style sheet.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QLabel* caption(const QString& text) {
    return Kit::label(text, Brand::monospacedFont(9, QFont::DemiBold), Brand::muted);
}

// setChecked does not emit clicked, so restyling a chip from showState does not call setLevel
// again.
void styleChip(QPushButton* chip, bool chosen) {
    chip->setChecked(chosen);
    chip->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                       " padding: 8px 14px; }")
            .arg(css(chosen ? Brand::onAccent : Brand::body), css(chosen ? Brand::accent : Brand::active)));
}

}  // namespace

// The order matters: setupCard creates the picker, chips and buttons that the tab chain lists, and
// showState touches widgets of every part, so it runs last.
NativeDraftEditorPage::NativeDraftEditorPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeDraftEditorPageModel(this)), m_page(new ToolsPage(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
    m_heading = new ToolsHeading(QStringLiteral("Draft editor"), QString(), NativeWorkspaceTab::today, navigation);
    m_page->addRow(m_heading);

    m_errorPanel = new ToolsFailurePanel(QStringLiteral("Draft review could not continue"));
    m_page->addRow(m_errorPanel);
    m_loading = new ToolsLoading;
    m_page->addRow(m_loading);
    m_setup = setupCard();
    m_page->addRow(m_setup);

    m_reviewed = Kit::column(22, QStringLiteral("reviewedColumn"));
    QVBoxLayout* reviewed = Kit::columnLayout(m_reviewed);
    auto* statusRow = new QHBoxLayout;
    statusRow->addStretch(1);
    m_statusLabel = Kit::label(QString(), Brand::monospacedFont(9, QFont::DemiBold), Brand::success, nullptr,
                               QStringLiteral("statusLabel"));
    statusRow->addWidget(m_statusLabel);
    reviewed->addLayout(statusRow);

    m_editor = new BrandTextEditor;
    m_editor->setObjectName(QStringLiteral("documentTextEditor"));
    m_editor->setAccessibleName(QStringLiteral("Draft text"));
    m_editor->setFont(Brand::font(13));
    m_editor->setMinimumHeight(300);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 12px; selection-background-color: %4; selection-color: %5; }")
            .arg(css(Brand::bright), css(Brand::card), css(Brand::hairline), css(Brand::accent),
                 css(Brand::onAccent)));
    // Setting the same text again is ignored by the model, so an edit makes one round: editor,
    // model, changed, showState.
    connect(m_editor, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setDocumentText(m_editor->toPlainText()); });
    reviewed->addWidget(m_editor);

    m_recheckButton = new QPushButton;
    m_recheckButton->setObjectName(QStringLiteral("recheckButton"));
    BrandLargePrimaryButtonStyle::shared().apply(m_recheckButton);
    connect(m_recheckButton, &QPushButton::clicked, m_model, [model = m_model] { model->recheck(); });
    reviewed->addWidget(m_recheckButton);

    m_criteria = new QWidget;
    m_criteria->setObjectName(QStringLiteral("criteriaList"));
    // showCriteria casts this layout back to QVBoxLayout, so its type must not change without that
    // cast.
    auto* criteria = new QVBoxLayout(m_criteria);
    criteria->setContentsMargins(0, 0, 0, 0);
    criteria->setSpacing(10);
    reviewed->addWidget(m_criteria);

    m_anotherButton = new QPushButton(QStringLiteral("Choose another draft"));
    m_anotherButton->setObjectName(QStringLiteral("chooseAnotherButton"));
    BrandGhostButtonStyle::shared().apply(m_anotherButton);
    connect(m_anotherButton, &QPushButton::clicked, m_model, &NativeDraftEditorPageModel::chooseAnotherDraft);
    reviewed->addWidget(m_anotherButton, 0, Qt::AlignLeft);
    m_page->addRow(m_reviewed);

    // The back button belongs to the heading and is found by its object name; findChild gives
    // nullptr if no button has that name.
    QList<QWidget*> order{m_heading->findChild<QPushButton*>(QStringLiteral("backButton")), m_subjectPicker};
    for (QPushButton* chip : std::as_const(m_levelChips)) order << chip;
    order << m_fileButton << m_reviewButton << m_editor << m_recheckButton << m_anotherButton;
    // Starts at 1 because each step links a widget to the one before it. With the two level chips
    // the list has nine widgets, which makes eight links.
    for (qsizetype index = 1; index < order.size(); ++index) Kit::chainTabs({order[index - 1], order[index]});

    connect(m_model, &NativeDraftEditorPageModel::changed, this, &NativeDraftEditorPage::showState);
    // The first draw has to be asked for, since the model has not sent changed yet.
    showState();
}

// Runs each time the page is shown; the model ignores the call while a load is running or once one
// has ended.
void NativeDraftEditorPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model->loadSubjects();
}

void NativeDraftEditorPage::showState() {
    setProperty("loading", m_model->isLoadingSubjects());
    const auto& review = m_model->review();
    // Tests for a missing list rather than a running request, so the loading row also stands
    // before the first request starts. A failed load leaves an empty list, which ends this state
    // and lets the setup card appear under the error.
    const bool loading = !m_model->subjects();
    m_heading->setSubtitle(
        review ? QStringLiteral("Edit the same draft, then recheck it against the same baseline.")
               : QStringLiteral("Choose the subject, upload the draft PDF, then edit the extracted text."));
    m_errorPanel->setMessage(m_model->error());

    if (m_model->subjects() && !m_subjectsShown) {
        m_subjectsShown = true;
        // Adding the first item to an empty combo box selects it and emits currentIndexChanged;
        // unblocked, filling the picker would call setSubject.
        const QSignalBlocker blocker(m_subjectPicker);
        for (const QString& id : *m_model->subjects())
            m_subjectPicker->addItem(NativeDraftEditorPageModel::subjectLabel(id), id);
    }
    {
        const QSignalBlocker blocker(m_subjectPicker);
        // findData gives -1 for a subject that is not in the list, which leaves the picker with
        // nothing selected.
        m_subjectPicker->setCurrentIndex(m_subjectPicker->findData(m_model->subject()));
    }
    // A chip's text is its level, so the comparison needs no separate mapping.
    for (QPushButton* chip : std::as_const(m_levelChips)) styleChip(chip, chip->text() == m_model->level());
    const auto& source = m_model->sourcePath();
    m_fileButton->setText(source ? Kit::buttonText(QFileInfo(*source).fileName()) : QStringLiteral("Choose PDF"));
    const bool busy = m_model->isLoading();
    m_reviewButton->setText(busy ? QStringLiteral("Reviewing…") : QStringLiteral("Review draft"));
    // Upload and recheck share one loading flag. Whether a review exists tells them apart: without
    // one the running request is the upload, with one it is the recheck.
    BrandKeyboard::setBusy(m_reviewButton, busy && !review, m_model->canUpload());

    if (review) {
        // While the student types, both texts already match and the editor is left alone. Calling
        // setPlainText then would reset the cursor and the undo history on each keystroke.
        if (m_editor->toPlainText() != m_model->documentText()) {
            const QSignalBlocker blocker(m_editor);
            m_editor->setPlainText(m_model->documentText());
        }
        // changed also arrives for each edit, so the serial keeps the criteria from being rebuilt
        // while typing. The shown serial starts at -1 and the first review has 1, so that one is
        // drawn.
        if (m_model->reviewSerial() != m_shownReview) showCriteria(*review);
        const bool saved = m_model->isSaved();
        m_statusLabel->setText(saved ? QStringLiteral("SAVED") : QStringLiteral("EDITED"));
        Kit::setLabelColor(m_statusLabel, saved ? Brand::success : Brand::warning);
    }
    m_recheckButton->setText(busy ? QStringLiteral("Rechecking…") : QStringLiteral("Recheck draft"));
    BrandKeyboard::setBusy(m_recheckButton, busy && review, m_model->canRecheck());

    // What comes in takes the focus from what goes: a review's arrival hands it to the text to
    // edit, "Choose another draft" to the file button.
    QWidget* next = loading ? nullptr : review ? static_cast<QWidget*>(m_editor) : m_fileButton;
    // Exactly one of the three conditions holds: loading wins, and otherwise the presence of a
    // review decides between the reviewed column and the setup card.
    Kit::showParts({{m_loading, loading}, {m_setup, !loading && !review}, {m_reviewed, !loading && review}}, next);
}

// Besides returning the card, this fills the members for the picker, chips and buttons that the
// constructor and showState use later.
QWidget* NativeDraftEditorPage::setupCard() {
    auto* panel = new ToolsPanel;
    panel->setObjectName(QStringLiteral("setupPanel"));
    panel->body()->setSpacing(14);

    QLabel* subjectCaption = caption(QStringLiteral("SUBJECT"));
    panel->body()->addWidget(subjectCaption);
    m_subjectPicker = new QComboBox;
    subjectCaption->setBuddy(m_subjectPicker);
    m_subjectPicker->setObjectName(QStringLiteral("subjectPicker"));
    m_subjectPicker->setAccessibleName(QStringLiteral("Subject"));
    m_subjectPicker->setFont(Brand::font(13));
    m_subjectPicker->setMinimumWidth(240);
    m_subjectPicker->setStyleSheet(Kit::fieldStyleSheet(Brand::active));
    connect(m_subjectPicker, &QComboBox::currentIndexChanged, m_model, [this](int index) {
        // The index is -1 when nothing is selected; passing that on would set an empty subject and
        // disable the upload.
        if (index >= 0) m_model->setSubject(m_subjectPicker->itemData(index).toString());
    });
    panel->body()->addWidget(m_subjectPicker, 0, Qt::AlignLeft);

    panel->body()->addWidget(caption(QStringLiteral("LEVEL")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const QString& level : NativeDraftEditorPageModel::levels) {
        auto* chip = new QPushButton(level);
        // Gives "levelSLButton" and "levelHLButton".
        chip->setObjectName(QStringLiteral("level%1Button").arg(level));
        chip->setFont(Brand::monospacedFont(10, QFont::Bold));
        chip->setCursor(Qt::PointingHandCursor);
        // The level is captured by value, because the loop's reference does not outlive the loop.
        connect(chip, &QPushButton::clicked, m_model, [model = m_model, level] { model->setLevel(level); });
        chips->addWidget(chip);
        m_levelChips << chip;
    }
    chips->addStretch(1);
    panel->body()->addLayout(chips);
    // Called after the loop, so the group gets the full set of chips.
    BrandAccessibility::radioGroup({m_levelChips.begin(), m_levelChips.end()});

    m_fileButton = new QPushButton(QStringLiteral("Choose PDF"));
    m_fileButton->setObjectName(QStringLiteral("choosePDFButton"));
    m_fileButton->setIcon(
        QIcon(Symbols::pixmap(QStringLiteral("doc.badge.plus"), 16, Brand::secondary, devicePixelRatioF())));
    BrandGhostButtonStyle::shared().apply(m_fileButton);
    connect(m_fileButton, &QPushButton::clicked, m_model, [this] { m_model->choosePDF(this); });
    panel->body()->addWidget(m_fileButton);

    // Made without a text; showState sets it according to whether a request is running.
    m_reviewButton = new QPushButton;
    m_reviewButton->setObjectName(QStringLiteral("reviewButton"));
    BrandLargePrimaryButtonStyle::shared().apply(m_reviewButton);
    connect(m_reviewButton, &QPushButton::clicked, m_model, [model = m_model] { model->upload(); });
    panel->body()->addWidget(m_reviewButton);
    return panel;
}

void NativeDraftEditorPage::showCriteria(const DraftReviewResult& review) {
    // Recorded so that the next changed with the same serial skips the rebuild.
    m_shownReview = m_model->reviewSerial();
    // Words only, no control: a new review's criteria replace the old ones'.
    Kit::retireAll(m_criteria->layout());
    auto* layout = static_cast<QVBoxLayout*>(m_criteria->layout());
    for (const DraftCriterion& criterion : review.criteria) {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("criterionBlock"));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(8);
        auto* top = new QHBoxLayout;
        // The stretch of 1 gives the name the spare width and pushes the score to the right edge.
        top->addWidget(Kit::label(criterion.name, Brand::font(13, QFont::DemiBold), Brand::bright, nullptr,
                                  QStringLiteral("criterionNameLabel")),
                       1);
        auto* score = Kit::label(QStringLiteral("%1 / %2").arg(criterion.score).arg(criterion.score_max),
                                 Brand::monospacedFont(11, QFont::Bold), Brand::body, nullptr,
                                 QStringLiteral("criterionScoreLabel"));
        // Without wrapping, a score such as "4 / 6" cannot break at its spaces beside a long name.
        score->setWordWrap(false);
        top->addWidget(score, 0, Qt::AlignTop);
        blockLayout->addLayout(top);
        blockLayout->addWidget(
            Kit::label(criterion.verdict.toUpper(), Brand::monospacedFont(8, QFont::DemiBold), Brand::muted));
        blockLayout->addWidget(Kit::label(criterion.finding, Brand::font(11), Brand::secondary));
        blockLayout->addWidget(Kit::label(QStringLiteral("Fix first: ") + criterion.suggestion,
                                          Brand::font(11, QFont::DemiBold), Brand::bright));
        layout->addWidget(block);
        // A widget added to a parent already on screen starts hidden. That is the case after a
        // recheck; on the first review the column is still hidden, and the blocks appear with it.
        if (m_criteria->isVisible()) block->show();
    }
}
