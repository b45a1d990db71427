/*
 * Builds the widgets of the settings page and keeps them in step with NativeSettingsPageModel. A
 * click or flip calls the model; where that changes its state, the model emits changed(), and
 * update() copies the new values into the rows, the footers and the delete sheet. The page decides
 * nothing from what its widgets show, so the model stays the one source of truth. Rows and footers
 * are built once in the constructor, while updateSheet() creates the delete sheet when the model
 * opens it and disposes of it when the model closes it.
 */
#include "profile/NativeSettingsPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "brand/NativeProfileSettingsHeading.h"
#include "brand/NativeRouteBackButton.h"
#include "brand/NativeSheet.h"
#include "profile/NativeSettingsRows.h"
#include "profile/ProfilePageFrame.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A plain text button of the footer.
QPushButton* footerButton(const QString& title, const QColor& color, QWidget* parent, const QString& name) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Brand::monospacedFont(10, QFont::Bold));
    // name() gives the colour as #rrggbb, so an alpha value in the colour would not reach the
    // style sheet.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0; }")
            .arg(color.name()));
    return button;
}

}  // namespace

// The model is a child of the page and goes with it. Its coroutines can still be waiting at that
// moment, which is why they check that the model exists before they touch it again.
NativeSettingsPage::NativeSettingsPage(std::optional<NativeAccount> account,
                                       NativeSettingsPageModel::Callbacks callbacks,
                                       NativeWorkspaceNavigation& navigation,
                                       NativeSettingsPageModel::SchoolUpdates schoolUpdates, QWidget* parent)
    : QWidget(parent),
      m_model(new NativeSettingsPageModel(std::move(account), std::move(callbacks), navigation,
                                          std::move(schoolUpdates), this)) {
    setObjectName(QStringLiteral("nativeSettingsPage"));
    NativePageColumn* column = profilePageColumn(this, 820, 22);

    column->addRow(new NativeRouteBackButton(
        QStringLiteral("Profile"), [this] { m_model->back(); }, this));
    column->addRow(new NativeProfileSettingsHeading(
        QStringLiteral("Settings"), QStringLiteral("Account, preferences and privacy."), this));

    // The trailing underscore keeps this apart from the parameter `account`, whose value has
    // already been moved into the model; the account is read through the model from here on.
    auto* account_ = new NativeSettingsGroup(QStringLiteral("ACCOUNT"), this);
    m_accountRow = new NativeSettingsLinkRow(
        QStringLiteral("Account"), m_model->accountNote(), QStringLiteral("person.crop.circle"),
        [this] { m_model->open(NativeWorkspaceTab::account); }, account_);
    account_->addRow(m_accountRow);
    account_->addRow(new NativeSettingsLinkRow(
        QStringLiteral("School connection"), QStringLiteral("School portal, this computer and phone pairing"),
        QStringLiteral("laptopcomputer.and.iphone"),
        [this] { m_model->open(NativeWorkspaceTab::schoolConnection); }, account_));
    column->addRow(account_);

    auto* preferences = new NativeSettingsGroup(QStringLiteral("PREFERENCES"), this);
    preferences->addRow(new NativeSettingsLinkRow(
        QStringLiteral("Customization"), QStringLiteral("Subjects, Today tuning and study preferences"),
        QStringLiteral("slider.horizontal.3"), [this] { m_model->open(NativeWorkspaceTab::customization); },
        preferences));
    preferences->addRow(new NativeSettingsLinkRow(
        QStringLiteral("Reminders"), QStringLiteral("Create and review reminders used by Today"),
        QStringLiteral("bell"), [this] { m_model->open(NativeWorkspaceTab::reminders); }, preferences));
    // setSchoolUpdates() returns a coroutine task that is dropped here. A QCoro task starts at
    // once and runs on without its handle, so the flip still completes and reports through
    // changed().
    m_schoolRow = new NativeSettingsToggleRow(
        QStringLiteral("School updates"), m_model->schoolUpdatesNote(),
        QStringLiteral("antenna.radiowaves.left.and.right"),
        [this](bool on) { m_model->setSchoolUpdates(on); }, preferences);
    m_schoolRow->setObjectName(QStringLiteral("schoolUpdatesRow"));
    preferences->addRow(m_schoolRow);
    // X11 has no accessibility permission to manage, so that row is left out.
    column->addRow(preferences);

    auto* privacy = new NativeSettingsGroup(QStringLiteral("PRIVACY"), this);
    // The lambda captures nothing because both functions it calls are static; opening the privacy
    // page needs no model state.
    privacy->addRow(new NativeSettingsLinkRow(
        QStringLiteral("Privacy"), QStringLiteral("How Orvanta handles your data"),
        QStringLiteral("hand.raised"),
        [] { NativeSettingsPageModel::openExternally(NativeSettingsPageModel::privacyURL()); }, privacy));
    m_analyticsRow = new NativeSettingsToggleRow(
        QStringLiteral("Product analytics"), QStringLiteral("Optional product usage analytics"),
        QStringLiteral("chart.bar.xaxis"), [this](bool on) { m_model->setAnalytics(on); }, privacy);
    m_analyticsRow->setObjectName(QStringLiteral("analyticsRow"));
    privacy->addRow(m_analyticsRow);
    privacy->addRow(new NativeSettingsLinkRow(
        QStringLiteral("Help"), QStringLiteral("Email Orvanta support"),
        QStringLiteral("questionmark.circle"),
        [] { NativeSettingsPageModel::openExternally(NativeSettingsPageModel::supportURL()); }, privacy));
    column->addRow(privacy);

    // Both footers are built up front, and update() shows one and hides the other by isSignedIn().
    // Signing in or out while the page is open thus needs no rebuilding.
    m_signedInFooter = new QWidget(this);
    auto* footer = new QHBoxLayout(m_signedInFooter);
    footer->setContentsMargins(0, 4, 0, 0);
    footer->setSpacing(20);
    auto* signOut = footerButton(QStringLiteral("Sign out"), Brand::secondary, m_signedInFooter,
                                 QStringLiteral("signOutButton"));
    // Kept as a member because update() changes its text while a sign-out runs. The delete button
    // next to it never changes and needs no pointer.
    m_signOut = signOut;
    connect(signOut, &QPushButton::clicked, this, [this] { m_model->signOut(); });
    auto* deleteAccount = footerButton(QStringLiteral("Delete account"), Brand::danger, m_signedInFooter,
                                       QStringLiteral("deleteAccountButton"));
    connect(deleteAccount, &QPushButton::clicked, this, [this] { m_model->openDelete(); });
    footer->addWidget(signOut);
    footer->addWidget(deleteAccount);
    footer->addStretch(1);
    column->addRow(m_signedInFooter);

    m_signedOutFooter = new QWidget(this);
    auto* signedOut = new QHBoxLayout(m_signedOutFooter);
    signedOut->setContentsMargins(0, 0, 0, 0);
    auto* signIn = new QPushButton(QStringLiteral("Sign in"), m_signedOutFooter);
    signIn->setObjectName(QStringLiteral("signInButton"));
    BrandPrimaryButtonStyle::shared().apply(signIn);
    connect(signIn, &QPushButton::clicked, this, [this] { m_model->signIn(); });
    signedOut->addWidget(signIn);
    signedOut->addStretch(1);
    column->addRow(m_signedOutFooter);

    // The order matters. The connection comes first so that no answer is missed, update() then
    // fills the page with the stored values, and refresh() asks for the real school-update state,
    // which may arrive much later through changed().
    connect(m_model, &NativeSettingsPageModel::changed, this, &NativeSettingsPage::update);
    update();
    m_model->refresh();
}

// Copies the whole model state into the widgets, whichever part changed, so it can run any number
// of times. It hides QWidget::update(), so repainting this page from inside the class needs the
// qualified name.
void NativeSettingsPage::update() {
    m_accountRow->setNote(m_model->accountNote());
    // This cannot loop: setValue() uses setChecked(), which does not emit clicked(), so the row
    // does not call the model again.
    m_schoolRow->setValue(m_model->schoolUpdatesOn());
    // The model ignores a flip while an earlier one is running; disabling the switch keeps it from
    // showing a position the model never took.
    m_schoolRow->setSwitchDisabled(m_model->schoolUpdatesBusy());
    m_schoolRow->setNote(m_model->schoolUpdatesNote());
    m_analyticsRow->setValue(m_model->analyticsOn());
    m_signedInFooter->setVisible(m_model->isSignedIn());
    m_signOut->setText(m_model->signingOut() ? QStringLiteral("Signing out…") : QStringLiteral("Sign out"));
    BrandKeyboard::setBusy(m_signOut, m_model->signingOut());
    m_signedOutFooter->setVisible(!m_model->isSignedIn());
    updateSheet();
}

// Cancel and Escape close the sheet, except while a deletion runs.
void NativeSettingsPage::cancelDelete() {
    // The model makes the same check, so a running deletion cannot lose its sheet by either way
    // in.
    if (m_model->deleteBusy()) return;
    m_model->cancelDelete();
}

// Brings the sheet in line with the model in three cases: closed removes it, open without a sheet
// builds one, and open with a sheet just refreshes its texts and buttons.
void NativeSettingsPage::updateSheet() {
    if (!m_model->deleteOpen()) {
        // update() also comes here when no sheet was ever opened, or when the old one is already
        // destroyed; the QPointer is null then and nothing happens.
        if (m_sheetFrame) {
            m_sheetFrame->hide();
            // This often runs inside a signal of the sheet itself, for example Cancel clicked,
            // then cancelDelete(), then changed(). Deleting at once would destroy the sender
            // during its own signal, so hide() takes it off the screen now and the event loop
            // deletes it later.
            m_sheetFrame->deleteLater();
        }
        return;
    }
    if (!m_sheet) {
        auto* sheet = new QWidget(this);
        m_sheet = sheet;
        sheet->setObjectName(QStringLiteral("deleteAccountSheet"));
        sheet->setFixedWidth(460);
        Brand::fillBackground(sheet, Brand::ground);
        auto* column = new QVBoxLayout(sheet);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addWidget(Kit::label(QStringLiteral("Delete account?"), Brand::font(22, QFont::DemiBold),
                                     Brand::bright, sheet, QStringLiteral("sheetTitleLabel")));
        auto* body = Kit::label(QStringLiteral("This permanently removes your Orvanta account and data."),
                                Brand::font(13), Brand::body, sheet, QStringLiteral("sheetBodyLabel"));
        body->setWordWrap(true);
        column->addWidget(body);
        // Starts empty; the error text is filled in below on every pass, the first one included.
        m_sheetError =
            Kit::label(QString(), Brand::font(12), Brand::danger, sheet, QStringLiteral("deleteErrorLabel"));
        m_sheetError->setWordWrap(true);
        column->addWidget(m_sheetError);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        m_sheetCancel = new QPushButton(QStringLiteral("Cancel"), sheet);
        m_sheetCancel->setObjectName(QStringLiteral("cancelButton"));
        BrandGhostButtonStyle::shared().apply(m_sheetCancel);
        connect(m_sheetCancel, &QPushButton::clicked, this, [this] { cancelDelete(); });
        m_sheetDelete = new QPushButton(QStringLiteral("Delete permanently"), sheet);
        m_sheetDelete->setObjectName(QStringLiteral("deletePermanentlyButton"));
        m_sheetDelete->setDefault(true);
        m_sheetDelete->setAutoDefault(true);
        // All four markers are replaced in one arg() call: %1 and %2 are text and background in
        // the normal state, %3 and %4 the same pair while the button is disabled.
        m_sheetDelete->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px; "
                           "padding: 8px 14px; }"
                           "QPushButton:disabled { color: %3; background: %4; }")
                .arg(Brand::bright.name(), Brand::danger.name(), Brand::muted.name(), Brand::raised.name()));
        m_sheetDelete->setFont(Brand::font(13, QFont::DemiBold));
        connect(m_sheetDelete, &QPushButton::clicked, this, [this] { m_model->deleteAccount(); });
        buttons->addWidget(m_sheetCancel);
        buttons->addWidget(m_sheetDelete);
        column->addLayout(buttons);
        m_sheetFrame = new NativeSheet(sheet, this);
        // A dismissal by the user takes the same way as the Cancel button. The frame is removed
        // because the model closes, not directly here, so the model and the screen cannot
        // disagree.
        connect(m_sheetFrame, &NativeSheet::dismissedByUser, this, [this] { cancelDelete(); });
    }
    // Without an error the label is emptied and hidden, and a hidden widget takes no room in the
    // layout. After a failed deletion the sheet is still open and the message appears above the
    // buttons.
    m_sheetError->setText(m_model->deleteError().value_or(QString()));
    m_sheetError->setVisible(m_model->deleteError().has_value());
    // Together with the check in cancelDelete() this holds the sheet open until the deletion has
    // succeeded or failed.
    m_sheetCancel->setEnabled(!m_model->deleteBusy());
    m_sheetDelete->setText(m_model->deleteBusy() ? QStringLiteral("Deleting…")
                                                 : QStringLiteral("Delete permanently"));
    BrandKeyboard::setBusy(m_sheetDelete, m_model->deleteBusy());
}
