/*
 * Shows the page where a student picks subjects, tunes Today's recommendations and sets up how
 * tasks are presented, and keeps its widgets in step with the model. Controls hand their choices
 * to the model; its changed signal leads to redraw(), which rebuilds the panels only when a key
 * describing the page's shape differs. updateParts() then puts the current state into the widgets
 * recorded in m_parts, so it follows every build. Load failures and save failures are shown by
 * separate paths, and keyboard focus is handed on where a rebuild or a disabled button would lose
 * it.
 */
#include "profile/NativeCustomizationPage.h"

#include "brand/BrandKeyboard.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/KitRows.h"
#include "brand/NativePageKit.h"
#include "brand/NativeRouteBackButton.h"
#include "brand/Symbols.h"
#include "profile/NativePreferenceSelector.h"
#include "profile/ProfilePageFrame.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The card gets its parent here but no place in a layout; rebuild() adds it. The side margins, 18
// + 18, are the 36 px that chipColumns() takes off the room, so the two have to change together.
NativePanel* panel(QWidget* parent, const QString& name) {
    auto* card = new NativePanel(parent);
    card->setObjectName(name);
    card->body()->setContentsMargins(18, 18, 18, 18);
    card->body()->setSpacing(14);
    return card;
}

QLabel* panelTitle(const QString& text, QWidget* parent) {
    return Kit::label(text, Brand::font(19, QFont::DemiBold), Brand::bright, parent);
}

QLabel* panelText(const QString& text, QWidget* parent) {
    return Kit::label(text, Brand::font(12), Brand::secondary, parent);
}

// Why a reset failed, beside its button.
QLabel* resetFailure(QHBoxLayout* row, QWidget* parent) {
    // Starts hidden and empty; updateWriteFailure() fills and shows it. It goes in at index 1, so
    // the row must already hold its button at index 0. With the callers' order the row reads
    // button, failure, stretch, saving label.
    auto* label =
        Kit::label(QString(), Brand::font(12), Brand::warning, parent, QStringLiteral("resetFailureLabel"));
    label->setWordWrap(true);
    label->hide();
    row->insertWidget(1, label, 1);
    return label;
}

// Created without being hidden: updateParts(), which redraw() runs straight after the build, sets
// whether it shows.
QLabel* savingIndicator(QWidget* parent) {
    return Kit::label(QStringLiteral("Saving…"), Brand::font(11), Brand::accent, parent,
                      QStringLiteral("savingLabel"));
}

}  // namespace

// A subject of the grid: a check box symbol and the label on the active fill.
class NativeCustomizationPage::SubjectChip : public QPushButton {
public:
    SubjectChip(const QString& label, bool selected, QWidget* parent)
        : QPushButton(parent), m_label(label), m_selected(selected) {
        setObjectName(QStringLiteral("subjectChip"));
        // The button's own text serves QPushButton, which reads an ampersand as a shortcut mark,
        // while paintEvent() draws m_label. The accessible name takes the plain label as well, so
        // a screen reader does not get the escaped form.
        setText(Kit::buttonText(label));
        setAccessibleName(label);
        setCheckable(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(36);
        setMinimumWidth(150);
        // Layouts ask for heightForWidth() only when the size policy says so; without this flag a
        // wrapped name would not get its second line's height.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setFont(Brand::font(12, QFont::Medium));
    }
    void setSelected(bool selected) {
        if (selected == m_selected) return;
        m_selected = selected;
        setChecked(selected);
        update();
    }

protected:
    // Replaces the button's own painting altogether, so the disabled look has to be made here too,
    // by halving the opacity before anything is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.5);
        Kit::paintCard(painter, QRectF(rect()), 6, Brand::active, QColor());
        const QColor color = m_selected ? Brand::accentBright : Brand::body;
        const QPixmap box =
            Symbols::pixmap(m_selected ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                            12, color, devicePixelRatioF());
        // Centres the 12 px box: a chip 36 px high puts it at y = 12. Across, 10 px of margin, 12
        // of box and 8 of gap start the text at x = 30, and 10 px stay free on the right, hence
        // width - 40. A chip 150 px wide leaves 110 px for text.
        const int top = (height() - 12) / 2;
        if (!box.isNull()) painter.drawPixmap(QRect(10, top, 12, 12), box);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(QRect(30, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         lines(width() - 40));
    }

public:
    // A long name goes on to a second line instead of losing its end; the chip grows for it.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // Must use the same room as paintEvent(), width - 40, or the height would be worked out for
    // other line breaks than those drawn. With a line spacing of 15 px, one line needs 31 and is
    // raised to 36, while two lines need 46.
    [[nodiscard]] int heightForWidth(int width) const override {
        const int count = static_cast<int>(lines(width - 40).count(u'\n')) + 1;
        return qMax(36, count * fontMetrics().lineSpacing() + 16);
    }

private:
    // The label in at most two lines, broken at a space; what the second cannot hold ends in "…".
    [[nodiscard]] QString lines(int room) const {
        const QFontMetrics metrics = fontMetrics();
        const QString& text = m_label;
        if (metrics.horizontalAdvance(text) <= room) return text;
        // Tries the spaces from the last to the first, so the first line takes as many words as
        // fit. If "Advanced Placement" fits but "Advanced Placement Biology" does not, the cut is
        // at 18 and "Biology" goes below. Stopping at cut > 0 avoids an empty first line, and also
        // keeps cut - 1 from becoming -1, which lastIndexOf() takes as the end of the text.
        for (qsizetype cut = text.lastIndexOf(u' '); cut > 0; cut = text.lastIndexOf(u' ', cut - 1)) {
            if (metrics.horizontalAdvance(text.left(cut)) <= room) {
                return text.left(cut) + u'\n' + metrics.elidedText(text.mid(cut + 1), Qt::ElideRight, room);
            }
        }
        // Reached when there is no space to break at or when even the first word is too wide: one
        // line, elided.
        return metrics.elidedText(text, Qt::ElideRight, room);
    }

    QString m_label;  // as shown: text() carries it escaped for the button
    bool m_selected;
};

// The order matters: the column and the content layout exist before the filter and the signal can
// use them, and the signal is connected before load() so that no change it reports is missed. The
// redraw() in between gives the page its first state without waiting for the load.
NativeCustomizationPage::NativeCustomizationPage(std::function<void(const QString&)> onOpenWeb,
                                                 NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeCustomizationPageModel(std::move(onOpenWeb), navigation, this)) {
    setObjectName(QStringLiteral("nativeCustomizationPage"));
    NativePageColumn* column = profilePageColumn(this, 900, 20);
    m_column = column;
    column->addRow(new NativeRouteBackButton(
        QStringLiteral("Back"), [this] { m_model->back(); }, this));
    column->addRow(new NativePageHeading(QStringLiteral("Customization"),
                                         QStringLiteral("Personalize Today, not the rules."), this));
    column->addRow(
        Kit::label(QStringLiteral("These preferences break ties when several tasks are equally useful. "
                                  "Deadlines, required fixes and urgent school work still take priority."),
                   Brand::font(13), Brand::secondary, this));
    auto* content = new QWidget(this);
    // The panels live in a widget of their own, so rebuild() can empty this layout without
    // touching the back button, the heading and the introduction above it.
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(20);
    column->addRow(content);
    column->viewport()->installEventFilter(this);
    connect(m_model, &NativeCustomizationPageModel::changed, this, &NativeCustomizationPage::redraw);
    redraw();
    // Counts the load below, so a failure of this first load reaches failurePanel() with 1 and a
    // failure after one "Try again" with 2.
    m_loadTries = 1;
    m_model->load();
}

int NativeCustomizationPage::chipColumns() const {
    // Columns of at least 150 px, as many as the panel's width takes. The width the view gives the
    // column, not the column's own: a grid laid out for a wider window holds that wide.
    const QMargins margins = m_column->widget()->layout()->contentsMargins();
    const int room = qMin(m_column->column()->maximumWidth(),
                          m_column->viewport()->width() - margins.left() - margins.right());
    // 36 is the left and right margin that panel() gives the card. The floor of 300 keeps the
    // result usable while the view still has little or no width.
    const int width = qMax(300, room - 36);
    // n columns need n * 150 px plus n - 1 gaps of 8, which gives n <= (width + 8) / 158. A room
    // of 900 leaves 864, and 872 / 158 gives 5 columns; the floor of 300 gives 308 / 158, so 1.
    // The 8 is the grid's horizontal spacing in subjectPanel() and the 150 the chip's minimum
    // width.
    return qMax(1, (width + 8) / (150 + 8));
}

bool NativeCustomizationPage::eventFilter(QObject* watched, QEvent* event) {
    // The chips' columns follow the width of the view, which settles after the page's.
    if (event->type() == QEvent::Resize && m_column && watched == m_column->viewport()) {
        // Queued so that the panels are not rebuilt in the middle of the resize being delivered.
        // Having the page as context drops the call if the page is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Most resizes leave the column count as it is and cost nothing more. When it
                // differs, the count is also part of structureKey(), so redraw() really rebuilds
                // the grid.
                if (m_model->preferences() && chipColumns() != m_chipColumns) redraw();
            },
            Qt::QueuedConnection);
    }
    // The resize is only observed; passing it on lets the viewport handle it as usual.
    return QWidget::eventFilter(watched, event);
}

// State that decides which widgets exist belongs in this key; state that only changes what they
// show belongs in updateParts(). Without preferences the column count is held at 0, so a resize
// does not rebuild the loading or failure panel.
QString NativeCustomizationPage::structureKey() const {
    // A failed reload shows above the panels and the confidence rows follow the subjects in
    // place; only a failed first load replaces the panels.
    QStringList parts{m_model->preferences() ? QString() : m_model->error().value_or(QString()),
                      m_model->isLoading() && !m_model->preferences() ? QStringLiteral("l") : QString(),
                      m_model->preferences() ? QStringLiteral("p") : QString(),
                      m_model->workPreferences() ? QStringLiteral("w") : QString(),
                      QString::number(m_model->subjectCatalog().size()),
                      QString::number(m_model->preferences() ? chipColumns() : 0)};
    // The separator is a control character, so neighbouring fields cannot run together: a catalog
    // of 1 with 12 columns differs from one of 11 with 2.
    return parts.join(QChar(0x1f));
}

void NativeCustomizationPage::redraw() {
    // Panels are built when what they hold changes shape; everything else updates the widgets
    // in place, so keyboard focus stays where the student left it.
    const QString key = structureKey();
    if (key != m_builtKey) {
        // Stored before rebuild(), and so also when rebuild() returns early to keep a busy "Try
        // again". The answer to that load brings another key and with it the real rebuild.
        m_builtKey = key;
        rebuild();
    }
    // Runs whether or not there was a rebuild: the panel builders leave status texts empty and
    // visibility undecided, and this call settles both.
    updateParts();
}

// Serves a failed first load, where it stands in for the panels, and a failed reload, where
// updateFailure() puts it above them. The caller places it in the layout.
QWidget* NativeCustomizationPage::failurePanel(const QString& error, QWidget* host) {
    auto* box = new QWidget(host);
    box->setObjectName(QStringLiteral("failureBox"));
    auto* errorColumn = new QVBoxLayout(box);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(10);
    auto* message = new NativeMessagePanel(
        QStringLiteral("Customization unavailable"), error,
        [this] {
            // Counted before the load starts, so the panel a new failure builds already shows the
            // higher number.
            ++m_loadTries;
            m_model->load();
        },
        box);
    message->noteTries(m_loadTries);
    // Found by object name inside the message panel. If that name changes, retry stays null and
    // rebuild() can no longer carry the focus of "Try again" over.
    m_parts.retry = message->findChild<QPushButton*>(QStringLiteral("tryAgainButton"));
    errorColumn->addWidget(message);
    auto* signIn = new QPushButton(QStringLiteral("Sign in"), box);
    signIn->setObjectName(QStringLiteral("signInButton"));
    BrandGhostButtonStyle::shared().apply(signIn);
    connect(signIn, &QPushButton::clicked, this, [this] { m_model->signIn(); });
    errorColumn->addWidget(signIn, 0, Qt::AlignLeft);
    return box;
}

void NativeCustomizationPage::rebuild() {
    // Read first, since the pointer is cleared with m_parts further down.
    const bool retryHadFocus = BrandKeyboard::holdsFocus(m_parts.retry);
    // Neither an error nor preferences means that the reload is still running. If it fails again
    // the error is set, this test no longer holds and a new failure panel is built.
    if (retryHadFocus && !m_model->error() && !m_model->preferences()) {
        // "Try again" keeps the focus while the reload it asked for runs: the failure stays,
        // the button busy, until the answer replaces them.
        BrandKeyboard::setBusy(m_parts.retry, true);
        return;
    }
    // Keeps the half-emptied page from being painted. The early return lies above this line, so
    // each switch-off is matched by the switch-on below.
    setUpdatesEnabled(false);
    // Cleared before the widgets go: chips holds plain pointers, which would dangle once the
    // deferred deletion runs, and the selectors' value functions belong to the old panels.
    m_parts = Parts();
    while (QLayoutItem* item = m_content->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once: the focus it held waits in the page for the new panels.
            widget->hide();
            // Deferred because a rebuild can start from a click on one of these very widgets,
            // whose handler is then still running. Deleting the layout item does not delete its
            // widget, so both steps are needed.
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* host = m_content->parentWidget();
    // The panel of a failed reload has just been removed with the others. Forgetting its text
    // makes updateFailure() build it again if the error still stands, for instance after a resize
    // that changed the column count.
    m_shownError.reset();
    if (const auto& error = m_model->error(); error && !m_model->preferences()) {
        m_content->addWidget(failurePanel(*error, host));
    } else if (m_model->isLoading() && !m_model->preferences()) {
        m_content->addWidget(profileLoadingCard(QStringLiteral("Loading preferences…"), host));
    }
    if (m_model->preferences()) {
        m_loadTries = 0;
        m_content->addWidget(subjectPanel());
        m_content->addWidget(missionPanel());
        if (m_model->workPreferences()) m_content->addWidget(workPanel());
    }
    setUpdatesEnabled(true);
    // The focus the old "Try again" held goes to the new one, or to the first control of the
    // preferences once they are in.
    if (retryHadFocus) {
        // retry was emptied with the old parts, so it is set here only if a new failure panel was
        // built.
        if (m_parts.retry) {
            BrandKeyboard::focusNow(m_parts.retry);
        } else {
            (void)BrandKeyboard::focusFirstIn(host);
        }
    }
}

QWidget* NativeCustomizationPage::subjectPanel() {
    auto* card = panel(m_content->parentWidget(), QStringLiteral("subjectsPanel"));
    QVBoxLayout* body = card->body();
    body->addWidget(panelTitle(QStringLiteral("Your subjects"), card));
    body->addWidget(
        panelText(QStringLiteral(
                      "Keep this list aligned with the subjects you study. Week goals and reminders use it."),
                  card));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const int columns = chipColumns();
    // Remembered for the resize handler, which compares it with the count that the new width would
    // give.
    m_chipColumns = columns;
    const auto& subjects = m_model->subjects();
    int index = 0;
    for (const auto& subject : m_model->subjectCatalog()) {
        const bool selected = std::find(subjects.begin(), subjects.end(), subject.id) != subjects.end();
        auto* chip = new SubjectChip(subject.label, selected, card);
        // updateParts() uses this id to match a chip with the chosen subjects and to find the chip
        // toggled last.
        chip->setProperty("subjectId", subject.id);
        m_parts.chips.push_back(chip);
        const QString id = subject.id;
        connect(chip, &QPushButton::clicked, this, [this, id] {
            // Noted before the model is told, so an update set off by the toggle already finds it.
            // The handler holds its own copy of the id, as it outlives the loop's reference.
            m_lastToggledSubject = id;
            m_model->toggleSubject(id);
        });
        // Fills row by row: with 5 columns, index 7 lands in row 1, column 2. chipColumns()
        // returns at least 1, so the division is defined.
        grid->addWidget(chip, index / columns, index % columns);
        ++index;
    }
    // Equal stretch also for columns that hold no chip: three subjects in a grid of five keep a
    // fifth of the width each instead of spreading out.
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    body->addLayout(grid);

    auto* saveRow = new QHBoxLayout;
    saveRow->setSpacing(12);
    auto* save = new QPushButton(QStringLiteral("Save subjects"), card);
    save->setObjectName(QStringLiteral("saveSubjectsButton"));
    BrandPrimaryButtonStyle::shared().apply(save);
    connect(save, &QPushButton::clicked, this, [this] { m_model->saveSubjects(); });
    saveRow->addWidget(save);
    m_parts.saveSubjects = save;
    m_parts.status =
        Kit::label(QString(), Brand::font(12), Brand::success, card, QStringLiteral("statusLabel"));
    saveRow->addWidget(m_parts.status);
    m_parts.subjectsError =
        Kit::label(QString(), Brand::font(12), Brand::warning, card, QStringLiteral("subjectsErrorLabel"));
    m_parts.subjectsError->setWordWrap(true);
    saveRow->addWidget(m_parts.subjectsError, 1);
    // The number in this text is written out, while updateParts() decides from subjectLimit when
    // to show it. A changed limit needs both.
    m_parts.limit = Kit::label(QStringLiteral("Up to 12 subjects"), Brand::font(11), Brand::muted, card,
                               QStringLiteral("limitLabel"));
    saveRow->addWidget(m_parts.limit);
    saveRow->addStretch(1);
    body->addLayout(saveRow);
    return card;
}

QWidget* NativeCustomizationPage::missionPanel() {
    // Needs loaded preferences; rebuild() calls this only when there are some. The reference gives
    // the starting values, while the functions stored for later updates ask the model again, so
    // they follow whatever it then holds.
    const NativeMissionPreferences& preferences = *m_model->preferences();
    auto* card = panel(m_content->parentWidget(), QStringLiteral("missionPanel"));
    // Records a selector with the function that reads its current value and the source name that a
    // save failure is matched by, then returns it so that it can go straight into the layout.
    const auto keep = [this](NativePreferenceSelector* selector, std::function<QString()> value,
                             const QString& source) {
        m_parts.selectors.push_back({selector, std::move(value), source});
        return selector;
    };
    QVBoxLayout* body = card->body();
    body->addWidget(panelTitle(QStringLiteral("Today recommendations"), card));
    // The minutes are a number in the preferences but text in the selector, so the starting value
    // and the later reading convert alike: 45 becomes "45".
    body->addWidget(keep(
        new NativePreferenceSelector(
            QStringLiteral("Time available"),
            QStringLiteral("How much focused time do you usually have on a study day?"),
            NativeCustomizationPageModel::timeOptions(), QString::number(preferences.availableTimeMinutes),
            [this](const QString& value) { m_model->chooseTime(value); }, card),
        [this] { return QString::number(m_model->preferences()->availableTimeMinutes); },
        NativeCustomizationPageModel::timeSource));
    body->addWidget(keep(
        new NativePreferenceSelector(
            QStringLiteral("Challenge level"), QStringLiteral("How demanding should optional practice feel?"),
            NativeCustomizationPageModel::challengeOptions(), preferences.challengeLevel,
            [this](const QString& value) { m_model->chooseChallenge(value); }, card),
        [this] { return m_model->preferences()->challengeLevel; },
        NativeCustomizationPageModel::challengeSource));
    body->addWidget(keep(
        new NativePreferenceSelector(
            QStringLiteral("Recommendation style"),
            QStringLiteral("When several useful tasks fit, what should Today favor?"),
            NativeCustomizationPageModel::styleOptions(), preferences.recommendationStyle,
            [this](const QString& value) { m_model->chooseStyle(value); }, card),
        [this] { return m_model->preferences()->recommendationStyle; },
        NativeCustomizationPageModel::styleSource));
    // back() is the recommendation style only at this point, straight after its keep(). A selector
    // added in between would make the confidence rows' Tab order start from the wrong group.
    m_parts.style = m_parts.selectors.back().widget;
    m_parts.styleExplanation =
        Kit::label(NativeCustomizationPageModel::styleExplanation(preferences.recommendationStyle),
                   Brand::font(11), Brand::muted, card, QStringLiteral("styleExplanationLabel"));
    body->addWidget(m_parts.styleExplanation);
    // The confidence rows, one per chosen subject, kept by subject as the list changes.
    auto* confidence = new QWidget(card);
    confidence->setObjectName(QStringLiteral("confidenceBlock"));
    auto* confidenceColumn = new QVBoxLayout(confidence);
    confidenceColumn->setContentsMargins(0, 0, 0, 0);
    confidenceColumn->setSpacing(body->spacing());
    auto* divider = new QWidget(confidence);
    divider->setFixedHeight(1);
    Brand::fillBackground(divider, Brand::hairline);
    confidenceColumn->addWidget(divider);
    confidenceColumn->addWidget(Kit::label(QStringLiteral("Subject confidence"),
                                           Brand::font(14, QFont::DemiBold), Brand::bright, confidence));
    confidenceColumn->addWidget(
        panelText(QStringLiteral("Your own read of each subject. Grades, reviews and teacher signals "
                                 "remain stronger evidence."),
                  confidence));
    body->addWidget(confidence);
    m_parts.confidence = confidence;
    // The count is 3 here: divider, title and explanation. Anything else fixed in this block has
    // to be added above this line to be included in it.
    m_parts.confidenceRows = std::make_shared<Kit::KeptRows>(confidenceColumn, confidenceColumn->count());
    auto* resetRow = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset to balanced"), card);
    reset->setObjectName(QStringLiteral("resetMissionButton"));
    BrandGhostButtonStyle::shared().apply(reset);
    connect(reset, &QPushButton::clicked, this, [this] { m_model->resetMissionPreferences(); });
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    m_parts.resetMission = reset;
    m_parts.resetMissionFailure = resetFailure(resetRow, card);
    m_parts.savingIndicators.push_back(savingIndicator(card));
    resetRow->addWidget(m_parts.savingIndicators.back());
    body->addLayout(resetRow);
    return card;
}

QWidget* NativeCustomizationPage::workPanel() {
    // Needs work preferences, which rebuild() checks before calling.
    const NativeWorkPreferences& work = *m_model->workPreferences();
    auto* card = panel(m_content->parentWidget(), QStringLiteral("workPanel"));
    QVBoxLayout* body = card->body();
    body->addWidget(panelTitle(QStringLiteral("Work setup"), card));
    body->addWidget(panelText(
        QStringLiteral(
            "Choose how study tasks are presented. These are explicit preferences, not a diagnosis."),
        card));
    for (const auto& selector : NativeCustomizationPageModel::workSelectors()) {
        const QString key = selector.key;
        auto* row = new NativePreferenceSelector(
            selector.title, std::nullopt, selector.options,
            NativeCustomizationPageModel::workValue(work, key),
            [this, key](const QString& value) { m_model->updateWork(key, value); }, card);
        // The function dereferences the work preferences at each update. Should they disappear,
        // structureKey() changes and redraw() replaces these selectors before updateParts() could
        // call it.
        m_parts.selectors.push_back({row,
                                     [this, key] {
                                         return NativeCustomizationPageModel::workValue(
                                             *m_model->workPreferences(), key);
                                     },
                                     NativeCustomizationPageModel::workSource(key)});
        body->addWidget(row);
    }
    auto* resetRow = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset work setup"), card);
    reset->setObjectName(QStringLiteral("resetWorkButton"));
    BrandGhostButtonStyle::shared().apply(reset);
    connect(reset, &QPushButton::clicked, this, [this] { m_model->resetWorkPreferences(); });
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    m_parts.resetWork = reset;
    m_parts.resetWorkFailure = resetFailure(resetRow, card);
    m_parts.savingIndicators.push_back(savingIndicator(card));
    resetRow->addWidget(m_parts.savingIndicators.back());
    body->addLayout(resetRow);
    return card;
}

void NativeCustomizationPage::updateParts() {
    if (!m_model->preferences()) return;
    const bool saving = m_model->isSaving();
    QWidget* focused = QApplication::focusWidget();
    // Looked at before setBusy() below changes the button. The flag then stays set over further
    // updates until the save has ended.
    if (m_model->isSavingSubjects() && focused && focused == m_parts.saveSubjects)
        m_subjectsSaveHadFocus = true;

    const auto& subjects = m_model->subjects();
    for (SubjectChip* chip : m_parts.chips) {
        const QString id = chip->property("subjectId").toString();
        chip->setSelected(std::find(subjects.begin(), subjects.end(), id) != subjects.end());
        // No chip changes while the list is being saved: the reply would overwrite them.
        chip->setEnabled(!m_model->isSavingSubjects());
    }
    // The text follows isSaving(), the busy state only isSavingSubjects(), so the two need not
    // change together.
    if (m_parts.saveSubjects) {
        m_parts.saveSubjects->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save subjects"));
        BrandKeyboard::setBusy(m_parts.saveSubjects, m_model->isSavingSubjects(), m_model->canSaveSubjects());
    }
    if (m_parts.status) {
        m_parts.status->setText(m_model->status().value_or(QString()));
        m_parts.status->setVisible(m_model->status().has_value());
    }
    if (m_parts.subjectsError) {
        m_parts.subjectsError->setText(m_model->subjectsError().value_or(QString()));
        m_parts.subjectsError->setVisible(m_model->subjectsError().has_value());
    }
    if (m_parts.limit)
        m_parts.limit->setVisible(subjects.size() >= size_t(NativeCustomizationPageModel::subjectLimit));
    // Options stay enabled while a choice saves, so the option an arrow chose keeps the focus; the
    // model drops choices made meanwhile and each group shows the model's.
    for (const auto& selector : m_parts.selectors) {
        if (selector.widget) selector.widget->setSelected(selector.value());
    }
    if (m_parts.confidenceRows) {
        QStringList ids;
        for (const auto& subject : subjects) ids << subject;
        // Both callbacks borrow the local ids and so may run only within this call. The row's own
        // handler lives on and therefore copies the subject.
        m_parts.confidenceRows->sync(
            ids,
            [this, &ids](qsizetype index) {
                const QString subject = ids[index];
                return new NativePreferenceSelector(
                    m_model->subjectTitle(subject), std::nullopt,
                    NativeCustomizationPageModel::confidenceOptions(), m_model->confidence(subject),
                    [this, subject](const QString& value) { m_model->chooseConfidence(subject, value); },
                    m_parts.confidence);
            },
            [this, &ids](QWidget* row, qsizetype index) {
                // The cast relies on the callback above, which creates nothing but
                // NativePreferenceSelector rows.
                static_cast<NativePreferenceSelector*>(row)->setSelected(m_model->confidence(ids[index]));
            });
        m_parts.confidence->setVisible(!subjects.empty());
        // Rows added later sit at the end of the window's Tab order: put them back where they read,
        // after the recommendation style's options.
        QWidget* before = nullptr;
        if (m_parts.style) {
            const auto styles = m_parts.style->findChildren<QWidget*>(QStringLiteral("optionButton"));
            if (!styles.isEmpty()) before = styles.constLast();
        }
        // Links each option to the one before it, across rows: with S the last style option and
        // rows A and B of two options each, the chain is S, A1, A2, B1, B2. Without a style option
        // the first confidence option starts the chain.
        for (QWidget* row : m_parts.confidenceRows->rows()) {
            for (QWidget* option : row->findChildren<QWidget*>(QStringLiteral("optionButton"))) {
                if (before) QWidget::setTabOrder(before, option);
                before = option;
            }
        }
    }
    // Both come after the confidence rows are in step, since a save failure may belong to a row
    // that was only just created.
    updateFailure();
    updateWriteFailure();
    if (m_parts.styleExplanation)
        m_parts.styleExplanation->setText(
            NativeCustomizationPageModel::styleExplanation(m_model->preferences()->recommendationStyle));
    if (m_parts.resetMission) m_parts.resetMission->setEnabled(m_model->canResetMission());
    if (m_parts.resetWork) m_parts.resetWork->setEnabled(!saving);
    for (const auto& indicator : m_parts.savingIndicators) {
        if (indicator) indicator->setVisible(saving);
    }
    // The flag is read and cleared only once the subject save is over, so the focus moves at most
    // once per save. If the button is enabled again, for instance to retry, the focus is left
    // alone.
    if (!m_model->isSavingSubjects() && std::exchange(m_subjectsSaveHadFocus, false) &&
        m_parts.saveSubjects && !m_parts.saveSubjects->isEnabled()) {
        // Falls back to the first chip when no chip carries the last toggled id. The loop near the
        // top has already enabled the chips again, which they need in order to take the focus.
        QPushButton* target = m_parts.chips.empty() ? nullptr : m_parts.chips.front();
        for (SubjectChip* chip : m_parts.chips) {
            if (chip->property("subjectId").toString() == m_lastToggledSubject) target = chip;
        }
        if (target) target->setFocus(Qt::OtherFocusReason);
    }
}

// The model holds at most one write failure. Every control is told its text or none, so a new
// failure also clears the message beside the control that had the last one.
void NativeCustomizationPage::updateWriteFailure() {
    const auto& failure = m_model->writeFailure();
    const auto at = [&](const QString& source) {
        return failure && failure->source == source ? std::optional<QString>(failure->text) : std::nullopt;
    };
    QWidget* holder = nullptr;
    // Also remembers which control carries the failure, for the scrolling at the end. A selector
    // that is gone is passed over.
    const auto tell = [&](NativePreferenceSelector* selector, const QString& source) {
        if (!selector) return;
        selector->setFailure(at(source));
        if (at(source)) holder = selector;
    };
    for (const auto& selector : m_parts.selectors) tell(selector.widget, selector.source);
    if (m_parts.confidenceRows) {
        // ids() and at() are read by the same index, so row and subject belong together; the
        // subject then gives the source name to compare.
        const QStringList& ids = m_parts.confidenceRows->ids();
        for (qsizetype index = 0; index < ids.size(); ++index) {
            tell(static_cast<NativePreferenceSelector*>(m_parts.confidenceRows->at(index)),
                 NativeCustomizationPageModel::confidenceSource(ids[index]));
        }
    }
    for (const auto& [label, source] :
         {std::pair{m_parts.resetMissionFailure, NativeCustomizationPageModel::resetMissionSource},
          std::pair{m_parts.resetWorkFailure, NativeCustomizationPageModel::resetWorkSource}}) {
        if (!label) continue;
        label->setText(at(source).value_or(QString()));
        label->setVisible(at(source).has_value());
        if (at(source)) holder = label;
    }
    // The focus stays on the control pressed; the text beside it comes into view.
    if (failure == m_shownWriteFailure) return;
    // This survives a rebuild on purpose of the comparison above: new panels get the text again,
    // but the page does not scroll a second time for the same failure. If no control matches,
    // nothing is scrolled.
    m_shownWriteFailure = failure;
    if (holder) m_column->revealWhenLaidOut(holder);
}

void NativeCustomizationPage::updateFailure() {
    // A reload that failed once the preferences are in: its text above the panels, which stay.
    if (!m_model->preferences()) return;
    const std::optional<QString>& error = m_model->error();
    // An unchanged error keeps its panel, and with it any focus on its buttons. Later updates
    // therefore cost nothing here.
    if (error == m_shownError) return;
    m_shownError = error;
    if (m_parts.failure) {
        // A changed text replaces the panel rather than editing it; an error that has gone only
        // removes it.
        Kit::retire(m_parts.failure);
        m_parts.failure = nullptr;
    }
    if (!error) return;
    m_parts.failure = failurePanel(*error, m_content->parentWidget());
    m_content->insertWidget(0, m_parts.failure);
    // Shown explicitly, because a child created under a parent that is already visible starts out
    // hidden.
    m_parts.failure->show();
}
