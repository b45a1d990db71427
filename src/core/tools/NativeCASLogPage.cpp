/*
 * Draws the page where a student logs a CAS experience: the form, the saved confirmation, or the
 * retry after evidence failed to upload. The model holds the data, and its change signal leads to
 * redraw(). That rebuilds the rows only when the state or the error text differs from what is
 * drawn; otherwise refresh() updates the existing widgets. Controls only call the model, and their
 * look is then read back from it. The sentence editor is the one input that outlives a rebuild, so
 * it is moved in and out of the form.
 */
#include "tools/NativeCASLogPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTextEditor.h"
#include "brand/BrandTheme.h"
#include "brand/KitKeep.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"
#include "tools/NativeCASLogPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/ToolsPageKit.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Gives #AARRGGBB, which Qt style sheets accept, so a translucent colour keeps its alpha. An
// opaque colour starts with ff.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QLabel* caption(const QString& text) {
    return Kit::label(text, Brand::monospacedFont(9, QFont::DemiBold, 0.6), Brand::muted);
}

// A flat button whose whole face is the row drawn inside it.
QPushButton* rowButton(const QString& objectName) {
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
    return button;
}

// The pixmap is made for the parent's pixel ratio, as the label itself may not be on a screen yet.
// Mouse events pass through, so a click on the symbol reaches the row button beneath it.
QLabel* symbol(const QString& name, int size, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, size, tint, parent->devicePixelRatioF()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// An outcome's box, ticked when the outcome is chosen.
void markOutcome(QLabel* mark, bool checked) {
    mark->setPixmap(
        Symbols::pixmap(checked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 16,
                        checked ? Brand::accent : Brand::muted, mark->devicePixelRatioF()));
}

// Chosen and unchosen differ only in colours, so switching strands does not change a button's
// padding or shift the row.
QString strandStyle(bool chosen) {
    return QStringLiteral(
               "QPushButton { color: %1; background: %2; border: none; border-radius: 6px; padding: 9px 0; }")
        .arg(css(chosen ? Brand::onAccent : Brand::body), css(chosen ? Brand::accent : Brand::active));
}

// The round badge of the evidence row.
class EvidenceBadge final : public QWidget {
public:
    EvidenceBadge(bool chosen, QWidget* parent) : QWidget(parent), m_chosen(chosen) {
        setFixedSize(42, 42);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setChosen(bool chosen) {
        // refresh() calls this on every model change, so an unchanged value must not cost a
        // repaint.
        if (chosen == m_chosen) return;
        m_chosen = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Brand::active);
        painter.drawEllipse(rect());
        const QPixmap icon = Symbols::pixmap(m_chosen ? QStringLiteral("photo") : QStringLiteral("camera"),
                                             20, Brand::body, devicePixelRatioF());
        // The 20-pixel icon is centred in the 42-pixel circle: (42 - 20) / 2 = 11 on each axis.
        painter.drawPixmap(11, 11, icon);
    }

private:
    bool m_chosen;
};

}  // namespace

NativeCASLogPage::NativeCASLogPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent),
      m_navigation(navigation),
      m_model(new NativeCASLogPageModel(navigation, this)),
      m_page(new ToolsPage(this)),
      m_sentenceEditor(new BrandTextEditor(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
    // The heading is row 0 and is added once. redraw() relies on it staying first, with the page's
    // stretch last.
    m_page->addRow(new ToolsHeading(
        QStringLiteral("CAS"), QStringLiteral("Capture the experience now. You can enrich the record later."),
        NativeWorkspaceTab::today, navigation));

    m_sentenceEditor->setObjectName(QStringLiteral("sentenceEditor"));
    m_sentenceEditor->setAccessibleName(QStringLiteral("What happened?"));
    m_sentenceEditor->setFont(Brand::font(14));
    m_sentenceEditor->setMinimumHeight(120);
    m_sentenceEditor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 10px; selection-background-color: %4; selection-color: %5; }")
            .arg(css(Brand::bright), css(Brand::withAlpha(Brand::active, 0.45)), css(Brand::hairline),
                 css(Brand::accent), css(Brand::onAccent)));
    // The editor belongs to the page but sits in no layout yet, so it stays hidden until
    // entryPanel() places it.
    m_sentenceEditor->hide();
    // Typing flows from the editor to the model here. The other direction is in entryPanel(),
    // which blocks this signal while it writes.
    connect(m_sentenceEditor, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setSentence(m_sentenceEditor->toPlainText()); });

    connect(m_model, &NativeCASLogPageModel::changed, this, &NativeCASLogPage::redraw);
    // Draws the first rows, since the page should not wait for a first change signal.
    redraw();
}

void NativeCASLogPage::redraw() {
    // Saved is tested first, so it wins if both flags are set; the form is what remains.
    const QString state = m_model->isSaved()          ? QStringLiteral("saved")
                          : m_model->evidenceFailed() ? QStringLiteral("evidence")
                                                      : QStringLiteral("form");
    // The evidence, the strand, the outcomes and the suggestion change the form in place: the chip
    // or row the student pressed keeps the focus.
    const QString key = QStringList{state, m_model->error().value_or(QString())}.join(QChar(0x1f));
    // The key is the state and the error text with a separator between them. A form without an
    // error gives "form" plus the separator, so a first error, a different error or a cleared one
    // each cause a rebuild, while picking a strand does not.
    if (key == m_shape) return refresh();
    // Must be read before m_shape is overwritten below. It is true only on arrival from another
    // state, so a rebuild within the evidence state, for instance for a new error text, does not
    // move the focus again.
    const bool enteredEvidence = state == QStringLiteral("evidence") && !m_shape.startsWith(state);
    // Also read early: hiding the old rows below takes the focus away from them.
    const bool focusInPage = Kit::holdsFocusIn(m_page->column());
    m_shape = key;
    // The new rows take the old ones' place: the student stays where they were, so the next
    // click lands where they aim. The focus waits for the control that acted (or its new copy).
    m_page->keepScrollPosition();

    // Keep the heading and the trailing stretch; the rest is drawn anew.
    QVBoxLayout* rows = m_page->rows();
    // Removes whatever sits at index 1 until two items are left. With heading, A, B and stretch
    // the count goes 4, 3, 2: A goes first, then B slides to index 1 and goes too.
    while (rows->count() > 2) {
        QLayoutItem* item = rows->takeAt(1);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deletion waits for the event loop because this code can be reached from a click on a
            // button in these very rows, which must outlive its own handler. The layout item is
            // separate: takeAt() hands it over, so it is deleted at once.
            if (widget != m_sentenceEditor) widget->deleteLater();
        }
        delete item;
    }
    // The editor lives in the entry panel's layout; take it back before that panel goes.
    if (m_sentenceEditor->parentWidget() != this) {
        m_sentenceEditor->hide();
        m_sentenceEditor->setParent(this);
    }
    // refresh() skips null fields and walks these lists. They are cleared here because the saved
    // and evidence states do not build the form again, and refresh() must not treat its old rows
    // as current.
    m_evidenceRow = nullptr;
    m_strandButtons.clear();
    m_outcomeRows.clear();
    m_outcomeMarks.clear();
    m_selectedCount = nullptr;
    m_rationale = nullptr;
    // Counts the insert position from just below the heading. Each row added moves it on by one,
    // which keeps the rows in the order written and ahead of the trailing stretch.
    int at = 1;
    auto ghost = [](const QString& title, const QString& name) {
        auto* button = new QPushButton(title);
        button->setObjectName(name);
        BrandGhostButtonStyle::shared().apply(button);
        return button;
    };

    if (state == QStringLiteral("saved")) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("savedPanel"));
        panel->body()->addWidget(new ToolsState(
            QStringLiteral("CAS experience saved"), QStringLiteral("The experience is in your CAS record."),
            QStringLiteral("Log another"), [model = m_model] { model->reset(); }));
        rows->insertWidget(at++, panel);
        auto* done = ghost(QStringLiteral("Done"), QStringLiteral("doneButton"));
        connect(done, &QPushButton::clicked, this, [this] { m_navigation.show(NativeWorkspaceTab::today); });
        rows->insertWidget(at++, done, 0, Qt::AlignLeft);
    } else if (state == QStringLiteral("evidence")) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("evidenceFailedPanel"));
        auto* stateView = new ToolsState(
            QStringLiteral("Experience saved. Evidence did not upload."),
            QStringLiteral("Your CAS record is safe. Retry only the evidence upload—this will not create a "
                           "duplicate experience."),
            QStringLiteral("Retry evidence"), [model = m_model] { model->retryEvidence(); });
        panel->body()->addWidget(stateView);
        // ToolsState builds its own action button, so it is looked up here to let refresh() change
        // its title and busy state. findChild() returns the first push button it finds, so another
        // one added to that view could be picked instead.
        m_retryButton = stateView->findChild<QPushButton*>();
        rows->insertWidget(at++, panel);
        auto* skip = ghost(QStringLiteral("Continue without evidence"),
                           QStringLiteral("continueWithoutEvidenceButton"));
        connect(skip, &QPushButton::clicked, m_model, &NativeCASLogPageModel::continueWithoutEvidence);
        rows->insertWidget(at++, skip, 0, Qt::AlignLeft);
        // The save that just ended with the evidence left behind: the next step is its retry.
        if (enteredEvidence && focusInPage) BrandKeyboard::focusNow(m_retryButton);
    } else {
        rows->insertWidget(at++, entryPanel());
        rows->insertWidget(at++, outcomesPanel());
        // The error joins the form instead of replacing it, so the student's entries stay visible.
        // It is placed after the outcomes and right above the save button.
        if (m_model->error()) {
            auto* panel = new ToolsPanel;
            panel->setObjectName(QStringLiteral("errorPanel"));
            panel->body()->addWidget(
                new ToolsState(QStringLiteral("CAS could not continue"), *m_model->error()));
            rows->insertWidget(at++, panel);
            // The failure of the button just pressed shows beside it, the form kept above: scrolled to.
            if (*m_model->error() != m_shownError) m_page->revealWhenLaidOut(panel);
        }
        // Created without a title; refresh() at the end of redraw() supplies it along with the
        // enabled state.
        m_saveButton = new QPushButton;
        m_saveButton->setObjectName(QStringLiteral("saveButton"));
        BrandLargePrimaryButtonStyle::shared().apply(m_saveButton);
        connect(m_saveButton, &QPushButton::clicked, m_model, [model = m_model] { model->save(); });
        rows->insertWidget(at++, m_saveButton);
        auto* project = ghost(QStringLiteral("CAS project"), QStringLiteral("casProjectButton"));
        connect(project, &QPushButton::clicked, this,
                [this] { m_navigation.show(NativeWorkspaceTab::toolsCASProject); });
        rows->insertWidget(at++, project, 0, Qt::AlignLeft);
    }
    // Stored after the comparison above, so an error already shown is not scrolled to again by a
    // later rebuild. A rebuild without an error stores an empty string, after which the same text
    // counts as new and is revealed once more.
    m_shownError = m_model->error().value_or(QString());
    // The panels are built with empty labels and default marks. This call fills them from the
    // model, so a new form and an updated one get their content from the same code.
    refresh();
}

// What the student's choices and running requests change: the form's rows, the busy titles
// and the enabled buttons.
void NativeCASLogPage::refresh() {
    // The row exists only in the form state; in the other two it is null and this block is
    // skipped.
    if (m_evidenceRow) {
        const auto& evidence = m_model->evidencePath();
        m_evidenceTitle->setText(evidence ? QStringLiteral("Change evidence")
                                          : QStringLiteral("Add evidence"));
        // Only the file's name is shown, without its folders: photos/day1.jpg appears as day1.jpg.
        m_evidenceDetail->setText(evidence ? QFileInfo(*evidence).fileName()
                                           : QStringLiteral("Photo optional"));
        // The cast holds because entryPanel() is the only code here that sets the badge, and it
        // creates an EvidenceBadge.
        static_cast<EvidenceBadge*>(m_evidenceBadge.data())->setChosen(evidence.has_value());
        // The row shows its words in labels of its own: a screen reader reads them from here.
        m_evidenceRow->setAccessibleName(m_evidenceTitle->text());
        m_evidenceRow->setAccessibleDescription(m_evidenceDetail->text());
    }
    for (const QPointer<QPushButton>& button : std::as_const(m_strandButtons)) {
        if (!button) continue;
        // Each button carries its strand's raw value as a property, so buttons are matched by
        // value and not by position. With no strand in the model, none is chosen.
        const bool chosen =
            m_model->strand() && button->property("strand").toString() == cas::rawValue(*m_model->strand());
        // A press toggles a checkable button by itself: the model's choice decides.
        button->setChecked(chosen);
        // Setting a style sheet makes Qt restyle the widget, so an unchanged button is skipped.
        // The empty check is for new buttons: their missing "chosen" property reads as false,
        // which equals an unchosen state, and without the check they would never get a style.
        if (button->property("chosen").toBool() == chosen && !button->styleSheet().isEmpty()) continue;
        button->setProperty("chosen", chosen);
        button->setStyleSheet(strandStyle(chosen));
    }
    for (qsizetype index = 0; index < m_outcomeRows.size(); ++index) {
        if (!m_outcomeRows[index]) continue;
        // List positions start at 0 and outcome numbers at 1, so row 0 stands for LO 1. This holds
        // because outcomesPanel() appends the rows in number order.
        const bool checked = m_model->outcomes().contains(index + 1);
        // As with the strands, a press has already toggled the button, so its checked state is set
        // again from the model.
        m_outcomeRows[index]->setChecked(checked);
        markOutcome(m_outcomeMarks[index], checked);
    }
    if (m_selectedCount) {
        const auto selected = static_cast<qint64>(m_model->outcomes().size());
        // The same label serves as count and hint: three outcomes give "3 selected", none gives
        // the sentence saying the choice is optional.
        m_selectedCount->setText(
            selected > 0 ? QStringLiteral("%1 selected").arg(selected)
                         : QStringLiteral("Optional. Select only what this experience actually shows."));
    }
    if (m_rationale) {
        const QString rationale = m_model->rationale().value_or(QString());
        m_rationale->setText(rationale);
        // Hidden when empty, so that the label and its top margin take no room below the outcomes.
        m_rationale->setVisible(!rationale.isEmpty());
    }
    if (m_saveButton) {
        m_saveButton->setText(m_model->isSaving() ? QStringLiteral("Saving…")
                                                  : QStringLiteral("Save experience"));
        // Save and Suggest each have their own busy flag but share isReady(), so both depend on
        // the same condition of the form.
        BrandKeyboard::setBusy(m_saveButton, m_model->isSaving(), m_model->isReady());
    }
    if (m_suggestButton) {
        m_suggestButton->setText(m_model->isSuggesting() ? QStringLiteral("Suggesting…")
                                                         : QStringLiteral("Suggest"));
        BrandKeyboard::setBusy(m_suggestButton, m_model->isSuggesting(), m_model->isReady());
    }
    if (m_retryButton) {
        m_retryButton->setText(m_model->isSaving() ? QStringLiteral("Retrying…")
                                                   : QStringLiteral("Retry evidence"));
        // The retry reads the same isSaving() flag as the save button, but passes no readiness,
        // since the form is not on screen in this state.
        BrandKeyboard::setBusy(m_retryButton, m_model->isSaving());
    }
}

// Builds the evidence row, the sentence editor and the strand buttons for one drawing of the form.
// The widgets that change later are kept in members for refresh(), which must run afterwards to
// give them their texts and colours.
QWidget* NativeCASLogPage::entryPanel() {
    auto* panel = new ToolsPanel;
    panel->setObjectName(QStringLiteral("entryPanel"));
    panel->body()->setSpacing(16);

    auto* evidenceRow = rowButton(QStringLiteral("evidenceButton"));
    auto* evidenceLayout = new QHBoxLayout(evidenceRow);
    evidenceLayout->setContentsMargins(0, 0, 0, 0);
    evidenceLayout->setSpacing(12);
    // Starts as not chosen whatever the model holds; refresh() corrects it before redraw()
    // returns.
    m_evidenceBadge = new EvidenceBadge(false, evidenceRow);
    evidenceLayout->addWidget(m_evidenceBadge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = Kit::label(QString(), Brand::font(14, QFont::DemiBold), Brand::bright, evidenceRow,
                             QStringLiteral("evidenceTitleLabel"));
    auto* detail = Kit::label(QString(), Brand::monospacedFont(9, QFont::Medium), Brand::muted, evidenceRow,
                              QStringLiteral("evidenceDetailLabel"));
    m_evidenceRow = evidenceRow;
    m_evidenceTitle = title;
    m_evidenceDetail = detail;
    detail->setWordWrap(false);
    // The labels lie on top of the button, so they let the mouse through and the whole row stays
    // clickable.
    for (QLabel* label : {title, detail}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(detail);
    evidenceLayout->addLayout(texts);
    evidenceLayout->addStretch(1);
    evidenceLayout->addWidget(symbol(QStringLiteral("chevron.right"), 14, Brand::muted, evidenceRow));
    // Leaves the 42-pixel badge 2 pixels of room above and below.
    evidenceRow->setMinimumHeight(46);
    connect(evidenceRow, &QPushButton::clicked, m_model, [this] { m_model->chooseEvidence(this); });
    panel->body()->addWidget(evidenceRow);

    panel->body()->addWidget(Kit::hairline());

    auto* sentence = new QVBoxLayout;
    sentence->setSpacing(8);
    sentence->addWidget(caption(QStringLiteral("WHAT HAPPENED?")));
    // Writes only on a difference, because setPlainText() resets the cursor and clears the undo
    // history. After typing, both sides already match, so a rebuild caused by an error leaves the
    // cursor in place. When they do differ, the blocker keeps the write from coming back to the
    // model as if it were typed.
    if (m_sentenceEditor->toPlainText() != m_model->sentence()) {
        const QSignalBlocker blocker(m_sentenceEditor);
        m_sentenceEditor->setPlainText(m_model->sentence());
    }
    sentence->addWidget(m_sentenceEditor);
    // Qt does not show a child that was hidden explicitly when its parent appears, so the editor
    // needs its own show() after each rebuild.
    m_sentenceEditor->show();
    panel->body()->addLayout(sentence);

    auto* strands = new QVBoxLayout;
    strands->setSpacing(8);
    strands->addWidget(caption(QStringLiteral("PRIMARY STRAND")));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_strandButtons.clear();
    for (CASStrand strand : cas::allStrands) {
        const QString raw = cas::rawValue(strand);
        auto* button = new QPushButton(cas::label(raw));
        button->setObjectName(raw + QStringLiteral("StrandButton"));
        // Says on the bus which strand is chosen, as its colours show.
        button->setCheckable(true);
        // This is the value refresh() compares with the model's strand, so it must come from the
        // same cas::rawValue().
        button->setProperty("strand", raw);
        button->setFont(Brand::font(12, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
        m_strandButtons.append(button);
        connect(button, &QPushButton::clicked, m_model,
                [model = m_model, strand] { model->setStrand(strand); });
        // Equal stretch shares the width evenly among the strands, whatever the length of their
        // labels.
        buttons->addWidget(button, 1);
    }
    strands->addLayout(buttons);
    panel->body()->addLayout(strands);
    return panel;
}

// Builds the outcomes list with its Suggest button and the line for the rationale. Ticks, count,
// button title and rationale are left for refresh(), so the panel is not complete until that has
// run.
QWidget* NativeCASLogPage::outcomesPanel() {
    auto* panel = new ToolsPanel;
    panel->setObjectName(QStringLiteral("outcomesPanel"));
    panel->body()->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(3);
    headerTexts->addWidget(caption(QStringLiteral("LEARNING OUTCOMES")));
    m_selectedCount = Kit::label(QString(), Brand::font(11), Brand::secondary, nullptr,
                                 QStringLiteral("selectedCountLabel"));
    headerTexts->addWidget(m_selectedCount);
    header->addLayout(headerTexts, 1);
    m_suggestButton = new QPushButton;
    m_suggestButton->setObjectName(QStringLiteral("suggestButton"));
    m_suggestButton->setIcon(
        QIcon(Symbols::pixmap(QStringLiteral("sparkles"), 14, Brand::secondary, devicePixelRatioF())));
    BrandGhostButtonStyle::shared().apply(m_suggestButton);
    // The model is the connection's context and is also what the lambda captures, so the call ends
    // with the model and does not depend on the page.
    connect(m_suggestButton, &QPushButton::clicked, m_model, [model = m_model] { model->suggest(); });
    header->addWidget(m_suggestButton, 0, Qt::AlignTop);
    panel->body()->addLayout(header);

    m_outcomeRows.clear();
    m_outcomeMarks.clear();
    // Numbers run from 1 to outcomeCount inclusive. Each pass appends one row and one mark, so
    // both lists stay the same length and refresh() can use one index for the two.
    for (qint64 number = 1; number <= NativeCASLogPageModel::outcomeCount; ++number) {
        auto* row = rowButton(QStringLiteral("outcome%1Button").arg(number));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        // The unticked box is a placeholder of the same 16-pixel size that markOutcome() draws, so
        // ticking it does not move the text.
        QLabel* mark = symbol(QStringLiteral("square"), 16, Brand::muted, row);
        layout->addWidget(mark, 0, Qt::AlignTop);
        m_outcomeRows.append(row);
        m_outcomeMarks.append(mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* number_ = Kit::label(QStringLiteral("LO %1").arg(number),
                                   Brand::monospacedFont(9, QFont::DemiBold), Brand::secondary, row);
        auto* text =
            Kit::label(NativeCASLogPageModel::outcomeText(number), Brand::font(11), Brand::body, row);
        for (QLabel* label : {number_, text}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(number_);
        texts->addWidget(text);
        layout->addLayout(texts, 1);
        row->setMinimumHeight(32);
        row->setCheckable(true);
        // The button has no text of its own, so a screen reader gets the outcome's wording as the
        // name and "LO 1", for example, as the description.
        row->setAccessibleName(text->text());
        row->setAccessibleDescription(number_->text());
        // The number is captured by value, so each row keeps its own after the loop has moved on.
        connect(row, &QPushButton::clicked, m_model,
                [model = m_model, number] { model->toggleOutcome(number); });
        panel->body()->addWidget(row);
    }
    m_rationale =
        Kit::label(QString(), Brand::font(11), Brand::secondary, nullptr, QStringLiteral("rationaleLabel"));
    m_rationale->setContentsMargins(0, 4, 0, 0);
    // Stays hidden until refresh() finds a rationale in the model.
    m_rationale->hide();
    panel->body()->addWidget(m_rationale);
    return panel;
}
