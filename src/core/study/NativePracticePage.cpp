/*
 * Draws quick practice from the model's state: a list of papers, then one question with its answer
 * rows, then the verdict. A click calls the model, the model emits changed(), and the redraw runs
 * rebuild(), which drops the rows under the heading and makes them again from what the model holds
 * at that moment. Between builds the page remembers the question it last showed and whether it was
 * loading; rebuild() compares these with the new state to decide where the keyboard focus goes.
 * The papers are asked for on the first show, not in the constructor.
 */
#include "study/NativePracticePage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "study/StudyWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using studyui::CardButton;
using studyui::label;

NativePracticePage::NativePracticePage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : ToolsPage(parent), m_navigation(&navigation), m_model(new NativePracticePageModel(this)) {
    setObjectName(QStringLiteral("nativePracticePage"));
    // The first and third callbacks are empty: unlike the study page, this one has no structure
    // key and no light refresh, so a redraw here is a full rebuild().
    m_redraw = new studyui::PageRedraw(
        {}, [this] { rebuild(); }, {}, this);
    connect(m_model, &NativePracticePageModel::changed, m_redraw, &studyui::PageRedraw::schedule);
    // Draws without waiting for a changed(): with no choice, options or error yet, rebuild() gives
    // the heading and a loading row.
    m_redraw->rebuildNow();
}

void NativePracticePage::showEvent(QShowEvent* event) {
    ToolsPage::showEvent(event);
    // A show event comes each time the page appears, so the flag keeps a second show from starting
    // a second load. After a failure the load is asked for again by the error row's button.
    if (!m_loadStarted && !m_model->options()) {
        m_loadStarted = true;
        (void)m_model->loadOptions();
    }
}

void NativePracticePage::rebuild() {
    // The QPointer turns null when the navigation is destroyed. A redraw that comes after that
    // could not build a heading, so it leaves the rows as they are.
    if (!m_navigation) return;
    const auto& m = *m_model;
    // A question asked for from the page (a paper row, Next question, Retry) starts at its first
    // answer; while it loads, the focus waits where the pressed button was, so a second press of
    // the key reaches nothing (not Change paper, not the heading's Back).
    const QWidget* windowFocus = window()->focusWidget();
    // Read before the rows are cleared, because the focused button may be one of them. Focus
    // inside the heading does not count: the heading is kept, and so is its focus.
    const bool focusInBody = windowFocus && isAncestorOf(windowFocus) &&
                             !(m_heading && m_heading->isAncestorOf(windowFocus));
    // Takes the flag left by the last build and lowers it in one step; the loading branch below
    // raises it again if this build shows a load.
    const bool wasLoading = std::exchange(m_builtLoading, false);
    // Empty while a question loads. A question is new when it follows a loading build, even under
    // the same id, or when its id differs from the last one built. After a load, q1 is new;
    // picking an answer builds q1 again, which is not, so the focus is not sent back to the first
    // row.
    const QString question = m.choice() && !m.loading() && m.question() ? m.question()->questionId : QString();
    const bool newQuestion =
        !question.isEmpty() && (wasLoading || question != m_builtQuestion);
    m_builtQuestion = question;
    // The heading stays, so a press on Back is never cut short.
    if (m_heading) {
        clearRowsAfter(1);
    } else {
        clearRows();
        m_heading = new ToolsHeading(QStringLiteral("Quick practice"),
                                     QStringLiteral("Get a question, answer it, get the next one."),
                                     NativeWorkspaceTab::today, *m_navigation);
        addRow(m_heading);
    }
    // The error stands above the rest, not in its place. After a failed marking the question stays
    // below it; after a failed question load the model has dropped the question, so just Change
    // paper follows.
    if (m.error()) {
        auto* state = new ToolsState(QStringLiteral("Practice could not continue"), *m.error(),
                                     m.choice() ? QStringLiteral("Retry") : QStringLiteral("Try again"),
                                     [model = QPointer(m_model)] {
                                         if (model) model->errorActionPressed();
                                     });
        state->setObjectName(QStringLiteral("practiceErrorState"));
        addRow(state);
    }
    if (!m.choice()) {
        if (!m.options()) {
            // With an error and no papers, the error row stands alone: a loading row beside it
            // would promise a reply that is not on its way.
            if (!m.error()) addRow(new ToolsLoading);
            return;
        }
        auto* intro = new ToolsPanel;
        intro->body()->addWidget(label(
            QStringLiteral("Pick a paper. You’ll get one multiple-choice question and an immediate verdict."),
            Brand::font(13), Brand::secondary));
        addRow(intro);
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("paperList"));
        auto* rowsLayout = new QVBoxLayout(list);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        for (size_t i = 0; i < m.options()->size(); ++i) {
            auto* face = new QHBoxLayout;
            face->setContentsMargins(0, 14, 0, 14);
            face->addWidget(label((*m.options())[i].rowText(), Brand::font(14, QFont::Medium), Brand::bright),
                            1);
            face->addWidget(label(QStringLiteral("→"), Brand::font(14), Brand::secondary, false));
            auto* paperRow = new CardButton({Qt::transparent, Qt::transparent, 0}, face);
            paperRow->setObjectName(QStringLiteral("paperRowButton"));
            // The row sends its index, not the paper; choosePaper() checks it against the options
            // held at the time of the click.
            connect(paperRow, &QAbstractButton::clicked, m_model,
                    [model = m_model, i] { model->choosePaper(static_cast<qsizetype>(i)); });
            rowsLayout->addWidget(paperRow);
            rowsLayout->addWidget(studyui::rule());
        }
        addRow(list);
        return;
    }
    QWidget* answers = nullptr;
    if (m.loading()) {
        auto* loading = new ToolsLoading;
        addRow(loading);
        // The next build reads this, so the question that ends the load counts as new.
        m_builtLoading = true;
        if (focusInBody) BrandKeyboard::waitIn(loading);
    } else if (m.question()) {
        addRow(questionPanel(*m.question()));
        answers = new QWidget;
        answers->setObjectName(QStringLiteral("answerRows"));
        auto* answersLayout = new QVBoxLayout(answers);
        answersLayout->setContentsMargins(0, 0, 0, 0);
        answersLayout->setSpacing(8);
        // A question without options gives a count of 0: the prompt is shown with no answer rows
        // under it.
        const qsizetype count = m.question()->options ? m.question()->options->size() : 0;
        for (qsizetype i = 0; i < count; ++i) answersLayout->addWidget(answerRow(*m.question(), i));
        addRow(answers);
        if (m.grading()) {
            auto* marking = label(QStringLiteral("MARKING…"), Brand::monospacedFont(10, QFont::DemiBold),
                                  Brand::secondary);
            marking->setObjectName(QStringLiteral("markingLabel"));
            addRow(marking);
        } else if (m.correct()) {
            // An empty correct() means no verdict yet; the bool inside it picks the text and the
            // colour.
            auto* verdict =
                label(*m.correct() ? QStringLiteral("CORRECT") : QStringLiteral("NOT THIS ONE"),
                      Brand::monospacedFont(11, QFont::Bold), *m.correct() ? Brand::success : Brand::danger);
            verdict->setObjectName(QStringLiteral("verdictLabel"));
            addRow(verdict);
            auto* next =
                studyui::button(QStringLiteral("Next question"), BrandLargePrimaryButtonStyle::shared(),
                                QStringLiteral("nextQuestionButton"));
            connect(next, &QPushButton::clicked, m_model, &NativePracticePageModel::nextQuestionPressed);
            addRow(next);
        }
    }
    // Reached in each state that has a choice, a running load or marking included. changePaper()
    // makes the reply still on its way stale, so leaving early is allowed.
    auto* change = studyui::button(QStringLiteral("Change paper"), BrandGhostButtonStyle::shared(),
                                   QStringLiteral("changePaperButton"));
    connect(change, &QPushButton::clicked, m_model, &NativePracticePageModel::changePaper);
    addRow(change);
    // Comes last, when the answers are already in the page, and leaves a focus outside the old
    // rows where it was.
    if (newQuestion && focusInBody && answers) (void)BrandKeyboard::focusFirstIn(answers);
}

QWidget* NativePracticePage::questionPanel(const ExamQuestion& question) {
    auto* card = new ToolsPanel;
    card->setObjectName(QStringLiteral("questionPanel"));
    card->body()->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(
        label(question.topic.toUpper(), Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, false));
    header->addStretch();
    auto* marks =
        label(marksLabel(question.marks), Brand::monospacedFont(9, QFont::Medium), Brand::muted, false);
    marks->setObjectName(QStringLiteral("marksLabel"));
    header->addWidget(marks);
    card->body()->addLayout(header);
    if (question.stimulus && !question.stimulus->isEmpty()) {
        card->body()->addWidget(label(*question.stimulus, Brand::font(12), Brand::secondary));
    }
    auto* prompt = label(question.prompt, Brand::font(20, QFont::DemiBold), Brand::bright);
    prompt->setObjectName(QStringLiteral("promptLabel"));
    card->body()->addWidget(prompt);
    return card;
}

// Builds one option's row from picked(), correct() and answersEnabled(); a later change is shown
// by a new build, not by updating the row. The options are read without a check, so the caller
// must have made sure that they are set and that index is below their count, as the loop in
// rebuild() does.
QWidget* NativePracticePage::answerRow(const ExamQuestion& question, qsizetype index) {
    const auto& m = *m_model;
    // An empty picked() equals no index, so before a click no row counts as picked.
    const bool picked = m.picked() == index;
    auto* face = new QHBoxLayout;
    face->setContentsMargins(13, 13, 13, 13);
    face->setSpacing(12);
    auto* letter =
        label(optionLetter(index), Brand::monospacedFont(11, QFont::Bold), Brand::secondary, false);
    letter->setFixedWidth(26);
    letter->setAlignment(Qt::AlignCenter);
    face->addWidget(letter);
    face->addWidget(label(question.options->at(index), Brand::font(13), Brand::bright), 1);
    QColor stroke = Brand::hairline;
    if (picked) {
        // The picked row has three looks: an ellipsis with the plain edge until the verdict is in,
        // then a tick or a cross with the edge in the same colour. The other rows do not show
        // which answer was right.
        QLabel* mark = nullptr;
        if (!m.correct()) {
            mark = label(QStringLiteral("…"), Brand::font(14, QFont::Bold), Brand::secondary, false);
        } else if (*m.correct()) {
            mark = label(QStringLiteral("✓"), Brand::font(14, QFont::Bold), Brand::success, false);
            stroke = Brand::success;
        } else {
            mark = label(QStringLiteral("✕"), Brand::font(14, QFont::Bold), Brand::danger, false);
            stroke = Brand::danger;
        }
        // The mark sits within the answer's first line, so picking a row never moves the rows below.
        mark->setFixedHeight(QFontMetrics(Brand::font(13)).height());
        mark->setAlignment(Qt::AlignCenter);
        face->addWidget(mark, 0, Qt::AlignTop);
    }
    auto* button = new CardButton({picked ? Brand::active : Brand::card, stroke, 6}, face);
    button->setObjectName(QStringLiteral("answer%1Button").arg(index));
    // A verdict keeps the pick, so the rows stay off until the next question; a failed marking
    // clears it, which turns them on again.
    button->setEnabled(m.answersEnabled());
    connect(button, &QAbstractButton::clicked, m_model,
            [model = m_model, index] { (void)model->answer(index); });
    return button;
}
