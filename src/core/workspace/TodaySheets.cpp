// The Today page's two sheets (a mission's correction, a finished mission's ceremony) and its
// homework file picker.
#include "workspace/NativeTodayPage.h"

#include "brand/BrandTextEditor.h"
#include "brand/BrandTheme.h"
#include "brand/KitPainting.h"
#include "brand/KitRows.h"
#include "brand/NativePageKit.h"
#include "brand/NativeSheet.h"
#include "common/Text.h"
#include "platform/FilePicker.h"
#include "platform/Services.h"
#include "service/PageError.h"
#include "workspace/NativeCompletionCeremonyView.h"
#include "workspace/NativeTodayPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"
#include "workspace/TodayWidgets.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using todayui::styledButton;

// Brings the sheet in line with the model: removes it when the correction is closed, builds it
// when it has just opened, and otherwise refreshes its states. It can run after any model change,
// since a sheet that is already open is kept.
void NativeTodayPage::syncCorrectionSheet() {
    if (!m_model->notRightOpen()) {
        // Its own Cancel or Escape may be what closed it: gone once that event has ended.
        Kit::retire(m_correctionSheet);
        // Cleared at once, though the old sheet may still be finishing its event, so that the next
        // opening builds a new one.
        m_correctionSheet = nullptr;
        return;
    }
    if (!m_correctionSheet) {
        // correctionContent also sets the editor, button and error members, so it has to run
        // before the focus call and the updates below.
        m_correctionSheet = new NativeSheet(correctionContent(), this);
        connect(m_correctionSheet, &NativeSheet::dismissedByUser, m_model,
                &NativeTodayPageModel::closeCorrection);
        m_correctionEditor->setFocus();
    }
    // The sheet stays while it is open so the note keeps its cursor; only its states follow.
    const bool busy = m_model->busy();
    // Writes only when the texts differ. Setting the text moves the cursor to the start and
    // reports a change back to the model, so doing it after each typed letter would disturb the
    // typing.
    if (m_correctionEditor && m_correctionEditor->toPlainText() != m_model->correction())
        m_correctionEditor->setPlainText(m_model->correction());
    for (const auto& button : m_reasonButtons)
        if (button) button->setEnabled(!busy);
    if (m_sendButton) {
        m_sendButton->setText(busy ? QStringLiteral("Sending\u2026") : QStringLiteral("Send correction"));
        // A note of nothing but spaces is empty once trimmed, so it can't be sent.
        m_sendButton->setEnabled(!busy && !common::trimmed(m_model->correction()).isEmpty());
    }
    if (m_correctionError) {
        // The card leaves out its own error line while this sheet is open, so this label is where
        // a failure appears.
        m_correctionError->setVisible(m_model->actionError().has_value());
        m_correctionError->setText(m_model->actionError().value_or(QString()));
    }
}

// Builds the sheet's content without a parent and leaves it to the NativeSheet that receives it.
// The members set here are what syncCorrectionSheet updates afterwards; it also sets the busy and
// error states straight after the build.
QWidget* NativeTodayPage::correctionContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("correctionSheet"));
    content->setFixedWidth(480);
    Brand::fillBackground(content, Brand::ground);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(
        Kit::label(QStringLiteral("Not right?"), Brand::font(24, QFont::DemiBold), Brand::bright, content));
    layout->addWidget(Kit::label(QStringLiteral("Choose why this task should change."), Brand::font(12),
                                 Brand::secondary, content));
    auto* reasons = new QVBoxLayout;
    reasons->setSpacing(8);
    // The list still holds the buttons of the sheet opened before, so it is emptied before the new
    // ones go in.
    m_reasonButtons.clear();
    for (const auto& reason : NativeTodayPageModel::swapReasons) {
        const QString label = QString::fromLatin1(reason.label);
        auto* button = new QPushButton(content);
        button->setObjectName(QStringLiteral("swapReasonButton"));
        button->setProperty("reason", QString::fromLatin1(reason.reason));
        // The visible text sits in child labels and the button itself has none, so a screen reader
        // needs the name set here.
        button->setAccessibleName(label);
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 7, 0, 7);
        auto* text = Kit::label(label, Brand::font(13, QFont::Medium), Brand::body, button);
        // The labels cover the button. Letting the mouse through them makes a click on the text or
        // the arrow reach the button underneath.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* arrowLabel =
            Kit::label(QStringLiteral("\u2192"), Brand::font(13, QFont::Medium), Brand::body, button);
        arrowLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text, 1);
        row->addWidget(arrowLabel);
        // A push button takes its size from its own text, which is empty, and not from the layout
        // inside it. The 14 is the row's margins of 7 above and 7 below: a label 17 high gives a
        // button of at least 31.
        button->setMinimumHeight(text->sizeHint().height() + 14);
        const QString code = QString::fromLatin1(reason.reason);
        connect(button, &QPushButton::clicked, m_model,
                [model = m_model, code] { model->swapMission(code); });
        reasons->addWidget(button);
        m_reasonButtons << button;
    }
    layout->addLayout(reasons);
    auto* divider = new QWidget(content);
    divider->setFixedHeight(1);
    Brand::fillBackground(divider, Brand::hairline);
    layout->addWidget(divider);
    layout->addWidget(Kit::label(QStringLiteral("Is the data wrong?"), Brand::font(12, QFont::DemiBold),
                                 Brand::bright, content));
    m_correctionEditor = new BrandTextEditor(content);
    m_correctionEditor->setObjectName(QStringLiteral("correctionEditor"));
    m_correctionEditor->setAccessibleName(QStringLiteral("Is the data wrong?"));
    m_correctionEditor->setFont(Brand::font(13));
    m_correctionEditor->setFixedHeight(90);
    m_correctionEditor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: "
                       "6px; padding: 8px; }")
            .arg(Brand::bright.name(), Brand::raised.name(), Brand::edge.name()));
    // Each edit goes to the model at once. The Send button's state is worked out from the model's
    // text, and sendCorrection is handed none.
    connect(m_correctionEditor, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setCorrection(m_correctionEditor->toPlainText()); });
    layout->addWidget(m_correctionEditor);
    m_correctionError = Kit::label(QString(), Brand::font(11), Brand::danger, content,
                                   QStringLiteral("correctionErrorLabel"));
    m_correctionError->setVisible(false);
    layout->addWidget(m_correctionError);
    auto* buttons = new QHBoxLayout;
    auto* cancel = styledButton(QStringLiteral("Cancel"), BrandGhostButtonStyle::shared(), content,
                                QStringLiteral("cancelCorrectionButton"));
    // Cancel tells the model and doesn't touch the sheet; syncCorrectionSheet removes it once the
    // model says the correction is closed.
    connect(cancel, &QPushButton::clicked, m_model, &NativeTodayPageModel::closeCorrection);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_sendButton = styledButton(QStringLiteral("Send correction"), BrandPrimaryButtonStyle::shared(), content,
                                QStringLiteral("sendCorrectionButton"));
    connect(m_sendButton, &QPushButton::clicked, m_model, [model = m_model] { model->sendCorrection(); });
    buttons->addWidget(m_sendButton);
    layout->addLayout(buttons);
    return content;
}

void NativeTodayPage::syncCeremonySheet() {
    const auto& ceremony = m_model->ceremony();
    if (!ceremony) {
        Kit::retire(m_ceremonySheet);
        m_ceremonySheet = nullptr;
        m_ceremonyIdentity.clear();
        return;
    }
    // The same ceremony keeps its sheet, so an unrelated model change doesn't build the view
    // again. A different identity replaces the sheet, and no ceremony removes it above.
    if (m_ceremonySheet && m_ceremonyIdentity == ceremony->identity()) return;
    Kit::retire(m_ceremonySheet);
    // The view's own close and a dismissal of the sheet both end in closeCeremony, so the model
    // hears of either in the same way.
    auto* view = new NativeCompletionCeremonyView(*ceremony, [model = m_model] { model->closeCeremony(); });
    m_ceremonySheet = new NativeSheet(view, this);
    m_ceremonyIdentity = ceremony->identity();
    connect(m_ceremonySheet, &NativeSheet::dismissedByUser, m_model, &NativeTodayPageModel::closeCeremony);
}

// Waits for the file picker without blocking the page, then reports the outcome to the model. The
// page may be destroyed during the wait, so `self` is tested after it, on both paths, before any
// member is used.
QCoro::Task<void> NativeTodayPage::presentImporter() {
    QPointer<NativeTodayPage> self(this);
    m_importerOpen = true;
    platform::FilePicker::Request request;
    request.title = QStringLiteral("Choose your homework");
    request.nameFilters = {
        QStringLiteral(
            "Documents and images (*.pdf *.png *.jpg *.jpeg *.heic *.webp *.gif *.txt *.doc *.docx)"),
        QStringLiteral("All files (*)")};
    std::optional<QString> chosen;
    try {
        chosen = co_await platform::Services::instance().filePicker().chooseFile(this, request);
    } catch (const std::exception& error) {
        if (!self) co_return;
        m_importerOpen = false;
        // The model hears that the picker has closed before it hears of the failure, the same
        // order as for a chosen file below.
        m_model->importerClosed();
        m_model->importerFailed(pageErrorDescription(error));
        co_return;
    }
    if (!self) co_return;
    m_importerOpen = false;
    m_model->importerClosed();
    // Leaving the picker without a file gives no value: the model is told that it closed and
    // nothing more.
    if (chosen) m_model->homeworkChosen(*chosen);
}
