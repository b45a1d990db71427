#include "profile/NativeAccountPage.h"

#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/NativePageKit.h"
#include "brand/NativeProfileSettingsHeading.h"
#include "brand/NativeProfileSettingsPanel.h"
#include "brand/NativeRouteBackButton.h"
#include "profile/NativeProfileAvatar.h"
#include "profile/ProfilePageFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NativeAccountPage::NativeAccountPage(std::function<void(const QString&)> onOpenWeb,
                                     NativeWorkspaceNavigation& navigation,
                                     NativeAccountPageModel::Timings timings, QWidget* parent)
    : QWidget(parent), m_model(new NativeAccountPageModel(std::move(onOpenWeb), navigation, timings, this)) {
    setObjectName(QStringLiteral("nativeAccountPage"));
    NativePageColumn* column = profilePageColumn(this, 720, 22);
    m_column = column;
    column->addRow(new NativeRouteBackButton(
        QStringLiteral("Back"), [this] { m_model->back(); }, this));
    column->addRow(new NativeProfileSettingsHeading(
        QStringLiteral("Account"), QStringLiteral("Profile, identity and account details."), this));

    m_loading = profileLoadingCard(QStringLiteral("Loading account…"), this);
    column->addRow(m_loading);

    m_accountBlock = new QWidget(this);
    auto* block = new QVBoxLayout(m_accountBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(22);

    auto* photoCard = new NativeProfileSettingsPanel(m_accountBlock);
    photoCard->setObjectName(QStringLiteral("photoCard"));
    QVBoxLayout* photo = photoCard->body();
    photo->setContentsMargins(20, 20, 20, 20);
    photo->setSpacing(12);
    m_avatar = new NativeProfileAvatar(88, photoCard);
    photo->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_photoButton = new QPushButton(QStringLiteral("Add photo"), photoCard);
    m_photoButton->setObjectName(QStringLiteral("photoButton"));
    BrandGhostButtonStyle::shared().apply(m_photoButton);
    connect(m_photoButton, &QPushButton::clicked, this, [this] { m_model->choosePhoto(window()); });
    photo->addWidget(m_photoButton, 0, Qt::AlignHCenter);
    m_photoNote =
        Kit::label(QStringLiteral("Profile photos may be reviewed before they appear in social surfaces."),
                   Brand::font(11), Brand::secondary, photoCard, QStringLiteral("photoNoteLabel"));
    m_photoNote->setAlignment(Qt::AlignHCenter);
    m_photoNote->setWordWrap(true);
    photo->addWidget(m_photoNote);
    block->addWidget(photoCard);

    auto* usernameSection = new QWidget(m_accountBlock);
    auto* username = new QVBoxLayout(usernameSection);
    username->setContentsMargins(0, 0, 0, 0);
    username->setSpacing(10);
    username->addWidget(profileCaption(QStringLiteral("USERNAME"), 0.7, usernameSection));
    auto* fieldCard = new NativeProfileSettingsPanel(usernameSection);
    fieldCard->setFixedHeight(42);
    auto* fieldRow = new QHBoxLayout;
    fieldCard->body()->addLayout(fieldRow);
    // The field reaches 4 px into the card's 12 px inset, so its text and "@" sit where the
    // inset puts them and its focus ring stays inside the card.
    fieldRow->setContentsMargins(8, 0, 8, 0);
    m_field = new QLineEdit(fieldCard);
    m_field->setObjectName(QStringLiteral("usernameField"));
    m_field->setPlaceholderText(QStringLiteral("username"));
    m_field->setAccessibleName(QStringLiteral("Username"));  // the "USERNAME" caption above it
    m_field->setFont(Brand::font(14));
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; }")
                               .arg(Brand::bright.name()));
    // The "@" sits inside the field, 4 px before the text, so the focus ring drawn round the
    // field goes round the "@" too instead of running into it.
    constexpr int inset = 4;
    QLabel* at = Kit::label(QStringLiteral("@"), Brand::monospacedFont(13, QFont::Medium), Brand::secondary,
                            m_field, QStringLiteral("atPrefixLabel"));
    at->setWordWrap(false);
    at->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* prefix = new QHBoxLayout(m_field);
    prefix->setContentsMargins(inset, 0, 0, 0);
    prefix->addWidget(at, 0, Qt::AlignVCenter);
    prefix->addStretch(1);
    m_field->setTextMargins(inset + at->sizeHint().width() + 4, 0, inset, 0);
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->setUsername(text); });
    fieldRow->addWidget(m_field, 1);
    username->addWidget(fieldCard);
    m_availability = Kit::label(QString(), Brand::font(11), Brand::secondary, usernameSection,
                                QStringLiteral("availabilityLabel"));
    m_availability->setWordWrap(true);
    username->addWidget(m_availability);
    auto* saveRow = new QHBoxLayout;
    saveRow->setSpacing(10);
    m_save = new QPushButton(QStringLiteral("Save username"), usernameSection);
    m_save->setObjectName(QStringLiteral("saveUsernameButton"));
    BrandPrimaryButtonStyle::shared().apply(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // Known before the claim says it runs, so the button stays busy with the focus from the start.
        m_claimRunning = true;
        m_model->saveUsername();
        m_claimRunning = m_model->saving();
        update();
    });
    // The form's one button: Return in the field saves, as the button would.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_save->isEnabled()) m_save->click();
    });
    saveRow->addWidget(m_save);
    m_saved = Kit::label(QStringLiteral("Saved"), Brand::font(11, QFont::DemiBold), Brand::success,
                         usernameSection, QStringLiteral("savedLabel"));
    saveRow->addWidget(m_saved);
    saveRow->addStretch(1);
    username->addLayout(saveRow);
    block->addWidget(usernameSection);

    auto* fact = new NativeProfileSettingsPanel(m_accountBlock);
    fact->setObjectName(QStringLiteral("emailFact"));
    QVBoxLayout* factColumn = fact->body();
    factColumn->setContentsMargins(16, 16, 16, 16);
    factColumn->setSpacing(5);
    factColumn->addWidget(profileCaption(QStringLiteral("EMAIL"), 0.7, fact));
    m_email = Kit::label(QString(), Brand::font(14), Brand::bright, fact, QStringLiteral("emailLabel"));
    factColumn->addWidget(m_email);
    block->addWidget(fact);
    column->addRow(m_accountBlock);

    m_errorBlock = new QWidget(this);
    auto* errorColumn = new QVBoxLayout(m_errorBlock);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(10);
    m_error =
        Kit::label(QString(), Brand::font(12), Brand::danger, m_errorBlock, QStringLiteral("errorLabel"));
    m_error->setWordWrap(true);
    errorColumn->addWidget(m_error);
    m_signIn = new QPushButton(QStringLiteral("Sign in"), m_errorBlock);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    BrandPrimaryButtonStyle::shared().apply(m_signIn);
    connect(m_signIn, &QPushButton::clicked, this, [this] { m_model->signIn(); });
    errorColumn->addWidget(m_signIn, 0, Qt::AlignLeft);
    column->addRow(m_errorBlock);

    connect(m_model, &NativeAccountPageModel::changed, this, &NativeAccountPage::update);
    update();
    m_model->load();
}

void NativeAccountPage::update() {
    const auto& account = m_model->account();
    const auto& error = m_model->error();
    m_loading->setVisible(!account && !error);
    m_accountBlock->setVisible(account.has_value());
    if (account) {
        const bool hasPhoto = account->avatarB64.has_value();
        m_avatar->setValue(account->avatarB64);
        m_photoButton->setText(hasPhoto ? QStringLiteral("Change photo") : QStringLiteral("Add photo"));
        m_photoNote->setVisible(hasPhoto);
        m_email->setText(account->email);
    }
    // Busy while the dialog is open and the photo uploads: the focus stays on it throughout.
    BrandKeyboard::setBusy(m_photoButton, m_model->choosingPhoto(), m_model->canChoosePhoto());
    if (m_field->text() != m_model->username()) {
        // Keep the caret where the student typed, shifted by what normalising removed.
        const qsizetype shift = m_field->text().size() - m_model->username().size();
        const qsizetype cursor = m_field->cursorPosition() - shift;
        m_field->setText(m_model->username());
        m_field->setCursorPosition(int(qBound<qsizetype>(0, cursor, m_model->username().size())));
    }
    const auto availability = m_model->availability();
    m_availability->setText(NativeAccountPageModel::availabilityText(availability));
    Kit::setLabelColor(m_availability,
                       availability == NativeAccountPageModel::UsernameAvailability::unavailable
                           ? Brand::danger
                           : Brand::secondary);
    m_save->setText(m_model->saving() ? QStringLiteral("Saving…") : QStringLiteral("Save username"));
    // Only a claim shows its work here; a photo upload shows it on the photo button.
    BrandKeyboard::setBusy(m_save, m_claimRunning && m_model->saving(), m_model->canSaveUsername());
    // Saved, the button stays disabled until the name changes again: the focus it held goes to
    // the field, not to whatever control follows.
    if (!m_model->saving() && !m_save->isEnabled() && BrandKeyboard::isWaitingFor(m_save))
        m_field->setFocus(Qt::OtherFocusReason);
    m_saved->setVisible(m_model->saved());
    m_errorBlock->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_signIn->setVisible(!account);
    // A failed claim's text is at the foot of the page, away from the field it is about: it is
    // brought into view, and the field names it to a screen reader until it clears.
    if (m_claimRunning && !m_model->saving()) {
        m_claimRunning = false;
        if (error) {
            m_field->setAccessibleDescription(*error);
            m_column->revealWhenLaidOut(m_errorBlock);
        }
    }
    if (!error && !m_field->accessibleDescription().isEmpty()) m_field->setAccessibleDescription(QString());
}
