/*
 * Builds the profile page once, with blank texts, and from then on only fills, shows and hides
 * those widgets. Clicks go to the NativeProfilePageModel, whose changed() signal leads to
 * update(), which copies the model's current state into the cards. Account and workspace are
 * separate optionals, each deciding whether its own cards show. update() ends with updateSheet(),
 * which opens, swaps or closes the detail sheet to match the model's detail().
 */
#include "profile/NativeProfilePage.h"

#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "brand/NativeProfileSettingsHeading.h"
#include "brand/NativeProfileSettingsPanel.h"
#include "brand/NativeSheet.h"
#include "brand/Symbols.h"
#include "profile/NativeATLSkill.h"
#include "profile/NativeProfileAvatar.h"
#include "profile/NativeProfileSheets.h"
#include "profile/NativeProfileWidgets.h"
#include "profile/ProfilePageFrame.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* ghostButton(const QString& title, QWidget* parent, const QString& name) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    BrandGhostButtonStyle::shared().apply(button);
    return button;
}

// A figure over its caption, taking an equal share of the summary row.
QLabel* summaryMetric(QHBoxLayout* row, const QString& caption, QWidget* parent, const QString& name) {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* value = Kit::label(QString(), Brand::font(24, QFont::DemiBold), Brand::bright, parent, name);
    value->setAlignment(Qt::AlignHCenter);
    auto* label = Kit::label(caption, Brand::monospacedFont(9, QFont::DemiBold, 0.7), Brand::muted, parent);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(value);
    column->addWidget(label);
    row->addLayout(column, 1);
    // Only the figure is handed back, for update() to fill; the caption stays as built.
    return value;
}

QWidget* verticalDivider(QWidget* parent) {
    auto* divider = new QWidget(parent);
    // Only the width is fixed, which leaves the height to the row's layout.
    divider->setFixedWidth(1);
    Brand::fillBackground(divider, Brand::hairline);
    return divider;
}

}  // namespace

NativeProfilePage::NativeProfilePage(std::function<void(const QString&)> onOpenWeb,
                                     NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent),
      m_navigation(navigation),
      m_model(new NativeProfilePageModel(std::move(onOpenWeb), navigation, this)) {
    setObjectName(QStringLiteral("nativeProfilePage"));
    NativePageColumn* column = profilePageColumn(this, 940, 22);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(14);
    headingRow->addWidget(
        new NativeProfileSettingsHeading(
            QStringLiteral("You"), QStringLiteral("Your IB work, progress and account in one place."), this),
        1, Qt::AlignTop);
    auto* accountButton = ghostButton(QStringLiteral("Account"), this, QStringLiteral("accountButton"));
    // Passing the page as context ends the connection with the page, so the handler cannot run on
    // a destroyed one.
    connect(accountButton, &QPushButton::clicked, this,
            [this] { m_model->open(NativeWorkspaceTab::account); });
    auto* settingsButton = ghostButton(QStringLiteral("Settings"), this, QStringLiteral("settingsButton"));
    connect(settingsButton, &QPushButton::clicked, this,
            [this] { m_model->open(NativeWorkspaceTab::settings); });
    headingRow->addWidget(accountButton, 0, Qt::AlignTop);
    headingRow->addWidget(settingsButton, 0, Qt::AlignTop);
    column->addRow(layoutRow(headingRow, this));

    // Built unconditionally, like the error and identity cards below; update() decides which of
    // them show.
    m_loading = profileLoadingCard(QStringLiteral("Loading profile…"), this);
    column->addRow(m_loading);

    auto* errorCard = new NativeProfileSettingsPanel(this);
    m_errorCard = errorCard;
    errorCard->setObjectName(QStringLiteral("errorCard"));
    QVBoxLayout* errorColumn = errorCard->body();
    errorColumn->setContentsMargins(18, 18, 18, 18);
    errorColumn->setSpacing(12);
    m_error = Kit::label(QString(), Brand::font(12), Brand::danger, errorCard, QStringLiteral("errorLabel"));
    m_error->setWordWrap(true);
    errorColumn->addWidget(m_error);
    auto* errorButtons = new QHBoxLayout;
    errorButtons->setSpacing(10);
    auto* retry = ghostButton(QStringLiteral("Try again"), errorCard, QStringLiteral("tryAgainButton"));
    // Runs the same load() that the constructor starts, so a retry passes through the same loading
    // and error states as the first attempt.
    connect(retry, &QPushButton::clicked, this, [this] { m_model->load(); });
    auto* signIn = new QPushButton(QStringLiteral("Sign in"), errorCard);
    signIn->setObjectName(QStringLiteral("signInButton"));
    BrandPrimaryButtonStyle::shared().apply(signIn);
    connect(signIn, &QPushButton::clicked, this, [this] { m_model->signIn(); });
    errorButtons->addWidget(retry);
    errorButtons->addWidget(signIn);
    errorButtons->addStretch(1);
    errorColumn->addLayout(errorButtons);
    column->addRow(errorCard);

    auto* identity = new NativeProfileSettingsPanel(this);
    m_identity = identity;
    identity->setObjectName(QStringLiteral("identityCard"));
    auto* identityRow = new QHBoxLayout;
    identity->body()->addLayout(identityRow);
    identityRow->setContentsMargins(20, 20, 20, 20);
    identityRow->setSpacing(18);
    m_avatar = new NativeProfileAvatar(76, identity);
    identityRow->addWidget(m_avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    m_name = Kit::label(QString(), Brand::font(24, QFont::DemiBold), Brand::bright, identity,
                        QStringLiteral("displayNameLabel"));
    m_handle = Kit::label(QString(), Brand::monospacedFont(11, QFont::Medium), Brand::secondary, identity,
                          QStringLiteral("handleLabel"));
    names->addWidget(m_name);
    names->addWidget(m_handle);
    // Fixed text, not taken from the account, so no member is kept for it.
    names->addWidget(Kit::label(QStringLiteral("IB student"), Brand::font(12), Brand::secondary, identity));
    identityRow->addLayout(names, 1);
    column->addRow(identity);

    // One parent for the summary, skills and progress blocks lets update() show or hide all three
    // with a single call. Whatever depends on the workspace belongs in here.
    m_workspaceBlocks = new QWidget(this);
    auto* blocks = new QVBoxLayout(m_workspaceBlocks);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(22);
    auto* summary = new NativeProfileSettingsPanel(m_workspaceBlocks);
    summary->setObjectName(QStringLiteral("summaryCard"));
    auto* summaryRow = new QHBoxLayout;
    summary->body()->addLayout(summaryRow);
    summaryRow->setContentsMargins(12, 12, 12, 12);
    summaryRow->setSpacing(0);
    m_reviews =
        summaryMetric(summaryRow, QStringLiteral("REVIEWS"), summary, QStringLiteral("reviewsValueLabel"));
    summaryRow->addWidget(verticalDivider(summary));
    m_average =
        summaryMetric(summaryRow, QStringLiteral("AVERAGE"), summary, QStringLiteral("averageValueLabel"));
    summaryRow->addWidget(verticalDivider(summary));
    m_subjects =
        summaryMetric(summaryRow, QStringLiteral("SUBJECTS"), summary, QStringLiteral("subjectsValueLabel"));
    blocks->addWidget(summary);

    auto* atl = new NativeProfileSettingsPanel(m_workspaceBlocks);
    atl->setObjectName(QStringLiteral("atlCard"));
    QVBoxLayout* atlColumn = atl->body();
    atlColumn->setContentsMargins(18, 18, 18, 18);
    atlColumn->setSpacing(14);
    auto* atlHead = new QVBoxLayout;
    atlHead->setSpacing(4);
    atlHead->addWidget(
        Kit::label(QStringLiteral("ATL skills"), Brand::font(19, QFont::DemiBold), Brand::bright, atl));
    m_atlSubtitle =
        Kit::label(QString(), Brand::font(11), Brand::secondary, atl, QStringLiteral("atlSubtitleLabel"));
    atlHead->addWidget(m_atlSubtitle);
    atlColumn->addLayout(atlHead);
    // Row i of m_skills belongs to allCases()[i], and update() looks scores up by that index. Add
    // one entry for each skill, in this order, or levels will appear beside the wrong names.
    for (const NativeATLSkill skill : NativeATLSkills::allCases()) {
        auto* entry = new QVBoxLayout;
        entry->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->addWidget(
            Kit::label(NativeATLSkills::rawValue(skill), Brand::font(12, QFont::Medium), Brand::body, atl));
        line->addStretch(1);
        auto* level = Kit::label(QString(), Brand::monospacedFont(9, QFont::DemiBold), Brand::secondary, atl,
                                 QStringLiteral("atlLevelLabel"));
        line->addWidget(level);
        entry->addLayout(line);
        auto* bar = new NativeProfileBar(5, atl);
        entry->addWidget(bar);
        atlColumn->addLayout(entry);
        m_skills.emplace_back(level, bar);
    }
    blocks->addWidget(atl);

    auto* progress = new QWidget(m_workspaceBlocks);
    auto* progressColumn = new QVBoxLayout(progress);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(8);
    progressColumn->addWidget(profileCaption(QStringLiteral("STUDY PROGRESS"), 0.8, progress));
    // The click only records the wanted detail in the model; the sheet itself is opened by
    // updateSheet() once changed() arrives. Both rows work this way, which keeps the model the
    // single place that says which sheet is open.
    m_historyRow = new NativeProfileLinkRow(
        QStringLiteral("Assessment history"), QString(), QStringLiteral("chart.line.uptrend.xyaxis"),
        [this] { m_model->setDetail(NativeProfilePageModel::Detail::assessments); }, progress);
    m_historyRow->setObjectName(QStringLiteral("assessmentHistoryRow"));
    m_plansRow = new NativeProfileLinkRow(
        QStringLiteral("Study plans"), QString(), QStringLiteral("calendar.badge.clock"),
        [this] { m_model->setDetail(NativeProfilePageModel::Detail::plans); }, progress);
    m_plansRow->setObjectName(QStringLiteral("studyPlansRow"));
    progressColumn->addWidget(m_historyRow);
    progressColumn->addWidget(m_plansRow);
    blocks->addWidget(progress);
    column->addRow(m_workspaceBlocks);

    // This block stays visible whether or not an account or workspace is there: update() sets its
    // notes outside both conditions.
    auto* status = new QWidget(this);
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(8);
    statusColumn->addWidget(profileCaption(QStringLiteral("CONNECTED STUDY"), 0.8, status));
    m_schoolRow = new NativeProfileLinkRow(
        QStringLiteral("School connection"), QString(), QStringLiteral("building.columns"),
        [this] { m_model->open(NativeWorkspaceTab::schoolConnection); }, status);
    m_schoolRow->setObjectName(QStringLiteral("schoolConnectionRow"));
    // Opens the same tab as the row above, but its note comes from macStatusNote() instead of
    // schoolStatusNote().
    m_macRow = new NativeProfileLinkRow(
        QStringLiteral("This computer"), QString(), QStringLiteral("desktopcomputer"),
        [this] { m_model->open(NativeWorkspaceTab::schoolConnection); }, status);
    m_macRow->setObjectName(QStringLiteral("thisComputerRow"));
    m_remindersRow = new NativeProfileLinkRow(
        QStringLiteral("Reminders"), QString(), QStringLiteral("bell"),
        [this] { m_model->open(NativeWorkspaceTab::reminders); }, status);
    m_remindersRow->setObjectName(QStringLiteral("remindersRow"));
    statusColumn->addWidget(m_schoolRow);
    statusColumn->addWidget(m_macRow);
    statusColumn->addWidget(m_remindersRow);
    // Built by hand from a plain panel because it only informs; unlike the link rows, it has no
    // click action.
    auto* workDays = new NativeProfileSettingsPanel(status);
    workDays->setObjectName(QStringLiteral("workDaysCard"));
    auto* workRow = new QHBoxLayout;
    workDays->body()->addLayout(workRow);
    workRow->setContentsMargins(14, 14, 14, 14);
    workRow->setSpacing(13);
    auto* calendar = new QLabel(workDays);
    calendar->setFixedWidth(20);
    calendar->setAlignment(Qt::AlignCenter);
    calendar->setStyleSheet(QStringLiteral("background: transparent;"));
    calendar->setPixmap(Symbols::pixmap(QStringLiteral("calendar"), 15, Brand::accent, devicePixelRatioF()));
    workRow->addWidget(calendar);
    workRow->addWidget(
        Kit::label(QStringLiteral("Work days"), Brand::font(13, QFont::DemiBold), Brand::bright, workDays));
    workRow->addStretch(1);
    m_workDays =
        Kit::label(QString(), Brand::font(11), Brand::secondary, workDays, QStringLiteral("workDaysLabel"));
    workRow->addWidget(m_workDays);
    statusColumn->addWidget(workDays);
    column->addRow(status);

    // Connected before load() so that a change announced during the call is not missed.
    connect(m_model, &NativeProfilePageModel::changed, this, &NativeProfilePage::update);
    // Sets the first visibility and texts from the still empty model; until this runs, no card has
    // been hidden.
    update();
    m_model->load();
}

// Child widgets are deleted by the QWidget base destructor, after this class's own members are
// gone, so the signal has to be cut in this body.
NativeProfilePage::~NativeProfilePage() {
    // The sheet is a child and goes with the page; keep its close callback from reaching the model.
    if (m_sheetFrame) m_sheetFrame->disconnect(this);
}

QWidget* NativeProfilePage::openSheet() const {
    // This is the sheet's content, not the NativeSheet frame around it.
    return m_sheet.data();
}

// Copies the whole model state into the widgets, so it can run at any time and repeating it does
// no harm. It hides QWidget::update(): calling update() on a NativeProfilePage refreshes its
// contents, while the same call through a QWidget pointer schedules a repaint.
void NativeProfilePage::update() {
    const auto& account = m_model->account();
    const auto& workspace = m_model->workspace();
    // The loading card is for having nothing to show yet; a reload with an account present leaves
    // the existing cards in place.
    m_loading->setVisible(m_model->loading() && !account);
    // Excludes the loading card, and also needs a missing account: an error that comes while an
    // account is held does not bring up this card.
    m_errorCard->setVisible(!m_model->loading() && !account && m_model->error());
    m_error->setText(m_model->error().value_or(QString()));

    m_identity->setVisible(account.has_value());
    if (account) {
        m_avatar->setValue(account->avatarB64);
        m_name->setText(profileDisplayName(*account));
        // A missing and an empty username are treated alike; otherwise an empty one would leave a
        // lone "@" on the page.
        const bool hasHandle = account->username && !account->username->isEmpty();
        m_handle->setVisible(hasHandle);
        m_handle->setText(hasHandle ? QStringLiteral("@") + *account->username : QString());
    }

    m_workspaceBlocks->setVisible(workspace.has_value());
    if (workspace) {
        const auto summary = NativeProfileSummary::of(workspace->reviews);
        m_reviews->setText(QString::number(summary.reviews));
        m_average->setText(summary.averageText());
        m_subjects->setText(QString::number(summary.subjects));
        const size_t count = workspace->reviews.size();
        // The second argument supplies the plural: 1 gives "Based on 1 review." and 3 gives "Based
        // on 3 reviews."
        m_atlSubtitle->setText(count == 0 ? QStringLiteral("Your first reviewed draft unlocks this view.")
                                          : QStringLiteral("Based on %1 review%2.")
                                                .arg(count)
                                                .arg(count == 1 ? QString() : QStringLiteral("s")));
        const auto scores = nativeATLScores(workspace->reviews);
        for (size_t i = 0; i < m_skills.size(); ++i) {
            const auto found = scores.find(NativeATLSkills::allCases()[i]);
            // A skill without a score counts as 0, which also resets a level and bar left from an
            // earlier refresh.
            const double score = found == scores.end() ? 0.0 : found->second;
            m_skills[i].first->setText(nativeATLLevel(score).toUpper());
            // Scores are measured against 4, so a score of 3 fills 3 / 4.0 = 0.75 of the bar.
            m_skills[i].second->setFraction(score / 4.0);
        }
        m_historyRow->setNote(summary.historyNote());
        m_plansRow->setNote(profilePlansNote(workspace->plans.size()));
    }
    m_schoolRow->setNote(m_model->schoolStatusNote());
    m_macRow->setNote(m_model->macStatusNote());
    m_remindersRow->setNote(m_model->reminderStatusNote());
    m_workDays->setText(m_model->workDaysNote());
    updateSheet();
}

// Brings the sheet in line with the model's detail: the old frame is taken down first, then a new
// one is built if a detail is set. The sheet's own close callback and a dismissal by the user both
// end up here by way of the model.
void NativeProfilePage::updateSheet() {
    const auto& detail = m_model->detail();
    // update() runs for every model change, so nothing happens while the right sheet is open or
    // none is wanted; an open sheet is therefore not rebuilt when the workspace changes. If the
    // detail is the same but its sheet has been deleted, the code goes on and builds a new one.
    if (detail == m_sheetDetail && (m_sheet || !detail)) return;
    if (m_sheetFrame) {
        // Disconnected first, so that taking the old frame down cannot trigger `close` and clear
        // the detail that has just been chosen.
        m_sheetFrame->disconnect(this);
        m_sheetFrame->hide();
        // Deletion is deferred because this may be running inside a signal or callback of that
        // very sheet, by way of close, setDetail() and changed(). Hiding it above makes it vanish
        // at once all the same.
        m_sheetFrame->deleteLater();
    }
    // Recorded before the return below, so that a closed sheet is remembered too and opening the
    // same detail again counts as a change.
    m_sheetDetail = detail;
    if (!detail) return;
    // Only clears the detail in the model; the frame goes when the resulting change reaches
    // updateSheet(). The QPointer turns a call made after the page is gone into a no-op.
    const auto close = [self = QPointer<NativeProfilePage>(this)] {
        if (self) self->m_model->setDetail(std::nullopt);
    };
    // A detail can be set without a workspace; the sheet then gets an empty list.
    const auto& workspace = m_model->workspace();
    int width = 0;
    if (*detail == NativeProfilePageModel::Detail::assessments) {
        m_sheet = new NativeAssessmentHistorySheet(
            workspace ? workspace->reviews : std::vector<NativeProfileReview>{}, close, m_navigation, this);
        width = assessmentHistorySheetWidth;
    } else {
        m_sheet = new NativeStudyPlansSheet(workspace ? workspace->plans : std::vector<NativeProfilePlan>{},
                                            close, this);
        width = studyPlansSheetWidth;
    }
    m_sheetFrame = new NativeSheet(m_sheet, this);
    m_sheetFrame->setPreferredSize(QSize(width, 0));
    // A dismissal by the user must clear the detail as well, or the model would go on asking for a
    // sheet that is no longer on screen.
    connect(m_sheetFrame, &NativeSheet::dismissedByUser, this, close);
}
