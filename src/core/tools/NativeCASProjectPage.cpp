/*
 * Draws the CAS project list, the form for a new project and the sheet that confirms ending one,
 * all from NativeCASProjectPageModel. The model's changed() signal leads to redraw(), which joins
 * what the rows show into one key and rebuilds them only when that key differs. The steps after it
 * run on each redraw: followCreate() while a creation is tracked, then refresh() for the create
 * button and showConfirmation() for the sheet. Buttons act on the model and leave the drawing to
 * the signal that follows. The title field is one widget, moved into each new form and taken back
 * before the next rebuild.
 */
#include "tools/NativeCASProjectPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativeSheet.h"
#include "brand/Symbols.h"
#include "tools/NativeCASProjectPageModel.h"
#include "workspace/ToolsPageKit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QString css(const QColor& color) {
    // HexArgb keeps the alpha channel, which the style sheets in createCard() would otherwise
    // lose.
    return color.name(QColor::HexArgb);
}

QString badgeText(const CASProject& project, std::optional<qint64> days, bool sustained) {
    // The order matters: a project without an end date reads ONGOING however many days have
    // passed. An ended one reads COMPLETE if sustained, otherwise its count, such as "12 DAYS",
    // with 0 when no duration could be worked out.
    if (!project.end_date) return QStringLiteral("ONGOING");
    if (sustained) return QStringLiteral("COMPLETE");
    return QStringLiteral("%1 DAYS").arg(days.value_or(0));
}

}  // namespace

NativeCASProjectPage::NativeCASProjectPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent),
      m_model(new NativeCASProjectPageModel(navigation, this)),
      m_page(new ToolsPage(this)),
      m_titleField(new QLineEdit(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
    // The heading is row 0. redraw() clears and inserts from row 1, so this row is built once and
    // stays.
    m_page->addRow(new ToolsHeading(
        QStringLiteral("CAS project"),
        QStringLiteral("Track the sustained 30+ day commitment separately from quick CAS logs."),
        NativeWorkspaceTab::toolsCAS, navigation));

    m_titleField->setObjectName(QStringLiteral("projectNameField"));
    m_titleField->setPlaceholderText(QStringLiteral("Project name"));
    m_titleField->setAccessibleName(m_titleField->placeholderText());
    BrandOutlinedFieldStyle::apply(m_titleField);
    // The field belongs to the page and stays hidden until createCard() puts it into a form.
    m_titleField->hide();
    connect(m_titleField, &QLineEdit::textChanged, m_model, &NativeCASProjectPageModel::setTitle);

    connect(m_model, &NativeCASProjectPageModel::changed, this, &NativeCASProjectPage::redraw);
    // Draws the state before any load, so the page has its rows by the time it is shown.
    redraw();
}

void NativeCASProjectPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Only a show made by the program loads the projects again.
    if (!event->spontaneous()) m_model->load();
}

void NativeCASProjectPage::redraw() {
    setProperty("loading", m_model->isLoading());
    const auto& projects = m_model->projects();
    // A failed "Create project" shows its failure in the form, beside the button, not at the
    // top of a list the student has scrolled past.
    const bool errorWasInForm = m_errorInForm;
    // A tracked creation that is no longer saving has ended, so the model's error at this moment,
    // if there is one, is the creation's own. This has to be read before followCreate() clears
    // m_createRunning.
    if (m_createRunning && !m_model->isSaving()) m_formError = m_model->error();
    // The failure stays in the form only while the form is open and the model still reports that
    // same text. Once either changes, m_formError is dropped and an error from elsewhere goes to
    // the top panel.
    m_errorInForm = m_formError && m_model->error() == m_formError && m_model->isCreating();
    if (!m_errorInForm) m_formError.reset();
    // True only on the redraw where the failure first appears in the form. Later redraws with the
    // same failure don't scroll the page again.
    m_revealFormError = m_errorInForm && !errorWasInForm;
    // Whatever the rows show has to be part of this key, or a change to it would leave old rows
    // standing. The typed title, the saving state and the project awaiting confirmation are left
    // out on purpose: they are handled without a rebuild, so typing doesn't replace the form under
    // the cursor.
    QStringList shape;
    if (!projects) {
        shape << (m_model->loadError() ? QStringLiteral("failed:") + *m_model->loadError()
                                       : QStringLiteral("loading"));
    } else {
        shape << QStringLiteral("list") << m_model->error().value_or(QString())
              << QString::number(m_model->isCreating()) << QString::number(m_errorInForm)
              << m_model->endingID().value_or(QString())
              << (m_model->endError() ? m_model->endError()->first + m_model->endError()->second : QString());
        for (CASStrand strand : m_model->strands()) shape << cas::rawValue(strand);
        for (const CASProject& project : *projects) {
            shape << project.id << project.title << project.stage << project.start_date
                  << project.end_date.value_or(QStringLiteral("-")) << project.description.value_or(QString())
                  << QStringList(project.strands.begin(), project.strands.end()).join(QLatin1Char(','));
        }
    }
    // The separator keeps neighbouring parts apart: without it, "ab" and "c" would give the same
    // key as "a" and "bc".
    const QString key = shape.join(QChar(0x1f));
    if (key != m_shape) {
        m_shape = key;
        m_page->clearRowsAfter(1);
        QVBoxLayout* rows = m_page->rows();
        // The title field may still be a child of the old form and would be deleted with it, so it
        // returns to the page first. This depends on clearRowsAfter() not deleting the old rows at
        // once.
        if (m_titleField->parentWidget() != this) {
            m_titleField->hide();
            m_titleField->setParent(this);
        }
        int at = 1;
        // Without a list, a load error wins over the loading row. Once a list exists, it stays on
        // show and a load error is not drawn here.
        if (!projects && m_model->loadError()) {
            auto* panel = new ToolsPanel;
            panel->setObjectName(QStringLiteral("loadErrorPanel"));
            panel->body()->addWidget(new ToolsState(QStringLiteral("Projects unavailable"),
                                                    *m_model->loadError(), QStringLiteral("Try again"),
                                                    [model = m_model] { model->load(); }));
            rows->insertWidget(at++, panel);
        } else if (!projects) {
            rows->insertWidget(at++, new ToolsLoading);
        } else {
            if (m_model->error() && !m_errorInForm) {
                auto* panel = new ToolsPanel;
                panel->setObjectName(QStringLiteral("errorPanel"));
                panel->body()->addWidget(
                    new ToolsState(QStringLiteral("CAS project could not continue"), *m_model->error()));
                rows->insertWidget(at++, panel);
            }
            // With the form closed, an empty list offers its "New project" button inside this
            // panel instead of below the cards. formOpener() knows both places.
            if (projects->empty() && !m_model->isCreating()) {
                auto* panel = new ToolsPanel;
                panel->setObjectName(QStringLiteral("emptyPanel"));
                panel->body()->addWidget(new ToolsState(
                    QStringLiteral("No CAS project yet"),
                    QStringLiteral("Create the sustained project you intend to carry for at least 30 days."),
                    QStringLiteral("New project"), [model = m_model] { model->setCreating(true); }));
                rows->insertWidget(at++, panel);
            }
            for (const CASProject& project : *projects) rows->insertWidget(at++, projectCard(project));
            if (m_model->isCreating()) {
                QWidget* form = createCard();
                rows->insertWidget(at++, form);
                // "New project" opens the form after the cards: brought into view when it opens.
                if (!m_formShown) m_page->revealWhenLaidOut(form);
            } else if (!projects->empty()) {
                auto* button = new QPushButton(QStringLiteral("New project"));
                button->setObjectName(QStringLiteral("newProjectButton"));
                BrandPrimaryButtonStyle::shared().apply(button);
                connect(button, &QPushButton::clicked, m_model,
                        [model = m_model] { model->setCreating(true); });
                rows->insertWidget(at++, button, 0, Qt::AlignLeft);
            }
        }
    }
    // Updated after the rows are built, because the check above needs the value from the previous
    // redraw to tell a form that has just opened from one that is only being rebuilt.
    m_formShown = projects && m_model->isCreating();
    // Runs after the rebuild, since it looks up the new cards and buttons by name.
    if (m_createRunning) followCreate();
    refresh();
    showConfirmation();
}

void NativeCASProjectPage::followCreate() {
    // Runs on each redraw from the click on "Create project" until saving ends. The form can close
    // while the model is still saving; focus then moves at once, but tracking goes on until saving
    // is over. After a failure the form stays open and only the tracking stops.
    const bool formClosed = m_model->projects() && !m_model->isCreating() && !m_model->error();
    // The form's controls are gone: the focus they held goes to the form's opener, never to a
    // control of another project (one Space there would start ending it).
    if (formClosed && focusFollowsCreate()) {
        if (QPushButton* opener = formOpener()) {
            BrandKeyboard::focusNow(opener);
        }
    }
    if (m_model->isSaving()) return;
    m_createRunning = false;
    if (!formClosed) return;
    // The project just made is brought into view. Listed last, it sits just above the opener
    // that has the focus, and both come into view with the opener; listed elsewhere, the focus
    // goes to the new project's own control.
    const QList<QWidget*> cards = m_page->findChildren<QWidget*>(QStringLiteral("projectCard"));
    for (QWidget* card : cards) {
        // The first card whose ID was not listed before the click is the new project. With A and B
        // listed before, the order A, N, B reveals N itself, while A, B, N reveals the opener
        // below it.
        if (m_listedBeforeCreate.contains(card->property("projectId").toString())) continue;
        QPushButton* opener = formOpener();
        if (card == cards.constLast() && opener) {
            m_page->revealWhenLaidOut(opener);
            break;
        }
        m_page->revealWhenLaidOut(card);
        auto* own = card->findChild<QPushButton*>(QStringLiteral("markEndedButton"));
        // An ended project has no such button, and a disabled one can't take the focus. The second
        // focus check leaves the student alone if they have moved elsewhere on the page in the
        // meantime.
        if (own && own->isEnabled() && focusFollowsCreate()) BrandKeyboard::focusNow(own);
        break;
    }
}

bool NativeCASProjectPage::focusFollowsCreate() const {
    QWidget* focused = QApplication::focusWidget();
    // With the focus outside this page, or nowhere, a finished creation must not pull it back.
    if (!focused || !isAncestorOf(focused)) return false;
    // These have to match the object names given to the controls, and the chip names are built
    // from cas::rawValue(). The two opener buttons are listed as well, because followCreate() may
    // already have moved the focus to one of them before it asks again.
    static const QStringList formControls{
        QStringLiteral("createProjectButton"), QStringLiteral("cancelCreateButton"),
        QStringLiteral("projectNameField"),    QStringLiteral("newProjectButton"),
        QStringLiteral("stateActionButton"),   QStringLiteral("creativityChipButton"),
        QStringLiteral("activityChipButton"),  QStringLiteral("serviceChipButton")};
    return formControls.contains(BrandKeyboard::rememberFocus(m_page).name);
}

QPushButton* NativeCASProjectPage::formOpener() const {
    // Gives null while the form is open or no list is shown. The second search stays inside
    // emptyPanel, so that the action button of another state panel, such as "Try again", isn't
    // taken for the opener.
    if (auto* button = m_page->findChild<QPushButton*>(QStringLiteral("newProjectButton"))) return button;
    if (auto* empty = m_page->findChild<QWidget*>(QStringLiteral("emptyPanel")))
        return empty->findChild<QPushButton*>(QStringLiteral("stateActionButton"));
    return nullptr;
}

void NativeCASProjectPage::refresh() {
    // createCard() makes the button without a label, so this call also gives it its first text. It
    // runs on each redraw because saving and canCreate() can change without a rebuild.
    if (m_createButton) {
        m_createButton->setText(m_model->isSaving() ? QStringLiteral("Saving…")
                                                    : QStringLiteral("Create project"));
        BrandKeyboard::setBusy(m_createButton, m_model->isSaving(), m_model->canCreate());
    }
}

void NativeCASProjectPage::showConfirmation() {
    // The sheet follows confirmProject(): it opens when a project is waiting and closes when none
    // is. Neither button closes it directly; they change the model and the next redraw does the
    // rest.
    if (!m_model->confirmProject()) {
        // Deleted later because this can run inside the click of one of the sheet's own buttons,
        // which must outlive its signal.
        if (m_sheet) m_sheet->deleteLater();
        m_sheet = nullptr;
        return;
    }
    // A sheet already open is kept, so other changes to the model don't build a second one on top.
    if (m_sheet) return;
    auto* content = new ToolsPanel;
    content->setObjectName(QStringLiteral("endConfirmation"));
    content->setFixedWidth(420);
    content->body()->setSpacing(12);
    content->body()->addWidget(Kit::label(QStringLiteral("Mark this project ended?"),
                                          Brand::font(17, QFont::DemiBold), Brand::bright));
    content->body()->addWidget(
        Kit::label(QStringLiteral("Ending it records today as the end date. Only projects "
                                  "spanning 30 or more days satisfy the duration requirement."),
                   Brand::font(12), Brand::secondary));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelEndButton"));
    BrandGhostButtonStyle::shared().apply(cancel);
    connect(cancel, &QPushButton::clicked, m_model, &NativeCASProjectPageModel::cancelEnd);
    auto* confirm = new QPushButton(QStringLiteral("Mark ended"));
    confirm->setObjectName(QStringLiteral("confirmEndButton"));
    confirm->setAccessibleName(confirm->text() + QStringLiteral(": ") + m_model->confirmProject()->title);
    BrandPrimaryButtonStyle::shared().apply(confirm);
    connect(confirm, &QPushButton::clicked, m_model, [model = m_model] { model->confirmEnd(); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    content->body()->addLayout(buttons);
    m_sheet = new NativeSheet(content, this);
    // Dismissing the sheet counts as Cancel. Otherwise the model would go on holding the project
    // as waiting for an answer.
    connect(m_sheet, &NativeSheet::dismissedByUser, m_model, &NativeCASProjectPageModel::cancelEnd);
    m_sheet->show();
}

QWidget* NativeCASProjectPage::projectCard(const CASProject& project) {
    const std::optional<qint64> days =
        NativeCASProjectPageModel::projectDuration(project.start_date, project.end_date);
    // The limit is inclusive, and a project without a known duration is not sustained. For an open
    // project this affects the note and the badge's colour, while the badge's text stays ONGOING.
    const bool sustained = days && *days >= NativeCASProjectPageModel::sustainedDays;

    auto* panel = new ToolsPanel;
    panel->setObjectName(QStringLiteral("projectCard"));
    // followCreate() reads this to tell a new project's card from those listed before.
    panel->setProperty("projectId", project.id);
    panel->body()->setSpacing(13);

    auto* top = new QHBoxLayout;
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(Kit::label(project.title, Brand::font(19, QFont::DemiBold), Brand::bright, nullptr,
                                  QStringLiteral("projectTitleLabel")));
    // The strands are a second item at a laid-out gap: typed spaces would widen with the font.
    auto* metaLine = new QHBoxLayout;
    metaLine->setSpacing(8);
    metaLine->addWidget(Kit::label(project.stage.toUpper(), Brand::monospacedFont(8, QFont::DemiBold),
                                   Brand::muted, nullptr, QStringLiteral("projectMetaLabel")));
    if (!project.strands.empty()) {
        QStringList strands;
        for (const QString& strand : project.strands) strands << strand.toUpper();
        metaLine->addWidget(Kit::label(QStringLiteral("· ") + strands.join(QStringLiteral(" · ")),
                                       Brand::monospacedFont(8, QFont::DemiBold), Brand::muted, nullptr,
                                       QStringLiteral("projectStrandsLabel")));
    }
    metaLine->addStretch(1);
    heading->addLayout(metaLine);
    top->addLayout(heading, 1);
    top->addWidget(
        Kit::capsule(badgeText(project, days, sustained), Brand::monospacedFont(9, QFont::DemiBold),
                     sustained ? Brand::success : Brand::secondary, Brand::active, 8, 5, nullptr,
                     QStringLiteral("durationBadge")),
        0, Qt::AlignTop);
    panel->body()->addLayout(top);

    if (project.description && !project.description->isEmpty()) {
        panel->body()->addWidget(Kit::label(*project.description, Brand::font(12), Brand::secondary, nullptr,
                                            QStringLiteral("projectDescriptionLabel")));
    }
    panel->body()->addWidget(Kit::label(
        sustained ? QStringLiteral("30-day duration reached.")
                  : QStringLiteral("A CAS project counts as sustained once it spans at least 30 days."),
        Brand::font(11), Brand::muted, nullptr, QStringLiteral("durationNoteLabel")));

    if (!project.end_date) {
        const bool ending = m_model->endingID() == project.id;
        auto* end = new QPushButton(ending ? QStringLiteral("Ending…") : QStringLiteral("Mark ended"));
        end->setObjectName(QStringLiteral("markEndedButton"));
        BrandGhostButtonStyle::shared().apply(end);
        end->setAccessibleName(end->text() + QStringLiteral(": ") + project.title);
        // The project being ended shows it on its own button, which keeps the focus.
        BrandKeyboard::setBusy(end, ending, !m_model->endingID());
        // The project is captured by value, since the model's list may have been replaced by the
        // time of the click.
        connect(end, &QPushButton::clicked, m_model,
                [model = m_model, project] { model->askToEnd(project); });
        panel->body()->addWidget(end, 0, Qt::AlignLeft);
    }
    // A failed end shows on its project, beside its button, which keeps the focus.
    if (const auto& failure = m_model->endError(); failure && failure->first == project.id) {
        auto* note = Kit::label(failure->second, Brand::font(12), Brand::warning, nullptr,
                                QStringLiteral("endErrorLabel"));
        note->setWordWrap(true);
        panel->body()->addWidget(note);
        const QString shown = failure->first + failure->second;
        auto* end = panel->findChild<QPushButton*>(QStringLiteral("markEndedButton"));
        // Remembers the failure last focused, so a rebuild that shows the same one doesn't take
        // the focus again. The exchange comes last in the condition: while an end is still
        // running, the failure isn't marked as handled.
        if (end && !m_model->endingID() && std::exchange(m_focusedEndError, shown) != shown) {
            m_page->revealWhenLaidOut(panel);
            // The card isn't in the page yet, as redraw() inserts it after this method returns, so
            // the focus waits for the event loop. With the button as context, the call is dropped
            // if the button is deleted first.
            QTimer::singleShot(0, end, [end] { BrandKeyboard::focusNow(end); });
        }
    }
    return panel;
}

QWidget* NativeCASProjectPage::createCard() {
    auto* panel = new ToolsPanel;
    panel->setObjectName(QStringLiteral("createCard"));
    panel->body()->setSpacing(14);
    panel->body()->addWidget(
        Kit::label(QStringLiteral("New project"), Brand::font(20, QFont::DemiBold), Brand::bright));
    if (m_titleField->text() != m_model->title()) {
        // Without the blocker, setText() would reach setTitle() and could start another redraw in
        // the middle of this one. Equal text is skipped altogether, because setting it would move
        // the cursor.
        const QSignalBlocker blocker(m_titleField);
        m_titleField->setText(m_model->title());
    }
    panel->body()->addWidget(m_titleField);
    // Adding the field to the panel's layout makes it a child of the form, but it was hidden
    // explicitly and has to be shown again.
    m_titleField->show();

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (CASStrand strand : cas::allStrands) {
        const QString raw = cas::rawValue(strand);
        // The choice is fixed into the chip's icon and colours when it is built. Toggling a strand
        // changes the key in redraw(), which makes new chips.
        const bool chosen = m_model->strands().contains(strand);
        auto* chip = new QPushButton(cas::label(raw));
        chip->setObjectName(raw + QStringLiteral("ChipButton"));
        chip->setFont(Brand::font(11, QFont::DemiBold));
        chip->setCursor(Qt::PointingHandCursor);
        if (chosen)
            chip->setIcon(QIcon(
                Symbols::pixmap(QStringLiteral("checkmark"), 12, Brand::onAccent, devicePixelRatioF())));
        chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                           "border-radius: 6px; padding: 8px 10px; }")
                                .arg(css(chosen ? Brand::onAccent : Brand::body),
                                     css(chosen ? Brand::accent : Brand::active)));
        connect(chip, &QPushButton::clicked, m_model,
                [model = m_model, strand] { model->toggleStrand(strand); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    panel->body()->addLayout(chips);

    auto* actions = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelCreateButton"));
    BrandGhostButtonStyle::shared().apply(cancel);
    connect(cancel, &QPushButton::clicked, m_model, &NativeCASProjectPageModel::cancelCreating);
    actions->addWidget(cancel);
    actions->addStretch(1);
    m_createButton = new QPushButton;
    m_createButton->setObjectName(QStringLiteral("createProjectButton"));
    BrandPrimaryButtonStyle::shared().apply(m_createButton);
    connect(m_createButton, &QPushButton::clicked, this, [this] {
        // The IDs have to be noted before create() runs, since the list may change from then on.
        // Tracking starts only if the model is really saving afterwards, so a create() that does
        // nothing isn't followed.
        m_listedBeforeCreate.clear();
        if (m_model->projects()) {
            for (const CASProject& project : *m_model->projects()) m_listedBeforeCreate.insert(project.id);
        }
        m_model->create();
        m_createRunning = m_model->isSaving();
    });
    actions->addWidget(m_createButton);
    if (m_errorInForm && m_model->error()) {
        // The failure just above "Create project", which keeps the focus: both come into view.
        auto* foot = new QWidget;
        // The failure and the buttons share one widget so that a single reveal brings both into
        // view. The reveal happens only on the redraw where the failure first appears.
        auto* footColumn = new QVBoxLayout(foot);
        footColumn->setContentsMargins(0, 0, 0, 0);
        footColumn->setSpacing(14);
        auto* failure = new ToolsState(QStringLiteral("CAS project could not continue"), *m_model->error());
        failure->setObjectName(QStringLiteral("createErrorState"));
        footColumn->addWidget(failure);
        footColumn->addLayout(actions);
        panel->body()->addWidget(foot);
        if (m_revealFormError) m_page->revealWhenLaidOut(foot);
    } else {
        panel->body()->addLayout(actions);
    }
    return panel;
}
