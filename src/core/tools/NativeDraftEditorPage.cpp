#include "tools/NativeDraftEditorPage.h"

#include "brand/BrandAccessibility.h"
#include "brand/BrandKeyboard.h"
#include "brand/BrandTextEditor.h"
#include "brand/BrandTheme.h"
#include "brand/KitLayout.h"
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

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QLabel* caption(const QString& text) {
    return Kit::label(text, Brand::monospacedFont(9, QFont::DemiBold), Brand::muted);
}

void styleChip(QPushButton* chip, bool chosen) {
    chip->setChecked(chosen);
    chip->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                       " padding: 8px 14px; }")
            .arg(css(chosen ? Brand::onAccent : Brand::body), css(chosen ? Brand::accent : Brand::active)));
}

}  // namespace

NativeDraftEditorPage::NativeDraftEditorPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent),
      m_model(new NativeDraftEditorPageModel(this)),
      m_page(new ToolsPage(this)),
      m_navigation(navigation),
      m_editor(new BrandTextEditor(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);

    m_editor->setObjectName(QStringLiteral("documentTextEditor"));
    m_editor->setAccessibleName(QStringLiteral("Draft text"));
    m_editor->setFont(Brand::font(13));
    m_editor->setMinimumHeight(300);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 12px; selection-background-color: %4; selection-color: %5; }")
            .arg(css(Brand::bright), css(Brand::card), css(Brand::hairline), css(Brand::accent),
                 css(Brand::onAccent)));
    m_editor->hide();
    connect(m_editor, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setDocumentText(m_editor->toPlainText()); });

    connect(m_model, &NativeDraftEditorPageModel::changed, this, &NativeDraftEditorPage::redraw);
    redraw();
}

void NativeDraftEditorPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model->loadSubjects();
}

void NativeDraftEditorPage::redraw() {
    setProperty("loading", m_model->isLoadingSubjects());
    const auto& review = m_model->review();
    const QString mode = !m_model->subjects() ? QStringLiteral("loading")
                         : review             ? QStringLiteral("reviewed")
                                              : QStringLiteral("setup");
    QStringList shape{mode, m_model->error().value_or(QString()), QString::number(m_model->reviewSerial()),
                      m_model->sourcePath().value_or(QString())};
    if (m_model->subjects()) {
        for (const QString& id : *m_model->subjects()) shape << id;
    }
    const QString key = shape.join(QChar(0x1f));
    if (key == m_shape) return refresh();
    m_shape = key;

    QVBoxLayout* rows = m_page->rows();
    while (rows->count() > 1) {
        QLayoutItem* item = rows->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            if (widget != m_editor) widget->deleteLater();
        }
        delete item;
    }
    int at = 0;
    m_heading = new ToolsHeading(
        QStringLiteral("Draft editor"),
        review ? QStringLiteral("Edit the same draft, then recheck it against the same baseline.")
               : QStringLiteral("Choose the subject, upload the draft PDF, then edit the extracted text."),
        NativeWorkspaceTab::today, m_navigation);
    rows->insertWidget(at++, m_heading);
    if (m_model->error()) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("errorPanel"));
        panel->body()->addWidget(
            new ToolsState(QStringLiteral("Draft review could not continue"), *m_model->error()));
        rows->insertWidget(at++, panel);
    }
    if (mode == QStringLiteral("loading")) {
        rows->insertWidget(at++, new ToolsLoading);
    } else if (!review) {
        rows->insertWidget(at++, setupCard());
    } else {
        auto* statusRow = new QWidget;
        auto* statusLayout = new QHBoxLayout(statusRow);
        statusLayout->setContentsMargins(0, 0, 0, 0);
        statusLayout->addStretch(1);
        m_statusLabel = Kit::label(QString(), Brand::monospacedFont(9, QFont::DemiBold), Brand::success,
                                   nullptr, QStringLiteral("statusLabel"));
        statusLayout->addWidget(m_statusLabel);
        rows->insertWidget(at++, statusRow);

        if (m_editor->toPlainText() != m_model->documentText()) {
            const QSignalBlocker blocker(m_editor);
            m_editor->setPlainText(m_model->documentText());
        }
        rows->insertWidget(at++, m_editor);
        Kit::tabAfterRowsAbove(rows, m_editor, m_editor);
        m_editor->show();

        m_recheckButton = new QPushButton;
        m_recheckButton->setObjectName(QStringLiteral("recheckButton"));
        BrandLargePrimaryButtonStyle::shared().apply(m_recheckButton);
        connect(m_recheckButton, &QPushButton::clicked, m_model, [model = m_model] { model->recheck(); });
        rows->insertWidget(at++, m_recheckButton);

        rows->insertWidget(at++, criteria(*review));

        auto* another = new QPushButton(QStringLiteral("Choose another draft"));
        another->setObjectName(QStringLiteral("chooseAnotherButton"));
        BrandGhostButtonStyle::shared().apply(another);
        connect(another, &QPushButton::clicked, m_model, &NativeDraftEditorPageModel::chooseAnotherDraft);
        rows->insertWidget(at++, another, 0, Qt::AlignLeft);
    }
    refresh();
}

// What changes without a new layout: the chosen subject and level, the busy labels, SAVED.
void NativeDraftEditorPage::refresh() {
    const bool loading = m_model->isLoading();
    if (m_subjectPicker) {
        const QSignalBlocker blocker(m_subjectPicker);
        m_subjectPicker->setCurrentIndex(m_subjectPicker->findData(m_model->subject()));
    }
    for (const QPointer<QPushButton>& chip : m_levelChips) {
        if (chip) styleChip(chip, chip->text() == m_model->level());
    }
    if (m_reviewButton) {
        m_reviewButton->setText(loading ? QStringLiteral("Reviewing…") : QStringLiteral("Review draft"));
        BrandKeyboard::setBusy(m_reviewButton, loading, m_model->canUpload());
    }
    if (m_recheckButton) {
        m_recheckButton->setText(loading ? QStringLiteral("Rechecking…") : QStringLiteral("Recheck draft"));
        BrandKeyboard::setBusy(m_recheckButton, loading, m_model->canRecheck());
    }
    if (m_statusLabel) {
        const bool saved = m_model->isSaved();
        m_statusLabel->setText(saved ? QStringLiteral("SAVED") : QStringLiteral("EDITED"));
        Kit::setLabelColor(m_statusLabel, saved ? Brand::success : Brand::warning);
    }
}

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
    for (const QString& id : *m_model->subjects()) {
        m_subjectPicker->addItem(NativeDraftEditorPageModel::subjectLabel(id), id);
    }
    connect(m_subjectPicker, &QComboBox::currentIndexChanged, m_model, [this](int index) {
        if (m_subjectPicker && index >= 0) m_model->setSubject(m_subjectPicker->itemData(index).toString());
    });
    panel->body()->addWidget(m_subjectPicker, 0, Qt::AlignLeft);

    panel->body()->addWidget(caption(QStringLiteral("LEVEL")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_levelChips.clear();
    for (const QString& level : NativeDraftEditorPageModel::levels) {
        auto* chip = new QPushButton(level);
        chip->setObjectName(QStringLiteral("level%1Button").arg(level));
        chip->setFont(Brand::monospacedFont(10, QFont::Bold));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, m_model, [model = m_model, level] { model->setLevel(level); });
        chips->addWidget(chip);
        m_levelChips << chip;
    }
    chips->addStretch(1);
    panel->body()->addLayout(chips);
    BrandAccessibility::radioGroup({m_levelChips.begin(), m_levelChips.end()});

    const auto& source = m_model->sourcePath();
    auto* file = new QPushButton(source ? Kit::buttonText(QFileInfo(*source).fileName())
                                        : QStringLiteral("Choose PDF"));
    file->setObjectName(QStringLiteral("choosePDFButton"));
    file->setIcon(
        QIcon(Symbols::pixmap(QStringLiteral("doc.badge.plus"), 16, Brand::secondary, devicePixelRatioF())));
    BrandGhostButtonStyle::shared().apply(file);
    connect(file, &QPushButton::clicked, m_model, [this] { m_model->choosePDF(this); });
    panel->body()->addWidget(file);

    m_reviewButton = new QPushButton;
    m_reviewButton->setObjectName(QStringLiteral("reviewButton"));
    BrandLargePrimaryButtonStyle::shared().apply(m_reviewButton);
    connect(m_reviewButton, &QPushButton::clicked, m_model, [model = m_model] { model->upload(); });
    panel->body()->addWidget(m_reviewButton);
    return panel;
}

QWidget* NativeDraftEditorPage::criteria(const DraftReviewResult& review) {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("criteriaList"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const DraftCriterion& criterion : review.criteria) {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("criterionBlock"));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->addWidget(Kit::label(criterion.name, Brand::font(13, QFont::DemiBold), Brand::bright, nullptr,
                                  QStringLiteral("criterionNameLabel")),
                       1);
        auto* score = Kit::label(QStringLiteral("%1 / %2").arg(criterion.score).arg(criterion.score_max),
                                 Brand::monospacedFont(11, QFont::Bold), Brand::body, nullptr,
                                 QStringLiteral("criterionScoreLabel"));
        score->setWordWrap(false);
        top->addWidget(score, 0, Qt::AlignTop);
        blockLayout->addLayout(top);
        blockLayout->addWidget(
            Kit::label(criterion.verdict.toUpper(), Brand::monospacedFont(8, QFont::DemiBold), Brand::muted));
        blockLayout->addWidget(Kit::label(criterion.finding, Brand::font(11), Brand::secondary));
        blockLayout->addWidget(Kit::label(QStringLiteral("Fix first: ") + criterion.suggestion,
                                          Brand::font(11, QFont::DemiBold), Brand::bright));
        layout->addWidget(block);
    }
    return column;
}
