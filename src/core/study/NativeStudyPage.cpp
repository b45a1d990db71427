/*
 * Draws the exam-practice page from its model: the subjects, a subject's papers, then one paper's
 * setup, question, self-marking, feedback and results. Clicks and typing go to the model, and its
 * changed() schedules a redraw, for which structureKey() tells a change that needs rebuild() from
 * one that refresh() can put into the widgets already there. content() picks the view by checking
 * catalog, subject, paper and phase in that order. The question view leaves pointers in m_submit
 * and m_options for refresh(), so rebuild() empties them before it makes a new view. rebuild()
 * also carries the keyboard focus from the old view to the new one.
 */
#include "study/NativeStudyPage.h"

#include "brand/BrandAccessibility.h"
#include "brand/BrandKeyboard.h"
#include "brand/BrandSpinner.h"
#include "brand/BrandTextEditor.h"
#include "brand/BrandTheme.h"
#include "brand/KitLayout.h"
#include "brand/KitPainting.h"
#include "study/StudyWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using studyui::CardButton;
using studyui::ChipButton;
using studyui::label;

namespace {

const QString pageSubtitle = QStringLiteral("Full exam practice with immediate feedback or one test clock.");

ToolsPanel* panel(QWidget* content) {
    auto* card = new ToolsPanel;
    card->body()->addWidget(content);
    return card;
}

// Shortens the two long mathematics names and leaves other labels as they are. The text around the
// name stays: "Mathematics: Analysis and Approaches HL" becomes "Mathematics AA HL".
QString shortSubject(QString label) {
    label.replace(QStringLiteral("Mathematics: Analysis and Approaches"), QStringLiteral("Mathematics AA"));
    label.replace(QStringLiteral("Mathematics: Applications and Interpretation"),
                  QStringLiteral("Mathematics AI"));
    return label;
}

// Chips of which one is chosen: radio buttons to assistive technology, Tab stopping at the chosen.
void checkedGroup(const QList<QAbstractButton*>& chips) {
    BrandAccessibility::radioGroup(chips);
    // The static_cast checks nothing at run time, so the list may hold ChipButtons alone, as
    // setup() and choiceRow() fill it. The checked state is copied from the selection each chip
    // was made with, which came from the model.
    for (QAbstractButton* chip : chips) chip->setChecked(static_cast<ChipButton*>(chip)->isSelected());
}

QString scoreText(qint64 awarded, qint64 max) {
    return QStringLiteral("%1 / %2").arg(awarded).arg(max);
}

}  // namespace

NativeStudyPage::NativeStudyPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : ToolsPage(parent), m_navigation(&navigation), m_model(new NativeStudyPageModel(this)) {
    setObjectName(QStringLiteral("nativeStudyPage"));
    m_redraw = new studyui::PageRedraw([this] { return structureKey(); }, [this] { rebuild(); },
                                       [this] { refresh(); }, this);
    connect(m_model, &NativeStudyPageModel::changed, m_redraw, &studyui::PageRedraw::schedule);
    // The first build runs from the constructor, so m_model and m_redraw have to be set before
    // this line: rebuild() reads the model for the heading as well as for the view.
    m_redraw->rebuildNow();
}

void NativeStudyPage::showEvent(QShowEvent* event) {
    ToolsPage::showEvent(event);
    m_model->startClock();
    // Just the first show asks for the catalog. After a failure, showing the page again does not
    // reload it; Try again does, and counts its own tries.
    if (!m_loadedOnce && !m_model->catalog()) {
        m_loadedOnce = true;
        // Raised before the call, because the failure view hands this count to noteTries() and it
        // has to include the try that failed.
        ++m_catalogTries;
        (void)m_model->loadCatalog();
    }
}

void NativeStudyPage::resizeEvent(QResizeEvent* event) {
    ToolsPage::resizeEvent(event);
    placeSubjectCards();
}

// The subject cards flow into as many columns as the page's width holds, again on every resize.
void NativeStudyPage::placeSubjectCards() {
    if (!m_subjectGrid) return;
    // n cards of 230 with gaps of 10 between them need 240n - 10, so adding 10 to the room makes
    // the division come out right. A width of 800 leaves 736, and 746 / 240 gives 3 columns. From
    // 1040 up the count stays at 4, and a page too narrow for one card still gets 1.
    const int columns = std::max(1, (std::min(width(), 1040) - 64 + 10) / (230 + 10));
    // Most resizes do not change the count, and then the cards stay where they are.
    if (columns == m_subjectColumns) return;
    // The cards leave their old cells before they get new ones. removeWidget() takes a card out of
    // the layout without deleting it, and a card already destroyed reads as null here.
    for (const QPointer<QWidget>& card : std::as_const(m_subjectCards))
        if (card) m_subjectGrid->removeWidget(card);
    int index = 0;
    for (const QPointer<QWidget>& card : std::as_const(m_subjectCards)) {
        // A destroyed card takes no cell, so the ones after it close up. With 3 columns, index 4
        // lands in row 1, column 1, both counted from 0.
        if (!card) continue;
        m_subjectGrid->addWidget(card, index / columns, index % columns);
        ++index;
    }
    // Every column takes the same share, whatever its cards' texts.
    for (int column = 0; column < std::max(columns, m_subjectColumns); ++column)
        m_subjectGrid->setColumnStretch(column, column < columns ? 1 : 0);
    // Kept for the early return above, and so that the next layout knows which columns were in use
    // and have to go back to stretch 0.
    m_subjectColumns = columns;
}

// Joins what decides which widgets exist into one text: a different text calls for rebuild(), the
// same one for refresh(). A model value that changes how a view is built has to be in here, or the
// page would go on showing the old view. The typed answer, the chosen option and the heading's
// subtitle are left out on purpose of refresh(), which updates what they show in place.
QString NativeStudyPage::structureKey() const {
    const auto& m = *m_model;
    // A question being marked keeps its view: only the busy control changes (refresh()).
    const StudyPhase phase = m.phase() == StudyPhase::grading ? StudyPhase::answering : m.phase();
    // The values keep fixed places, with a dash or an empty text for a missing one, so a missing
    // subject does not read like a missing paper.
    QStringList parts{QString::number(static_cast<int>(phase)),
                      m.catalog() ? QStringLiteral("c") : QString(),
                      m.catalogError().value_or(QString()),
                      m.subject() ? m.subject()->id : QStringLiteral("-"),
                      m.paper() ? m.paper()->paper : QStringLiteral("-"),
                      m.mode() ? QString::number(static_cast<int>(*m.mode())) : QStringLiteral("-"),
                      m.level(),
                      QString::number(m.practiceTimed()),
                      QString::number(m.testCount()),
                      QString::number(m.testDuration()),
                      QString::number(m.testIndex()),
                      m.question() ? m.question()->questionId : QStringLiteral("-"),
                      m.feedback() ? QStringLiteral("f") : QString(),
                      QString::number(m.completed().size()),
                      QString::number(m.checkedPoints().size()),
                      m.error().value_or(QString())};
    // The count above is not enough: points 0 and 2 ticked and points 0 and 3 ticked both count 2
    // but need different rows. The indexes come last because their number varies.
    for (qsizetype point : m.checkedPoints()) parts << QString::number(point);
    // The ASCII unit separator keeps neighbours apart; without it 1 followed by 12 would read the
    // same as 11 followed by 2.
    return parts.join(QChar(0x1f));
}

// Names the step the student is at, with the checks in the same order as content(). It is coarser
// than structureKey(): level, mode and phase are not in it, so choosing a level rebuilds the setup
// but is no new step, and the focus is not sent to the first control.
QString NativeStudyPage::stepKey() const {
    const auto& m = *m_model;
    if (m.catalogError()) return QStringLiteral("failed");
    if (!m.catalog()) return QStringLiteral("loading");
    if (!m.subject()) return QStringLiteral("subjects");
    if (!m.paper()) return QStringLiteral("papers:") + m.subject()->id;
    return QStringLiteral("paper:") + m.paper()->paper;
}

// Replaces the view and, when the title has changed, the heading. The order matters: where the
// focus is must be read while the old widgets are still there, then the rows go, the new view is
// made and added, and the focus is placed last.
void NativeStudyPage::rebuild() {
    if (!m_navigation) return;
    const bool retryHadFocus = BrandKeyboard::holdsFocus(m_retry);
    // Neither a catalog nor an error means the reload is still out. The early return leaves
    // m_retry set, so the build that brings the answer still sees the focus on the button and can
    // move it into the new view.
    if (retryHadFocus && !m_model->catalog() && !m_model->catalogError()) {
        // "Try again" keeps the focus while the reload it asked for runs: the failure stays,
        // the button busy, until the answer replaces them.
        BrandKeyboard::setBusy(m_retry, true);
        return;
    }
    // The button goes with the failure view it belongs to; content() sets the pointer again if it
    // makes another.
    m_retry = nullptr;
    // A new step (the subjects, a subject's papers, a paper's setup) starts at its first control
    // when the focus was on the step it replaces.
    const QWidget* windowFocus = window()->focusWidget();
    // Focus in the heading or outside the page does not count as in the body, so the branches
    // below that ask for it leave such a focus alone.
    const bool focusInBody = m_body && windowFocus && m_body->isAncestorOf(windowFocus);
    const QString step = stepKey();
    // std::exchange stores the new step and hands back the old one for the comparison. Going from
    // "subjects" to a text that starts with "papers:" is a new step; a rebuild within the same
    // paper is not.
    const bool newStep = step != std::exchange(m_builtStep, step);
    // Submit (or the focus waiting for it while it marks) leads to the mark scheme's first
    // point, not past the points to "See result".
    const QWidget* focused = QApplication::focusWidget();
    const bool fromSubmit = focused && isAncestorOf(focused) &&
                            BrandKeyboard::rememberFocus(this).name == QLatin1String("submitButton");
    // Both are emptied before the view is made, since only questionView() fills them. In the other
    // views refresh() then finds no Submit and no options to update.
    m_submit = nullptr;
    m_options.clear();
    // The heading stays while its title does, so a press on Back is never cut short.
    if (m_heading && m_builtTitle == m_model->headingTitle()) {
        clearRowsAfter(1);
        // The title can stay the same while the subtitle changes, so the kept heading gets the
        // current one.
        m_heading->setSubtitle(m_model->headingSubtitle());
    } else {
        clearRows();
        m_builtTitle = m_model->headingTitle();
        m_heading = new ToolsHeading(m_builtTitle, m_model->headingSubtitle(), NativeWorkspaceTab::today,
                                     *m_navigation);
        addRow(m_heading);
    }
    // refresh() compares against this text, so it touches the heading only when the subtitle reads
    // differently.
    m_builtSubtitle = m_model->headingSubtitle().value_or(QString());
    QWidget* body = content();
    m_body = body;
    // content() gives null when a phase lacks the question or feedback it needs; the page then
    // shows its heading alone.
    if (!body) return;
    addRow(body);
    // A question arriving where the student asked for it (Get question, Next question, Skip)
    // starts at its first answer; while it loads, the focus waits where the button was, so a
    // second press of the key reaches nothing (not the heading's Back).
    const QString question = m_model->phase() == StudyPhase::answering && m_model->question()
                                 ? m_model->question()->questionId
                                 : QString();
    // Without a question on show the && stops before std::exchange, so m_builtQuestion keeps the
    // last id through loading, feedback and the other phases. The same id coming back is therefore
    // not new, and the branch below does not move the focus for it.
    const bool newQuestion = !question.isEmpty() && question != std::exchange(m_builtQuestion, question);
    if (focusInBody && qobject_cast<ToolsLoading*>(body)) {
        BrandKeyboard::waitIn(body);
    } else if (retryHadFocus || (newStep && focusInBody) || (newQuestion && focusInBody)) {
        (void)BrandKeyboard::focusFirstIn(body);
    }
    if (fromSubmit && m_model->phase() == StudyPhase::selfAssess) {
        // The row is found by the name selfAssessView() gives to index 0. Without mark points
        // there is no such row, and the focus is not moved here.
        if (auto* firstPoint = body->findChild<QWidget*>(QStringLiteral("markPoint0Button"))) {
            if (isVisible()) body->show();  // now rather than a turn later, so the focus goes there at once
            firstPoint->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Updates the widgets already on the page and replaces none, so the editor's cursor and the focus
// outlast clock ticks and typing. It deals with what structureKey() leaves out; a change that is
// in the key comes with a rebuild().
void NativeStudyPage::refresh() {
    if (!m_navigation) return;
    // The clock and the answer change often; only what they show is redrawn.
    const QString subtitle = m_model->headingSubtitle().value_or(QString());
    if (subtitle != m_builtSubtitle && m_heading) {
        m_builtSubtitle = subtitle;
        m_heading->setSubtitle(m_model->headingSubtitle());
    }
    const bool grading = m_model->phase() == StudyPhase::grading;
    // Null for multiple-choice questions and for views without a question. canSubmitWritten() is
    // asked on each refresh, so the button follows the answer as it is typed.
    if (m_submit) {
        m_submit->setText(grading ? QStringLiteral("Marking…") : QStringLiteral("Submit"));
        BrandKeyboard::setBusy(m_submit, grading, m_model->canSubmitWritten());
    }
    // The chosen option shows it is being marked and keeps the focus; the others wait.
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        // questionView() appends the rows in option order, so the place in this list is the same
        // index that a click passes to chooseOption().
        const auto& [option, mark] = m_options.at(i);
        if (!option) continue;
        const bool selected = m_model->selectedOption() == i;
        // Repeats the look questionView() gives a new row. The two have to be changed together, or
        // a row would look different after the next rebuild.
        option->setLook({selected ? Brand::active : Brand::card, Brand::hairline, 6});
        if (mark) mark->setVisible(selected && grading);
        BrandKeyboard::setBusy(option, selected && grading, !grading);
    }
}

// Picks the one view that fits the model's state. The order of the checks is what allows the
// dereferences: each builder is handed a value that the lines before it found to be set. Those
// references point into the model and serve this build alone, which is why the click handlers
// capture indexes or copies instead.
QWidget* NativeStudyPage::content() {
    const auto& m = *m_model;
    if (m.catalogError()) {
        auto* failed = new ToolsState(QStringLiteral("Study unavailable"), *m.catalogError(),
                                      QStringLiteral("Try again"), [page = QPointer(this)] {
                                          // The callback holds the page through a QPointer, so a
                                          // call after the page is gone does nothing.
                                          if (!page) return;
                                          ++page->m_catalogTries;
                                          (void)page->m_model->loadCatalog();
                                      });
        failed->noteTries(m_catalogTries);
        // ToolsState makes the button itself, so it is looked up by name. rebuild() needs it to
        // see whether the focus is on it and to show it busy during the reload.
        m_retry = failed->findChild<QPushButton*>(QStringLiteral("stateActionButton"));
        return failed;
    }
    if (!m.catalog()) return new ToolsLoading;
    if (!m.subject()) return subjectPicker(*m.catalog());
    if (!m.paper()) return paperPicker(*m.subject());
    return runner(*m.paper());
}

QWidget* NativeStudyPage::subjectPicker(const StudyCatalog& catalog) {
    QWidget* picker = Kit::column(16);
    picker->setObjectName(QStringLiteral("subjectPicker"));
    Kit::columnLayout(picker)->addWidget(
        label(QStringLiteral("Choose a subject, then the real IB paper you want to practise."),
              Brand::font(13), Brand::secondary));
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    m_subjectGrid = grid;
    // Forgets the cards of an earlier picker. The column count goes to 0, which no layout can
    // have, so placeSubjectCards() does not take its early return and leave the new grid empty.
    m_subjectCards.clear();
    m_subjectColumns = 0;
    for (size_t i = 0; i < catalog.subjects.size(); ++i) {
        const StudySubject& subject = catalog.subjects[i];
        auto* face = new QVBoxLayout;
        face->setContentsMargins(16, 16, 16, 16);
        face->setSpacing(16);
        auto* top = Kit::row(0);
        // Numbers start at 1 and are padded to two digits: index 0 shows as 01, index 9 as 10.
        top->addWidget(label(QString::asprintf("%02d", static_cast<int>(i + 1)),
                             Brand::monospacedFont(9, QFont::Medium), Brand::muted, false));
        top->addStretch();
        top->addWidget(label(QStringLiteral("↗"), Brand::font(13), Brand::secondary, false));
        face->addLayout(top);
        face->addWidget(label(shortSubject(subject.label), Brand::font(20, QFont::DemiBold), Brand::bright));
        // Shortens the paper names for the card's bottom line: labels "Paper 1" and "Paper 2"
        // become "P1 · P2".
        QStringList papers;
        for (const StudyPaper& paper : subject.papers)
            papers << paperLabel(paper.paper).replace(QStringLiteral("Paper "), QStringLiteral("P"));
        // The stretch takes the spare height, so the papers sit at the bottom of the card whether
        // the subject's name needs one line or two.
        face->addStretch();
        face->addWidget(
            label(papers.join(QStringLiteral(" · ")), Brand::monospacedFont(9, QFont::Medium), Brand::muted));
        auto* card = new CardButton({Brand::card, Brand::hairline, 8}, face);
        card->setObjectName(QStringLiteral("subjectCardButton"));
        // Assistive technology gets the full name, while the face shows the one from
        // shortSubject().
        card->setAccessibleName(subject.label);
        card->setMinimumHeight(130);
        connect(card, &QAbstractButton::clicked, m_model,
                [model = m_model, i] { model->chooseSubject(static_cast<qsizetype>(i)); });
        m_subjectCards.append(card);
    }
    Kit::columnLayout(picker)->addLayout(grid);
    // Puts the cards into the grid for the width the page has now. Without this call they would
    // stay out of the layout until the next resize.
    placeSubjectCards();
    return picker;
}

// Lists the subject's papers in the model's order, one card for each, with the way back to the
// subjects under them. A click sends the paper's index to choosePaper().
QWidget* NativeStudyPage::paperPicker(const StudySubject& subject) {
    QWidget* picker = Kit::column(14);
    picker->setObjectName(QStringLiteral("paperPicker"));
    Kit::columnLayout(picker)->addWidget(
        label(QStringLiteral("Choose a paper."), Brand::font(13, QFont::DemiBold), Brand::body));
    for (size_t i = 0; i < subject.papers.size(); ++i) {
        const StudyPaper& paper = subject.papers[i];
        auto* face = new QHBoxLayout;
        face->setContentsMargins(20, 20, 20, 20);
        face->setSpacing(14);
        QWidget* text = Kit::column(6);
        Kit::columnLayout(text)->addWidget(
            label(paperLabel(paper.paper), Brand::font(21, QFont::DemiBold), Brand::bright));
        Kit::columnLayout(text)->addWidget(label(paper.blurb, Brand::font(12), Brand::secondary));
        Kit::columnLayout(text)->addWidget(label(paper.levels.join(QStringLiteral(" · ")),
                                                 Brand::monospacedFont(9, QFont::Medium), Brand::muted));
        face->addWidget(text, 1, Qt::AlignTop);
        face->addWidget(
            label(paper.totalMarks.display(paper.levels, QStringLiteral("MARKS")) + QStringLiteral(" · ") +
                      paper.durationMin.display(paper.levels, QStringLiteral("MIN")),
                  Brand::monospacedFont(9, QFont::DemiBold), Brand::secondary, false),
            0, Qt::AlignTop);
        auto* card = new CardButton({Brand::card, Brand::hairline, 8}, face);
        card->setObjectName(QStringLiteral("paperRowButton"));
        // The face is made of separate labels and the button is given no text of its own, so the
        // name and the description are set here for assistive technology.
        card->setAccessibleName(paperLabel(paper.paper));
        card->setAccessibleDescription(paper.blurb);
        connect(card, &QAbstractButton::clicked, m_model,
                [model = m_model, i] { model->choosePaper(static_cast<qsizetype>(i)); });
        Kit::columnLayout(picker)->addWidget(card);
    }
    auto* change = studyui::button(QStringLiteral("Change subject"), BrandGhostButtonStyle::shared(),
                                   QStringLiteral("changeSubjectButton"));
    connect(change, &QPushButton::clicked, m_model, &NativeStudyPageModel::changeSubject);
    Kit::columnLayout(picker)->addWidget(change, 0, Qt::AlignLeft);
    return picker;
}

// Draws one mode as a card. The chosen one differs in fill and edge and has a tick in place of the
// arrow. Until a mode is chosen mode() is empty and equals neither, so both cards show the arrow.
QWidget* NativeStudyPage::modeCard(StudyMode mode, const QString& title, const QString& copy) {
    const bool selected = m_model->mode() == mode;
    auto* face = new QVBoxLayout;
    face->setContentsMargins(14, 14, 14, 14);
    face->setSpacing(7);
    auto* top = Kit::row(0);
    top->addWidget(label(title, Brand::font(14, QFont::DemiBold), Brand::bright, false));
    top->addStretch();
    top->addWidget(selected ? label(QStringLiteral("✓"), Brand::font(14, QFont::Bold), Brand::accent, false)
                            : label(QStringLiteral("→"), Brand::font(14), Brand::secondary, false));
    face->addLayout(top);
    face->addWidget(label(copy, Brand::font(11), Brand::secondary));
    auto* card = new CardButton(
        {selected ? Brand::active : Brand::card, selected ? Brand::edge : Brand::hairline, 6}, face);
    card->setObjectName(mode == StudyMode::practice ? QStringLiteral("practiceModeButton")
                                                    : QStringLiteral("testModeButton"));
    // A checkable button would switch itself on a click. Here the choice is the model's: the click
    // calls chooseMode(), the mode is part of structureKey(), and the rebuild makes the card anew
    // with its state in the "selected" property.
    card->setCheckable(false);
    card->setProperty("selected", selected);
    card->setAccessibleName(title);
    card->setAccessibleDescription(copy);
    connect(card, &QAbstractButton::clicked, m_model, [model = m_model, mode] { model->chooseMode(mode); });
    return card;
}

// Makes one line of chips for a number setting. The model's setter comes in as a member pointer,
// so the same code serves the question count and the test time, and each chip calls it with its
// own value. Object names are put together from name, value and "Button": a choice of 10 under
// "testCount" is "testCount10Button".
QWidget* NativeStudyPage::choiceRow(const QString& title, const std::vector<int>& choices, int selection,
                                    const QString& suffix, const QString& name,
                                    void (NativeStudyPageModel::*set)(int)) {
    auto* layout = Kit::row(5);
    layout->addWidget(label(title, Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, false));
    layout->addStretch();
    QList<QAbstractButton*> chips;
    for (int choice : choices) {
        auto* chip = new ChipButton(QString::number(choice) + suffix, choice == selection,
                                    Brand::monospacedFont(9, QFont::DemiBold), 10, 7);
        chip->setObjectName(name + QString::number(choice) + QStringLiteral("Button"));
        connect(chip, &QAbstractButton::clicked, m_model,
                [model = m_model, set, choice] { (model->*set)(choice); });
        layout->addWidget(chip);
        chips << chip;
    }
    QWidget* row = Kit::rowWidget(layout);
    // Comes after the loop because the group needs the whole list: assistive technology should
    // meet the chips as one set of radio buttons.
    checkedGroup(chips);
    return row;
}

// Builds the screen from which a question or a test starts: level and mode in the first card, and
// a second card that depends on the mode. Until a mode is chosen there is no second card and so no
// start button. Level, mode, timer and test settings are all in structureKey(), so a change to one
// of them builds this screen again with the new selection.
QWidget* NativeStudyPage::setup(const StudyPaper& paper) {
    const auto& m = *m_model;
    QWidget* setupColumn = Kit::column(14);
    setupColumn->setObjectName(QStringLiteral("studySetup"));

    QWidget* first = Kit::column(14);
    auto* levels = Kit::row(5);
    levels->addWidget(
        label(QStringLiteral("LEVEL"), Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, false));
    levels->addStretch();
    QList<QAbstractButton*> levelChips;
    for (const QString& level : paper.levels) {
        auto* chip =
            new ChipButton(level, level == m.level(), Brand::monospacedFont(10, QFont::DemiBold), 12, 7);
        chip->setObjectName(QStringLiteral("level") + level + QStringLiteral("Button"));
        // The level is copied into the handler: the loop variable refers into the paper, which the
        // handler must not depend on after this build.
        connect(chip, &QAbstractButton::clicked, m_model,
                [model = m_model, level] { model->chooseLevel(level); });
        levels->addWidget(chip);
        levelChips << chip;
    }
    Kit::columnLayout(first)->addWidget(Kit::rowWidget(levels));
    checkedGroup(levelChips);
    Kit::columnLayout(first)->addWidget(studyui::rule());
    Kit::columnLayout(first)->addWidget(label(QStringLiteral("HOW DO YOU WANT TO PRACTISE?"),
                                              Brand::monospacedFont(9, QFont::DemiBold, 0.5), Brand::muted));
    auto* modes = Kit::row(10);
    modes->addWidget(
        modeCard(StudyMode::practice, QStringLiteral("One question"), QStringLiteral("Immediate feedback")));
    modes->addWidget(
        modeCard(StudyMode::test, QStringLiteral("Exam conditions"), QStringLiteral("One clock")));
    Kit::columnLayout(first)->addLayout(modes);
    Kit::columnLayout(setupColumn)->addWidget(panel(first));

    if (m.mode() == StudyMode::practice) {
        QWidget* practice = Kit::column(14);
        auto* timed = new QCheckBox(QStringLiteral("Question timer"));
        timed->setObjectName(QStringLiteral("questionTimerSwitch"));
        // Set before toggled is connected, so showing the model's value does not call its setter.
        timed->setChecked(m.practiceTimed());
        timed->setFont(Brand::font(13));
        Kit::styleCheckBox(timed);
        connect(timed, &QCheckBox::toggled, m_model, &NativeStudyPageModel::setPracticeTimed);
        Kit::columnLayout(practice)->addWidget(timed);
        auto* get = studyui::button(QStringLiteral("Get question"), BrandLargePrimaryButtonStyle::shared(),
                                    QStringLiteral("getQuestionButton"));
        connect(get, &QPushButton::clicked, m_model, &NativeStudyPageModel::getQuestionPressed);
        Kit::columnLayout(practice)->addWidget(get);
        Kit::columnLayout(setupColumn)->addWidget(panel(practice));
    } else if (m.mode() == StudyMode::test) {
        QWidget* test = Kit::column(15);
        Kit::columnLayout(test)->addWidget(
            choiceRow(QStringLiteral("QUESTIONS"), NativeStudyPageModel::testCounts, m.testCount(), QString(),
                      QStringLiteral("testCount"), &NativeStudyPageModel::setTestCount));
        // The suffix is added to the chip's text alone: a choice of 30 would read "30m", while the
        // setter gets the number 30.
        Kit::columnLayout(test)->addWidget(choiceRow(
            QStringLiteral("TIME"), NativeStudyPageModel::testDurations, m.testDuration(),
            QStringLiteral("m"), QStringLiteral("testDuration"), &NativeStudyPageModel::setTestDuration));
        auto* start = studyui::button(QStringLiteral("Start test"), BrandLargePrimaryButtonStyle::shared(),
                                      QStringLiteral("startTestButton"));
        connect(start, &QPushButton::clicked, m_model, &NativeStudyPageModel::startTest);
        Kit::columnLayout(test)->addWidget(start);
        Kit::columnLayout(setupColumn)->addWidget(panel(test));
    }
    auto* change = studyui::button(QStringLiteral("Change paper"), BrandGhostButtonStyle::shared(),
                                   QStringLiteral("changePaperButton"));
    connect(change, &QPushButton::clicked, m_model, &NativeStudyPageModel::changePaper);
    Kit::columnLayout(setupColumn)->addWidget(change, 0, Qt::AlignLeft);
    return setupColumn;
}

// Maps the phase to its view. Answering and grading share one, which is what lets a question keep
// its widgets while it is marked. A phase that finds its question or feedback missing gives null,
// and rebuild() then adds nothing under the heading.
QWidget* NativeStudyPage::runner(const StudyPaper& paper) {
    const auto& m = *m_model;
    switch (m.phase()) {
        case StudyPhase::setup:
            return setup(paper);
        case StudyPhase::loading:
            return new ToolsLoading;
        case StudyPhase::answering:
        case StudyPhase::grading:
            return m.question() ? questionView(*m.question()) : nullptr;
        case StudyPhase::selfAssess:
            return m.question() ? selfAssessView() : nullptr;
        case StudyPhase::feedback:
            return m.question() && m.feedback() ? feedbackView(*m.question(), *m.feedback()) : nullptr;
        case StudyPhase::results:
            return resultsView();
        case StudyPhase::error:
            return new ToolsState(QStringLiteral("Study could not continue"),
                                  m.error().value_or(QStringLiteral("Something went wrong.")),
                                  QStringLiteral("Back to setup"), [model = QPointer(m_model)] {
                                      if (model) model->resetRunner();
                                  });
    }
    return nullptr;
}

// Builds the question with option rows or an editor, as isMultipleChoice() decides. An option goes
// to the model with its click; a written answer is kept there by setAnswer() until Submit calls
// submitCurrent(). For later changes refresh() uses what is left in m_options or m_submit.
QWidget* NativeStudyPage::questionView(const StudyQuestion& question) {
    const auto& m = *m_model;
    QWidget* view = Kit::column(12);
    view->setObjectName(QStringLiteral("questionView"));
    auto* header = Kit::row(10);
    header->addWidget(
        label(question.topic.toUpper(), Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, false));
    header->addStretch();
    if (m.mode() == StudyMode::test) {
        // testIndex() starts at 0: index 2 in a test of 10 shows as 3 / 10.
        auto* counter = label(QStringLiteral("%1 / %2").arg(m.testIndex() + 1).arg(m.testCount()),
                              Brand::monospacedFont(9, QFont::Medium), Brand::muted, false);
        counter->setObjectName(QStringLiteral("testCounterLabel"));
        header->addWidget(counter);
    }
    header->addWidget(
        label(marksLabel(question.marks), Brand::monospacedFont(9, QFont::Medium), Brand::muted, false));
    Kit::columnLayout(view)->addLayout(header);
    if (question.stimulus && !question.stimulus->isEmpty()) {
        Kit::columnLayout(view)->addWidget(label(*question.stimulus, Brand::font(12), Brand::secondary));
    }
    auto* prompt = label(question.prompt, Brand::font(20, QFont::DemiBold), Brand::bright);
    prompt->setObjectName(QStringLiteral("promptLabel"));
    Kit::columnLayout(view)->addWidget(prompt);

    const bool grading = m.phase() == StudyPhase::grading;
    if (isMultipleChoice(question)) {
        QWidget* options = Kit::column(8);
        // The options are dereferenced on the word of isMultipleChoice(), which must be true only
        // for a question that has them.
        for (qsizetype i = 0; i < question.options->size(); ++i) {
            const bool selected = m.selectedOption() == i;
            auto* face = new QHBoxLayout;
            face->setContentsMargins(13, 13, 13, 13);
            face->setSpacing(12);
            auto* letter =
                label(optionLetter(i), Brand::monospacedFont(11, QFont::Bold), Brand::secondary, false);
            letter->setFixedWidth(28);
            face->addWidget(letter);
            face->addWidget(label(question.options->at(i), Brand::font(13), Brand::bright), 1);
            auto* spinner = new BrandSpinner(13);
            // Hidden before it has a parent: shown now, it would open as a window of its own.
            if (!(selected && grading)) spinner->hide();
            face->addWidget(spinner, 0, Qt::AlignVCenter);
            auto* option = new CardButton({selected ? Brand::active : Brand::card, Brand::hairline, 6}, face);
            option->setObjectName(QStringLiteral("option%1Button").arg(i));
            // Marking normally keeps the rows and refresh() switches them off; this line is for a
            // view built while the marking is already running.
            option->setEnabled(!grading);
            connect(option, &QAbstractButton::clicked, m_model,
                    [model = m_model, i] { model->chooseOption(i); });
            Kit::columnLayout(options)->addWidget(option);
            m_options.append({option, spinner});
        }
        Kit::columnLayout(view)->addWidget(options);
        if (m.markingFailed() && m.error()) {
            // The chosen option stays chosen; the student sends it again or leaves.
            auto* note = label(*m.error(), Brand::font(12), Brand::warning);
            note->setObjectName(QStringLiteral("answerNoteLabel"));
            Kit::columnLayout(view)->addWidget(note);
            auto* buttons = Kit::row(10);
            buttons->addWidget(backToSetupButton());
            buttons->addStretch();
            auto* again = studyui::button(QStringLiteral("Submit again"), BrandPrimaryButtonStyle::shared(),
                                          QStringLiteral("submitAgainButton"));
            connect(again, &QPushButton::clicked, m_model, [model = m_model] { (void)model->submitCurrent(); });
            buttons->addWidget(again);
            Kit::columnLayout(view)->addLayout(buttons);
            // The view is not in the page yet: rebuild() adds it after content() returns. The
            // timer puts the focus off until then, so it also comes after the focus rebuild() may
            // set itself. With the button as context object, the call is dropped if the button is
            // deleted first.
            if (m.phase() == StudyPhase::answering)
                QTimer::singleShot(0, again, [again] { again->setFocus(); });
        }
    } else {
        auto* editor = new BrandTextEditor;
        editor->setObjectName(QStringLiteral("answerEditor"));
        editor->setAccessibleName(QStringLiteral("Your answer"));
        // Brings back what was typed before a rebuild. It is put in before textChanged is
        // connected, so it does not go to the model as an edit.
        editor->setPlainText(m.answer());
        editor->setFont(Brand::font(13));
        editor->setMinimumHeight(150);
        editor->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                           "border-radius: 6px; padding: 10px; }")
                .arg(Brand::card.name(), Brand::bright.name(), Brand::hairline.name()));
        // Sends the whole text on each edit. The answer is not part of structureKey(), so a
        // keystroke by itself does not ask for a new editor.
        connect(editor, &QPlainTextEdit::textChanged, m_model,
                [model = m_model, editor] { model->setAnswer(editor->toPlainText()); });
        Kit::columnLayout(view)->addWidget(editor);
        if (m.error()) {
            auto* note = label(*m.error(), Brand::font(12), Brand::warning);
            note->setObjectName(QStringLiteral("answerNoteLabel"));
            Kit::columnLayout(view)->addWidget(note);
        }
        auto* buttons = Kit::row(10);
        auto* skip = studyui::button(QStringLiteral("Skip"), BrandGhostButtonStyle::shared(),
                                     QStringLiteral("skipButton"));
        connect(skip, &QPushButton::clicked, m_model, [model = m_model] { (void)model->skipCurrent(); });
        buttons->addWidget(skip);
        if (m.markingFailed()) buttons->addWidget(backToSetupButton());
        buttons->addStretch();
        m_submit = studyui::button(grading ? QStringLiteral("Marking…") : QStringLiteral("Submit"),
                                   BrandPrimaryButtonStyle::shared(), QStringLiteral("submitButton"));
        // The same text and busy state that refresh() sets, needed here for a view built in the
        // middle of a marking; the click handler can then stay the same in both states.
        BrandKeyboard::setBusy(m_submit, grading, m.canSubmitWritten());
        connect(m_submit, &QPushButton::clicked, m_model,
                [model = m_model] { (void)model->submitCurrent(); });
        buttons->addWidget(m_submit);
        Kit::columnLayout(view)->addLayout(buttons);
        // After a failed marking the focus waits on Submit, beside its error, to send the answer again.
        QWidget* focus = m.markingFailed() ? static_cast<QWidget*>(m_submit) : editor;
        // Put off for the same reason as in the multiple-choice branch. It is skipped while
        // marking, when there is nothing to type or send.
        if (m.phase() == StudyPhase::answering)
            QTimer::singleShot(0, focus, [focus] { focus->setFocus(); });
    }
    return view;
}

// Shared by both kinds of question after a failed marking. It calls resetRunner(), as the button
// of the error view does.
QPushButton* NativeStudyPage::backToSetupButton() {
    auto* back = studyui::button(QStringLiteral("Back to setup"), BrandGhostButtonStyle::shared(),
                                 QStringLiteral("backToSetupButton"));
    connect(back, &QPushButton::clicked, m_model, [model = m_model] { model->resetRunner(); });
    return back;
}

// Shows the mark-scheme points as rows to tick. A click toggles the point in the model and draws
// nothing itself; the checked points are part of structureKey(), so the new tick comes with the
// rebuild that follows.
QWidget* NativeStudyPage::selfAssessView() {
    const auto& m = *m_model;
    QWidget* view = Kit::column(14);
    view->setObjectName(QStringLiteral("selfAssessView"));
    Kit::columnLayout(view)->addWidget(
        label(QStringLiteral("Mark like the examiner"), Brand::font(22, QFont::DemiBold), Brand::bright));
    Kit::columnLayout(view)->addWidget(
        label(QStringLiteral("Tick the mark-scheme points your answer genuinely contains."), Brand::font(13),
              Brand::secondary));
    for (qsizetype i = 0; i < m.markPoints().size(); ++i) {
        const bool checked = m.checkedPoints().contains(i);
        auto* face = new QHBoxLayout;
        face->setContentsMargins(0, 4, 0, 4);
        face->setSpacing(10);
        face->addWidget(checked ? label(QStringLiteral("☑"), Brand::font(15), Brand::accent, false)
                                : label(QStringLiteral("☐"), Brand::font(15), Brand::muted, false),
                        0, Qt::AlignTop);
        face->addWidget(label(m.markPoints()[i], Brand::font(12), Brand::body), 1);
        auto* point = new CardButton({Qt::transparent, Qt::transparent, 0}, face);
        // rebuild() looks for the first row by this name, "markPoint0Button", to give it the focus
        // after Submit.
        point->setObjectName(QStringLiteral("markPoint%1Button").arg(i));
        // A check box to assistive technology, its state the model's; the face draws the tick.
        point->setCheckable(true);
        point->setChecked(checked);
        // Connected to clicked, not toggled: setChecked() does not emit clicked, so setting the
        // state above can never toggle the point in the model.
        connect(point, &QAbstractButton::clicked, m_model,
                [model = m_model, i] { model->toggleMarkPoint(i); });
        Kit::columnLayout(view)->addWidget(point);
    }
    auto* done = studyui::button(QStringLiteral("See result"), BrandLargePrimaryButtonStyle::shared(),
                                 QStringLiteral("seeResultButton"));
    connect(done, &QPushButton::clicked, m_model, [model = m_model] { (void)model->finishSelfAssess(); });
    Kit::columnLayout(view)->addWidget(done);
    return view;
}

namespace {

// Makes a title with one bulleted line for each item. An empty list would still show its title, so
// feedbackView() checks for items before it calls this.
QWidget* feedbackList(const QString& title, const QStringList& items, const QColor& color) {
    QWidget* list = Kit::column(5);
    Kit::columnLayout(list)->addWidget(label(title, Brand::monospacedFont(9, QFont::DemiBold), color));
    for (const QString& item : items)
        Kit::columnLayout(list)->addWidget(label(QStringLiteral("• ") + item, Brand::font(12), Brand::body));
    return list;
}

}  // namespace

// Puts the score first, then strengths, improvements and mark points. Each of these parts is left
// out when it is empty, its heading or rule included, so feedback with just a score gives a card
// with just the score line.
QWidget* NativeStudyPage::feedbackView(const StudyQuestion& question, const StudyFeedback& feedback) {
    QWidget* view = Kit::column(14);
    view->setObjectName(QStringLiteral("feedbackView"));
    QWidget* inner = Kit::column(14);
    auto* score = Kit::row(6);
    const QFont big = Brand::font(38, QFont::DemiBold);
    auto* awarded = label(QString::number(feedback.awarded), big, Brand::bright, false);
    awarded->setObjectName(QStringLiteral("awardedLabel"));
    score->addWidget(awarded, 0, Qt::AlignBottom);
    // Box layouts have no baseline alignment: small texts sit on the big figure's baseline by
    // standing as far above the bottom as the big font's descent exceeds theirs.
    auto onBaseline = [&](QLabel* small) {
        // With a descent of 10 for the big font and 3 for the small one, the bottom margin is 7,
        // and both texts stand on the same line.
        small->setContentsMargins(0, 0, 0,
                                  QFontMetrics(big).descent() - QFontMetrics(small->font()).descent());
        score->addWidget(small, 0, Qt::AlignBottom);
    };
    onBaseline(label(QStringLiteral("/ %1").arg(feedback.max), Brand::monospacedFont(11, QFont::Medium),
                     Brand::muted, false));
    score->addStretch();
    onBaseline(label(question.topic.toUpper(), Brand::monospacedFont(9, QFont::Medium), Brand::muted, false));
    Kit::columnLayout(inner)->addLayout(score);
    if (!feedback.strengths.isEmpty()) {
        QWidget* list = feedbackList(QStringLiteral("WHAT WORKED"), feedback.strengths, Brand::success);
        list->setObjectName(QStringLiteral("strengthsList"));
        Kit::columnLayout(inner)->addWidget(list);
    }
    if (!feedback.improvements.isEmpty()) {
        QWidget* list = feedbackList(QStringLiteral("NEXT FIX"), feedback.improvements, Brand::warning);
        list->setObjectName(QStringLiteral("improvementsList"));
        Kit::columnLayout(inner)->addWidget(list);
    }
    if (!feedback.markPoints.empty()) {
        Kit::columnLayout(inner)->addWidget(studyui::rule());
        for (const StudyMarkPoint& point : feedback.markPoints) {
            auto* line = Kit::row(8);
            line->addWidget(
                point.awarded
                    ? label(QStringLiteral("✓"), Brand::font(12, QFont::Bold), Brand::success, false)
                    : label(QStringLiteral("−"), Brand::font(12, QFont::Bold), Brand::muted, false),
                0, Qt::AlignTop);
            QWidget* text = Kit::column(2);
            Kit::columnLayout(text)->addWidget(
                label(point.point, Brand::font(11, QFont::DemiBold), Brand::body));
            // A point without a note gets no second label, so no empty line opens under it.
            if (!point.note.isEmpty())
                Kit::columnLayout(text)->addWidget(label(point.note, Brand::font(10), Brand::muted));
            line->addWidget(text, 1);
            Kit::columnLayout(inner)->addLayout(line);
        }
    }
    Kit::columnLayout(view)->addWidget(panel(inner));
    auto* buttons = Kit::row(10);
    auto* retry = studyui::button(QStringLiteral("Retry"), BrandGhostButtonStyle::shared(),
                                  QStringLiteral("retryButton"));
    connect(retry, &QPushButton::clicked, m_model, &NativeStudyPageModel::retry);
    buttons->addWidget(retry);
    buttons->addStretch();
    auto* next = studyui::button(QStringLiteral("Next question"), BrandPrimaryButtonStyle::shared(),
                                 QStringLiteral("nextQuestionButton"));
    connect(next, &QPushButton::clicked, m_model, &NativeStudyPageModel::nextQuestion);
    buttons->addWidget(next);
    Kit::columnLayout(view)->addLayout(buttons);
    return view;
}

// Sums up a test from the completed questions, then lists them. Both sides of the total count
// those questions alone: 3 / 4 and 5 / 6 give 8 / 10, and a question that was not reached adds
// nothing to the maximum.
QWidget* NativeStudyPage::resultsView() {
    const auto& m = *m_model;
    QWidget* view = Kit::column(14);
    view->setObjectName(QStringLiteral("resultsView"));
    qint64 awarded = 0;
    qint64 max = 0;
    for (const StudyCompleted& done : m.completed()) {
        awarded += done.feedback.awarded;
        max += done.feedback.max;
    }
    QWidget* summary = Kit::column(8);
    auto* total = label(scoreText(awarded, max), Brand::font(37, QFont::DemiBold), Brand::bright, false);
    total->setObjectName(QStringLiteral("totalLabel"));
    Kit::columnLayout(summary)->addWidget(total);
    const auto answered = static_cast<int>(m.completed().size());
    auto* countLine = label(QStringLiteral("%1 OF %2 QUESTIONS ANSWERED").arg(answered).arg(m.testCount()),
                            Brand::monospacedFont(9, QFont::DemiBold), Brand::muted);
    countLine->setObjectName(QStringLiteral("answeredLabel"));
    Kit::columnLayout(summary)->addWidget(countLine);
    // Left out when as many questions were completed as the test has. With 7 of 10 completed it
    // speaks of "3 questions"; with 9 of 10 the second argument is empty and it reads "1
    // question".
    if (answered < m.testCount()) {
        const int missed = m.testCount() - answered;
        auto* missedLine = label(QStringLiteral("%1 question%2 not reached before the clock ended.")
                                     .arg(missed)
                                     .arg(missed == 1 ? QString() : QStringLiteral("s")),
                                 Brand::font(11), Brand::secondary);
        missedLine->setObjectName(QStringLiteral("missedLabel"));
        Kit::columnLayout(summary)->addWidget(missedLine);
    }
    auto* another = studyui::button(QStringLiteral("Start another"), BrandPrimaryButtonStyle::shared(),
                                    QStringLiteral("startAnotherButton"));
    connect(another, &QPushButton::clicked, m_model, &NativeStudyPageModel::startAnother);
    Kit::columnLayout(summary)->addWidget(another, 0, Qt::AlignLeft);
    Kit::columnLayout(view)->addWidget(panel(summary));
    // The rows follow the order of completed() and are numbered by their place in it, from 1. Each
    // shows its own question's score, and these add up to the total above.
    for (size_t i = 0; i < m.completed().size(); ++i) {
        const StudyCompleted& done = m.completed()[i];
        auto* line = Kit::row(10);
        QWidget* text = Kit::column(5);
        Kit::columnLayout(text)->addWidget(
            label(QStringLiteral("QUESTION %1 · %2").arg(i + 1).arg(done.question.topic.toUpper()),
                  Brand::monospacedFont(8, QFont::Medium), Brand::muted));
        Kit::columnLayout(text)->addWidget(label(done.question.prompt, Brand::font(12), Brand::body));
        line->addWidget(text, 1, Qt::AlignTop);
        line->addWidget(label(scoreText(done.feedback.awarded, done.feedback.max),
                              Brand::monospacedFont(10, QFont::DemiBold), Brand::bright, false),
                        0, Qt::AlignTop);
        auto* card = panel(Kit::rowWidget(line));
        card->setObjectName(QStringLiteral("resultRow"));
        Kit::columnLayout(view)->addWidget(card);
    }
    return view;
}
