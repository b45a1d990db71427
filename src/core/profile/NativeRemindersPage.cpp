/*
 * Builds the reminders form, its status area and the upcoming list once, then keeps them in step
 * with a model. An edit goes to a model setter, the model emits changed(), and update() writes
 * back the values that differ. update() also compares the error, loading state and answer revision
 * last drawn with the model's, and calls rebuildStatus() or rebuildContent() only when they have
 * moved. Much of the care goes into keyboard focus, which has to survive a retry, a reload and a
 * finished save.
 */
#include "profile/NativeRemindersPage.h"

#include "brand/BrandAccessibility.h"
#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/KitRows.h"
#include "brand/NativePageKit.h"
#include "brand/NativeRouteBackButton.h"
#include "common/DisplayDate.h"
#include "profile/ProfilePageFrame.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <utility>

namespace {

// The caption above a field is also its name for assistive technology.
QWidget* labelled(const QString& caption, QWidget* field, QWidget* parent) {
    field->setAccessibleName(caption);
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    QLabel* label = Kit::label(caption, Brand::font(11, QFont::Medium), Brand::secondary, box);
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

}  // namespace

NativeRemindersPage::NativeRemindersPage(std::function<void(const QString&)> onOpenWeb,
                                         NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeRemindersPageModel(std::move(onOpenWeb), navigation, this)) {
    setObjectName(QStringLiteral("nativeRemindersPage"));
    NativePageColumn* column = profilePageColumn(this, 900, 22);
    m_column = column;
    column->addRow(new NativeRouteBackButton(
        QStringLiteral("Back"), [this] { m_model->back(); }, this));
    column->addRow(new NativePageHeading(
        QStringLiteral("Reminders"),
        QStringLiteral("Save a task with a due date so it can inform Today’s plan."), this));
    // The status area has a layout to itself, so rebuildStatus() can empty it without touching the
    // other rows of the column.
    auto* status = new QWidget(this);
    m_status = new QVBoxLayout(status);
    m_status->setContentsMargins(0, 0, 0, 0);
    column->addRow(status);

    m_emptyState = new NativeEmptyState(
        QStringLiteral("Choose your subjects first"),
        QStringLiteral("Reminders attach to a subject so Today can rank them in the right context."),
        QStringLiteral("Choose subjects"), [this] { m_model->chooseSubjects(); }, this);
    column->addRow(m_emptyState);

    auto* form = new NativePanel(this);
    m_form = form;
    form->setObjectName(QStringLiteral("reminderForm"));
    form->setStyleSheet(Kit::fieldStyleSheet());
    QVBoxLayout* body = form->body();
    body->setContentsMargins(18, 18, 18, 18);
    body->setSpacing(14);
    body->addWidget(profileCaption(QStringLiteral("NEW REMINDER"), 0.8, form));
    m_title = new QLineEdit(form);
    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(QStringLiteral("What do you want to remember?"));
    m_title->setAccessibleName(m_title->placeholderText());
    m_title->setFont(Brand::font(13));
    // textEdited comes from typing and not from setText(), so the title that update() writes back
    // is not sent to the model again.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setTitle(text); });
    body->addWidget(m_title);
    m_subject = new QComboBox(form);
    m_subject->setObjectName(QStringLiteral("subjectPicker"));
    m_subject->setFont(Brand::font(13));
    // activated is emitted for the user's choice only. Refilling the list or setting the index in
    // code leaves the model's subject alone.
    connect(m_subject, &QComboBox::activated, this,
            [this](int index) { m_model->setSubject(m_subject->itemData(index).toString()); });
    body->addWidget(labelled(QStringLiteral("Subject"), m_subject, form));

    auto* segments = new QWidget(form);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(6);
    m_importance = new QButtonGroup(this);
    m_importance->setExclusive(true);
    for (const auto& importance : NativeRemindersPageModel::importances()) {
        auto* segment = new QPushButton(importance.label, segments);
        segment->setObjectName(importance.value + QStringLiteral("ImportanceButton"));
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setFont(Brand::font(12, QFont::Medium));
        segment->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                              "border-radius: 5px; padding: 7px 16px; }"
                                              "QPushButton:checked { color: %3; background: %4; }")
                                   .arg(Brand::secondary.name(), Brand::active.name(), Brand::onAccent.name(),
                                        Brand::accent.name()));
        // The model's value travels on the button: the click handler below sends it to the model,
        // and update() compares it to find the segment to check.
        segment->setProperty("value", importance.value);
        m_importance->addButton(segment);
        segmentRow->addWidget(segment);
    }
    segmentRow->addStretch(1);
    BrandAccessibility::radioGroup(m_importance->buttons());
    // buttonClicked follows a click and not setChecked(), so update() can set the segments without
    // a call back into the model.
    connect(m_importance, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        m_model->setImportance(button->property("value").toString());
    });
    body->addWidget(labelled(QStringLiteral("Importance"), segments, form));

    auto* dates = new QHBoxLayout;
    dates->setSpacing(20);
    m_dueDate = new QDateEdit(form);
    m_dueDate->setObjectName(QStringLiteral("dueDateField"));
    m_dueDate->setCalendarPopup(true);
    m_dueDate->setDisplayFormat(common::DisplayDate::dateFormat());
    Kit::styleDatePicker(m_dueDate);
    // dateChanged is emitted for setDate() in code too. When update() writes the model's date,
    // this handler hands the same date back, and setDueDate() returns early on an equal value,
    // which ends the round. The time field below relies on setRemindTime() in the same way.
    connect(m_dueDate, &QDateEdit::dateChanged, this, [this](QDate date) { m_model->setDueDate(date); });
    m_remindTime = new QTimeEdit(form);
    m_remindTime->setObjectName(QStringLiteral("remindTimeField"));
    m_remindTime->setDisplayFormat(common::DisplayDate::timeFormat());
    connect(m_remindTime, &QTimeEdit::timeChanged, this,
            [this](QTime time) { m_model->setRemindTime(time); });
    dates->addWidget(labelled(QStringLiteral("Due date"), m_dueDate, form));
    dates->addWidget(labelled(QStringLiteral("Reminder time"), m_remindTime, form));
    dates->addStretch(1);
    body->addLayout(dates);

    m_saved = Kit::label(QStringLiteral("Reminder saved."), Brand::font(12, QFont::DemiBold), Brand::success,
                         form, QStringLiteral("savedLabel"));
    body->addWidget(m_saved);
    m_error = Kit::label(QString(), Brand::font(12), Brand::danger, form, QStringLiteral("formErrorLabel"));
    body->addWidget(m_error);
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save reminder"), form);
    m_save->setObjectName(QStringLiteral("saveReminderButton"));
    BrandPrimaryButtonStyle::shared().apply(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { m_model->saveReminder(); });
    saveRow->addWidget(m_save);
    body->addLayout(saveRow);
    column->addRow(form);

    m_upcoming = new QWidget(this);
    m_upcoming->setObjectName(QStringLiteral("upcomingList"));
    m_upcomingRows = new QVBoxLayout(m_upcoming);
    m_upcomingRows->setContentsMargins(0, 0, 0, 0);
    m_upcomingRows->setSpacing(10);
    m_upcomingRows->addWidget(profileCaption(QStringLiteral("UPCOMING"), 0.8, m_upcoming));
    m_cards = std::make_unique<Kit::KeptRows>(m_upcomingRows, 1);
    column->addRow(m_upcoming);

    // Connected before load(), which emits changed() at once to clear an old error, ahead of any
    // answer.
    connect(m_model, &NativeRemindersPageModel::changed, this, &NativeRemindersPage::update);
    rebuildStatus();
    update();
    // The page's own first load counts as try one, so a failure panel after one "Try again"
    // reports two.
    m_loadTries = 1;
    m_model->load();
}

// Defined here, where Kit::KeptRows is a complete type; the header only declares it, and the
// unique_ptr member needs the full type to delete it.
NativeRemindersPage::~NativeRemindersPage() = default;

void NativeRemindersPage::rebuildStatus() {
    // Loading means neither an error nor an answer. Once an answer is stored, a later reload does
    // not count as loading, and the page stays as it is.
    const bool loading = !m_model->error() && !m_model->response();
    // Read before anything is hidden, because hiding a focused widget takes its focus away.
    const bool retryHadFocus = BrandKeyboard::holdsFocus(m_retry);
    if (loading && retryHadFocus) {
        // "Try again" keeps the focus while the reload it asked for runs: the failure stays,
        // the button busy, until the answer replaces them.
        BrandKeyboard::setBusy(m_retry, true);
        // Records that no error is current although the old panel is still on screen. If the retry
        // fails with the very same text, update() still sees a difference from "none" and builds a
        // new panel with the new count of tries.
        m_shownError.reset();
        m_shownLoading = true;
        return;
    }
    // takeAt() hands over the layout item but not the widget, so each is disposed of separately.
    // The widget is hidden now and deleted later, because this can run inside the click of the
    // "Try again" button it contains: the click calls load(), which emits changed() and leads back
    // here.
    while (QLayoutItem* item = m_status->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    // deleteLater() leaves the old button alive for a while, so the QPointer would not be null
    // yet; clearing it by hand tells update() that there is no retry button unless one is made
    // below.
    m_retry = nullptr;
    m_shownError = m_model->error();
    m_shownLoading = loading;
    if (m_shownError) {
        auto* panel = new NativeMessagePanel(
            QStringLiteral("Reminders unavailable"), *m_shownError,
            [this] {
                // Counted before load(), so the panel built if this load fails already includes
                // it.
                ++m_loadTries;
                m_model->load();
            },
            this);
        panel->noteTries(m_loadTries);
        m_retry = panel->findChild<QPushButton*>(QStringLiteral("tryAgainButton"));
        m_status->addWidget(panel);
    } else if (m_shownLoading) {
        m_status->addWidget(profileLoadingCard(QStringLiteral("Loading reminders…"), this));
    }
    // The focus the old "Try again" held goes to the new one, or to the page's first control
    // once the reminders are in.
    m_focusAfterStatus = retryHadFocus;
}

void NativeRemindersPage::rebuildContent() {
    // The subject list and the cards change in place, by subject and by reminder: the field with
    // the focus keeps it while the list reloads.
    const auto& response = m_model->response();
    // Remembered so that update() comes back here only after another answer has been stored.
    m_shownRevision = m_model->responseRevision();
    // An answer came in, so a later failure counts only the retries pressed after it.
    m_loadTries = 0;
    QStringList subjects;
    QStringList labels;
    if (response) {
        for (const auto& subject : response->subjects) {
            subjects << subject.id;
            labels << subject.label;
        }
    }
    QStringList shownSubjects;
    QStringList shownLabels;
    for (int index = 0; index < m_subject->count(); ++index) {
        shownSubjects << m_subject->itemData(index).toString();
        shownLabels << m_subject->itemText(index);
    }
    // Refilled only when an id or a label differs, in content or in order. clear() drops the
    // current choice, which update() puts back from the model right after this method.
    if (subjects != shownSubjects || labels != shownLabels) {
        m_subject->clear();
        for (qsizetype index = 0; index < subjects.size(); ++index)
            m_subject->addItem(labels[index], subjects[index]);
    }
    const auto active = m_model->activeReminders();
    // Reminders alone are not enough: with no subjects in the answer the list stays hidden, and
    // update() shows the empty state instead.
    m_upcoming->setVisible(!active.empty() && response && !response->subjects.empty());
    QStringList ids;
    for (const auto& reminder : active) ids << reminder.id;
    // The first callback makes a card with empty labels and the second fills it by position in
    // ids. The labels are found again by object name, so the names in both callbacks have to
    // match. active is captured by reference and lives only until this method returns.
    m_cards->sync(
        ids,
        [this](qsizetype) {
            auto* card = new NativePanel(m_upcoming);
            card->setObjectName(QStringLiteral("reminderCard"));
            card->body()->setContentsMargins(14, 14, 14, 14);
            card->body()->setSpacing(5);
            card->body()->addWidget(Kit::label(QString(), Brand::font(13, QFont::Medium), Brand::bright, card,
                                               QStringLiteral("reminderTitleLabel")));
            card->body()->addWidget(Kit::label(QString(), Brand::monospacedFont(9, QFont::Medium),
                                               Brand::muted, card, QStringLiteral("reminderLineLabel")));
            return card;
        },
        [this, &active](QWidget* card, qsizetype index) {
            const NativeReminder& reminder = active[size_t(index)];
            card->findChild<QLabel*>(QStringLiteral("reminderTitleLabel"))->setText(reminder.title);
            card->findChild<QLabel*>(QStringLiteral("reminderLineLabel"))
                ->setText(m_model->reminderLine(reminder));
        });
}

// Runs on every changed() and may be repeated freely, as it acts on differences. The order
// matters: status and content first, then the field values that depend on the refilled subject
// list, and the focus last, when the right widgets are visible.
void NativeRemindersPage::update() {
    const bool loading = !m_model->error() && !m_model->response();
    if (m_model->error() != m_shownError || loading != m_shownLoading) rebuildStatus();
    const auto& response = m_model->response();
    if (m_model->responseRevision() != m_shownRevision) rebuildContent();
    const bool hasSubjects = response && !response->subjects.empty();
    m_emptyState->setVisible(response && !hasSubjects);
    m_form->setVisible(hasSubjects);

    // setText() moves the cursor to the end, so writing an unchanged title would disturb someone
    // typing in the middle of it.
    if (m_title->text() != m_model->title()) m_title->setText(m_model->title());
    // findData() gives -1 for a subject that is not in the list, and the box then keeps the index
    // it has.
    const int subjectIndex = m_subject->findData(m_model->subject());
    if (subjectIndex >= 0 && subjectIndex != m_subject->currentIndex())
        m_subject->setCurrentIndex(subjectIndex);
    for (QAbstractButton* button : m_importance->buttons()) {
        // An exclusive group refuses to uncheck its checked button. Going from "normal" to "high",
        // the false for "normal" does nothing, and the true for "high" then unchecks it.
        button->setChecked(button->property("value").toString() == m_model->importance());
    }
    // Compared first, so a field that already shows the model's value is not rewritten while it is
    // being edited.
    if (m_dueDate->date() != m_model->dueDate()) m_dueDate->setDate(m_model->dueDate());
    if (m_remindTime->time() != m_model->remindTime()) m_remindTime->setTime(m_model->remindTime());
    // The save ends with the list's reload: its confirmation waits for it.
    m_saved->setVisible(m_model->saved() && !m_model->saving());
    m_error->setVisible(m_model->error().has_value());
    m_error->setText(m_model->error().value_or(QString()));
    m_save->setText(m_model->saving() ? QStringLiteral("Saving…") : QStringLiteral("Save reminder"));
    BrandKeyboard::setBusy(m_save, m_model->saving(), m_model->canSave());
    // Saved, the form starts afresh and Save stays disabled until a new title is typed: the focus
    // it held goes to the title, where the next reminder begins.
    const bool saveEnded = m_shownSaving && !m_model->saving();
    // Stored after the comparison above, so the end of a save is noticed in one pass only.
    m_shownSaving = m_model->saving();
    // Focus moves only if it was still with the Save button; someone who has gone on to another
    // field is left there. A failed save does not pass saved().
    if (saveEnded && m_model->saved() && !m_save->isEnabled() &&
        (m_save->hasFocus() || BrandKeyboard::isWaitingFor(m_save))) {
        m_title->setFocus(Qt::OtherFocusReason);
        m_column->revealWhenLaidOut(m_title);
    }
    // The flag is read and cleared in one step, so the focus is moved once per rebuilt status. It
    // waits until here because the form and the empty state get their visibility earlier in this
    // method.
    if (std::exchange(m_focusAfterStatus, false)) {
        if (m_retry) {
            BrandKeyboard::focusNow(m_retry);
        } else if (!BrandKeyboard::focusFirstIn(m_form)) {
            (void)BrandKeyboard::focusFirstIn(m_emptyState);
        }
    }
}
