/*
 * Shows the daily word game and passes the student's typing, guesses and hint requests to the page
 * model. Control runs in a circle: a widget calls the model, the model emits changed(), and the
 * redraw helper scheduled by it works with structureKey(), rebuild() and refresh(). rebuild()
 * replaces the rows for a new stage, while refresh() writes the model's state into the widgets
 * that exist. Those widgets are held in QPointers, because a given stage has only some of them and
 * a rebuild discards the old ones. The board is a separate widget that paints its own copy of the
 * attempt.
 */
#include "study/NativeLexoryPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "common/Characters.h"
#include "common/Clock.h"
#include "study/LexoryGame.h"
#include "study/StudyWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

using studyui::label;

namespace {

constexpr int tileSize = 48;
constexpr int tileGap = 5;

// The user-perceived characters of a word, at most `count` of them.
QStringList characters(const QString& word, qint64 count) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    // toNextBoundary() returns -1 past the end, so a word shorter than `count` simply gives fewer
    // entries. Splitting by grapheme keeps an accented letter in one tile, in line with how the
    // input was counted.
    for (qsizetype end = finder.toNextBoundary(); end >= 0 && result.size() < count;
         end = finder.toNextBoundary()) {
        if (end > start) result << word.mid(start, end - start);
        start = end;
    }
    return result;
}

}  // namespace

// The attempt must be in place before the body runs, since sizeHint() reads it for the minimum
// height. The vertical policy is Fixed, so the layout gives the board exactly that height.
LexoryBoardView::LexoryBoardView(LexoryAttempt attempt, QWidget* parent)
    : QWidget(parent), m_attempt(std::move(attempt)) {
    setObjectName(QStringLiteral("lexoryBoard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(sizeHint().height());
}

QSize LexoryBoardView::sizeHint() const {
    const auto columns = static_cast<int>(lexory::columns(m_attempt));
    const auto rows = static_cast<int>(lexory::rows(m_attempt));
    // There is one gap fewer than there are tiles: five columns need 5 * 48 + 4 * 5 = 260 pixels,
    // and six rows need 313.
    const int width = columns > 0 ? columns * tileSize + (columns - 1) * tileGap : 0;
    const int height = rows > 0 ? rows * tileSize + (rows - 1) * tileGap : 0;
    // The 16 extra pixels are the 8 above and the 8 below the tiles; paintEvent() starts its first
    // row at 8, so the two numbers must change together.
    return {width, height + 16};
}

void LexoryBoardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto columns = lexory::columns(m_attempt);
    const auto rows = lexory::rows(m_attempt);
    const int boardWidth = columns > 0 ? static_cast<int>(columns) * (tileSize + tileGap) - tileGap : 0;
    // Centres the board: 260 pixels of tiles in a 400 pixel widget start at 70. In a widget
    // narrower than the board, the left edge stays at 0 and the right side is cut off.
    const int left = std::max(0, (width() - boardWidth) / 2);
    painter.setFont(Brand::font(18, QFont::Bold));
    for (qint64 r = 0; r < rows; ++r) {
        // Rows past the last guess have no guess to point at and are drawn as empty tiles. The
        // pointer is only good within this pass, since setAttempt() replaces the vector.
        const LexoryGuess* guess = r < static_cast<qint64>(m_attempt.guesses.size())
                                       ? &m_attempt.guesses[static_cast<size_t>(r)]
                                       : nullptr;
        const QStringList letters = guess ? characters(guess->word, columns) : QStringList();
        for (qint64 c = 0; c < columns; ++c) {
            const QRectF tile(left + c * (tileSize + tileGap), 8 + r * (tileSize + tileGap), tileSize,
                              tileSize);
            std::optional<QString> mark;
            // The service may send fewer marks than the board has columns; the tiles left over are
            // drawn unmarked, with an edge, instead of reading past the list.
            if (guess && c < guess->marks.size()) mark = guess->marks[c];
            Kit::paintCard(painter, tile, 4, lexory::tileColor(mark), mark ? QColor() : Brand::edge, 1.5);
            if (c < letters.size()) {
                painter.setPen(mark ? QColor(Qt::white) : Brand::bright);
                painter.drawText(tile, Qt::AlignCenter, letters[c]);
            }
        }
    }
}

// The redraw helper exists before anything connects to it, and rebuildNow() comes last, so the
// page already has its heading and loading row before the first load starts.
NativeLexoryPage::NativeLexoryPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : ToolsPage(parent), m_navigation(&navigation), m_model(new NativeLexoryPageModel(this)) {
    setObjectName(QStringLiteral("nativeLexoryPage"));
    m_redraw = new studyui::PageRedraw([this] { return structureKey(); }, [this] { rebuild(); },
                                       [this] { refresh(); }, this);
    connect(m_model, &NativeLexoryPageModel::changed, m_redraw, &studyui::PageRedraw::schedule);
    auto* countdown = new QTimer(this);
    countdown->setInterval(1000);
    // The timer runs for the page's whole life, but the countdown label belongs to the result card
    // alone. Its QPointer is null until a card is built, and the tick then does nothing.
    connect(countdown, &QTimer::timeout, this, [this] {
        if (m_countdown)
            m_countdown->setText(lexory::rollover(common::Clock::now(), common::Clock::timeZone()));
    });
    countdown->start();
    m_redraw->rebuildNow();
}

void NativeLexoryPage::showEvent(QShowEvent* event) {
    ToolsPage::showEvent(event);
    // Loads on the first show only, so building a page that is never shown sends no request and
    // showing it again does not repeat the load. The flag is set before the call, and a failed
    // load is retried from the button that rebuild() adds.
    if (!m_loadStarted) {
        m_loadStarted = true;
        (void)m_model->load();
    }
}

// A new attempt can have another number of rows, so the minimum height and the layout are brought
// up to date along with the picture.
void LexoryBoardView::setAttempt(LexoryAttempt attempt) {
    m_attempt = std::move(attempt);
    setMinimumHeight(sizeHint().height());
    updateGeometry();
    update();
}

QString NativeLexoryPage::structureKey() const {
    // Rows are built when the game's stage changes; a guess, a hint or a notice changes the rows
    // in place, so the field keeps the focus and the next letters go into it.
    const auto& m = *m_model;
    // With no attempt the key is the load error alone. For puzzle 12 without an error, the parts
    // are "", "12" and "1" during play; the last turns to "0" when the game ends, which exchanges
    // the input row for the result card.
    QStringList parts{m.loadError().value_or(QString())};
    if (const auto& attempt = m.attempt())
        parts << QString::number(attempt->puzzleNumber) << QString::number(attempt->isPlaying());
    return parts.join(QChar(0x1f));
}

// Safe to call at any stage, because each widget is checked before use. It only reads the model
// and so cannot set off another change.
void NativeLexoryPage::refresh() {
    const auto& m = *m_model;
    if (m_heading) m_heading->setSubtitle(m.subtitle());
    if (const auto& attempt = m.attempt()) {
        if (m_board) m_board->setAttempt(*attempt);
        if (m_definition) {
            // The panel appears once the hint was used and its text has arrived; until then it
            // stays in the layout, hidden.
            m_definition->setVisible(attempt->usedHint && attempt->hint);
            m_definitionText->setText(attempt->hint.value_or(QString()));
        }
        if (m_hint) m_hint->setText(attempt->usedHint ? QStringLiteral("Hint used") : QStringLiteral("Hint"));
    }
    if (m_notice) {
        m_notice->setText(m.notice().value_or(QString()));
        m_notice->setVisible(m.notice().has_value());
    }
    // Writing only a differing text leaves the cursor alone while the student types. setText()
    // does not emit textEdited, so this does not run back into the model.
    if (m_field && m_field->text() != m.input()) m_field->setText(m.input());
    if (m_enter) {
        // A guess taken empties the field and Enter goes dead: the focus goes to the field first,
        // so the next letters land there.
        if (!m.submitting() && !m.canEnter() && m_field && m_field->isVisible() &&
            BrandKeyboard::holdsFocus(m_enter))
            BrandKeyboard::focusNow(m_field);
        m_enter->setText(m.submitting() ? QStringLiteral("Checking…") : QStringLiteral("Enter"));
        BrandKeyboard::setBusy(m_enter, m.submitting(), m.canEnter());
    }
    if (m_hint) m_hint->setEnabled(m.canHint());
}

void NativeLexoryPage::rebuild() {
    // The heading needs the navigation by reference, so a page that has outlived its workspace
    // leaves its rows as they are.
    if (!m_navigation) return;
    const auto& m = *m_model;
    // The focus the game's controls held (not Back's) goes to the next stage's first control.
    QWidget* focused = QApplication::focusWidget();
    // Must be worked out before clearRows(), which takes away the widget that holds the focus.
    const bool hadFocus =
        focused && column()->isAncestorOf(focused) && !(m_heading && m_heading->isAncestorOf(focused));
    clearRows();
    m_heading =
        new ToolsHeading(QStringLiteral("Lexory"), m.subtitle(), NativeWorkspaceTab::today, *m_navigation);
    addRow(m_heading);
    // The error and loading rows appear only while there is no attempt at all. A later load that
    // fails leaves the earlier attempt in the model, so the game stays on the page.
    if (!m.attempt()) {
        if (m.loadError()) {
            auto* state = new ToolsState(QStringLiteral("Lexory unavailable"), *m.loadError(),
                                         QStringLiteral("Try again"), [model = QPointer(m_model)] {
                                             // The button may be pressed after the model has gone,
                                             // hence the guarded pointer.
                                             if (model) (void)model->load();
                                         });
            state->setObjectName(QStringLiteral("lexoryUnavailableState"));
            addRow(state);
        } else {
            addRow(new ToolsLoading);
        }
        return;
    }
    const LexoryAttempt& attempt = *m.attempt();
    m_definition = new ToolsPanel;
    m_definition->setObjectName(QStringLiteral("definitionPanel"));
    m_definition->body()->addWidget(
        label(QStringLiteral("DEFINITION"), Brand::monospacedFont(9, QFont::DemiBold), Brand::muted));
    m_definitionText = label(QString(), Brand::font(13), Brand::body);
    m_definition->body()->addWidget(m_definitionText);
    addRow(m_definition);
    m_board = new LexoryBoardView(attempt);
    addRow(m_board);
    m_notice = label(QString(), Brand::font(12), Brand::danger);
    m_notice->setObjectName(QStringLiteral("noticeLabel"));
    addRow(m_notice);
    QWidget* last = attempt.isPlaying() ? inputRow(attempt) : resultCard(attempt);
    addRow(last);
    // The definition, the notice and their visibility were left blank above; this call fills them
    // from the model before the rows are seen.
    refresh();
    if (hadFocus) {
        // Focus moves only if the game's controls held it before, so a rebuild does not pull it
        // away from elsewhere. The stage is checked as well as the pointer, because only a game in
        // play builds a field.
        if (m_field && attempt.isPlaying())
            BrandKeyboard::focusNow(m_field);
        else
            (void)BrandKeyboard::focusFirstIn(last);
    }
}

QWidget* NativeLexoryPage::inputRow(const LexoryAttempt& attempt) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("lexoryInputRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Starting from the model's input lets a half-typed guess survive a rebuild.
    m_field = new QLineEdit(m_model->input());
    m_field->setObjectName(QStringLiteral("guessField"));
    m_field->setPlaceholderText(QStringLiteral("%1-letter term").arg(attempt.length));
    m_field->setAccessibleName(m_field->placeholderText());
    BrandOutlinedFieldStyle::apply(m_field);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString cleaned = m_model->setInput(text);
        // Needed even though refresh() also writes the field. If "AB" becomes "AB1", the cleaned
        // text is still "AB", the model sees no change and emits nothing, and only this line
        // removes the "1".
        if (m_field && m_field->text() != cleaned) m_field->setText(cleaned);
    });
    // Return is not held back by the Enter button's state, so submit() checks the length and the
    // game's stage itself.
    connect(m_field, &QLineEdit::returnPressed, m_model, [model = m_model] { (void)model->submit(); });
    layout->addWidget(m_field, 1);
    m_enter = studyui::button(QStringLiteral("Enter"), BrandPrimaryButtonStyle::shared(),
                              QStringLiteral("enterButton"));
    connect(m_enter, &QPushButton::clicked, m_model, [model = m_model] { (void)model->submit(); });
    layout->addWidget(m_enter);
    m_hint = studyui::button(attempt.usedHint ? QStringLiteral("Hint used") : QStringLiteral("Hint"),
                             BrandGhostButtonStyle::shared(), QStringLiteral("hintButton"));
    connect(m_hint, &QPushButton::clicked, m_model, [model = m_model] { (void)model->useHint(); });
    layout->addWidget(m_hint);
    return row;
}

// Built once from the finished attempt: the answer, the share text and the hint are fixed here,
// and only the countdown changes afterwards.
QWidget* NativeLexoryPage::resultCard(const LexoryAttempt& attempt) {
    auto* card = new ToolsPanel;
    card->setObjectName(QStringLiteral("lexoryResultCard"));
    card->body()->setSpacing(9);
    card->body()->addWidget(label(attempt.isWon() ? QStringLiteral("SOLVED") : QStringLiteral("TODAY'S TERM"),
                                  Brand::monospacedFont(9, QFont::Bold, 0.6), Brand::muted));
    auto* answer = label(attempt.answer.value_or(QStringLiteral("—")), Brand::font(35, QFont::DemiBold, -0.8),
                         Brand::bright);
    answer->setObjectName(QStringLiteral("answerLabel"));
    card->body()->addWidget(answer);
    // Shown whenever the service sent a hint, whether or not the student used it, unlike the
    // definition panel.
    if (attempt.hint) card->body()->addWidget(label(*attempt.hint, Brand::font(13), Brand::secondary));
    auto* row = new QHBoxLayout;
    row->addWidget(studyui::shareControl(lexory::shareText(attempt)));
    row->addStretch();
    auto* countdown = new QVBoxLayout;
    countdown->setSpacing(2);
    auto* caption =
        label(QStringLiteral("NEXT TERM"), Brand::monospacedFont(8, QFont::Medium), Brand::muted, false);
    caption->setAlignment(Qt::AlignRight);
    countdown->addWidget(caption);
    // The text is set at once because the page's timer may take up to a second to reach the new
    // label.
    m_countdown = label(lexory::rollover(common::Clock::now(), common::Clock::timeZone()),
                        Brand::monospacedFont(10, QFont::DemiBold), Brand::body, false);
    m_countdown->setObjectName(QStringLiteral("countdownLabel"));
    m_countdown->setAlignment(Qt::AlignRight);
    countdown->addWidget(m_countdown);
    row->addLayout(countdown);
    card->body()->addLayout(row);
    return card;
}
