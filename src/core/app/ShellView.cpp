#include "app/ShellView.h"

#include "app/NativeStudentFeaturesView.h"
#include "app/ShellController.h"
#include "app/ShellWebCoordinator.h"
#include "app/ProbeTrace.h"
#include "appcore/BuiltIn.h"
#include "appcore/ServiceBaseURL.h"
#include "brand/BrandKeyboard.h"
#include "brand/BrandTheme.h"
#include "brand/KitRows.h"
#include "brand/Symbols.h"
#include "common/UserDefaults.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

constexpr const char* launchPathVariable = "ORVANTA_QA_LAUNCH_PATH";
constexpr const char* launchPathOverrideKey = "ShellLaunchPathOverride";

}  // namespace

OfflineView::OfflineView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("offlineView"));
    Brand::fillBackground(this, Brand::withAlpha(Brand::ground, 0.96));

    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("offlineIconLabel"));
    icon->setPixmap(Symbols::pixmap(QStringLiteral("wifi.slash"), 32, Brand::muted, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto* text =
        new QLabel(QStringLiteral("Can't reach ") + QString::fromLatin1(BuiltIn::serviceDomain), this);
    text->setObjectName(QStringLiteral("offlineTextLabel"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(Brand::font(13));
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Brand::bright.name()));
    column->addWidget(text);

    m_retry = new QPushButton(QStringLiteral("Retry"), this);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    BrandPrimaryButtonStyle::shared().apply(m_retry);
    connect(m_retry, &QPushButton::clicked, this, &OfflineView::retryRequested);
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

ShellView::ShellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shellView"));
    Brand::fillBackground(this, Brand::ground);

    m_offline = new OfflineView(this);
    m_offline->hide();
    connect(m_offline, &OfflineView::retryRequested, this, [this] {
        if (m_controller) m_controller->load(m_controller->lastPath());
    });
    connect(&NativeWorkspaceNavigation::shared(), &NativeWorkspaceNavigation::isShowingChanged, this,
            &ShellView::updateLayers);
    updateLayers();
}

ShellView::~ShellView() {
    // The view lets go of the page first; the controller deletes it.
    if (m_webView) m_webView->setPage(nullptr);
}

void ShellView::createWebContent() {
    m_controller = new ShellController(this);
    m_webView = new QWebEngineView(this);
    m_webView->setObjectName(QStringLiteral("shellWebView"));
    m_webView->setPage(m_controller->page());
    connect(m_controller->coordinator(), &ShellWebCoordinator::loadStateChanged, this,
            &ShellView::updateLayers);
    connect(m_controller, &ShellController::overlayRequested, this, &ShellView::overlayRequested);
    connect(m_controller, &ShellController::dispatchRequested, this, &ShellView::dispatchRequested);
    m_controller->load(firstPath());
    updateLayers();
    ProbeTrace::mark("web page created");
    // Links that came with the launch follow the first load, as they did when the page was there
    // before them.
    m_controller->releaseHeldWork();
}

QString ShellView::firstPath() {
    const QString fallback = QStringLiteral("/desktop-entry");
    std::optional<QString> candidate;
    if (qEnvironmentVariableIsSet(launchPathVariable)) {
        candidate = qEnvironmentVariable(launchPathVariable);
    } else {
        candidate = common::UserDefaults::string(QString::fromLatin1(launchPathOverrideKey));
    }
    if (!candidate || !candidate->startsWith(QLatin1Char('/')) ||
        candidate->startsWith(QLatin1String("//"))) {
        return fallback;
    }
    const QUrl baseUrl(ServiceBaseURL::resolved(), QUrl::StrictMode);
    if (!baseUrl.isValid() || !baseUrl.host().toLower().endsWith(QLatin1String(BuiltIn::previewHostSuffix))) {
        return fallback;
    }
    return *candidate;
}

void ShellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_didLoad) return;
    m_didLoad = true;
    QPointer<ShellView> self(this);
    const auto create = [self] {
        if (self) self->createWebContent();
    };
    if (m_deferWebContent) {
        m_deferWebContent(create);
    } else {
        create();
    }
}

void ShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLayers();
}

void ShellView::layoutLayers() {
    const QRect area = rect();
    if (m_webView) m_webView->setGeometry(area);
    m_offline->setGeometry(area);
    if (m_workspace) m_workspace->setGeometry(area);
}

void ShellView::updateLayers() {
    NativeWorkspaceNavigation& navigation = NativeWorkspaceNavigation::shared();
    const bool showing = navigation.isShowing();

    if (showing && !m_workspace) {
        // The workspace may open before the web page exists; its callbacks find the controller
        // when they run.
        const auto controller = [self = QPointer<ShellView>(this)]() -> ShellController* {
            return self ? self->m_controller : nullptr;
        };
        NativeStudentFeaturesCallbacks callbacks;
        callbacks.onReturnToApp = [] { NativeWorkspaceNavigation::shared().returnToWebApp(); };
        callbacks.onOpenWeb = [controller](const QString& path) {
            if (ShellController* shell = controller()) shell->load(path);
        };
        callbacks.onSignOut = [controller] {
            if (ShellController* shell = controller()) shell->clearSessionAndShowWelcome();
        };
        callbacks.webSessionToken = [controller]() -> std::optional<QString> {
            ShellController* shell = controller();
            return shell ? shell->webSessionToken() : std::nullopt;
        };
        callbacks.onShowDispatch = [self = QPointer<ShellView>(this)] {
            if (self) emit self->dispatchRequested();
        };
        callbacks.onLaunchOverlay = [self = QPointer<ShellView>(this)] {
            if (self) emit self->overlayRequested();
        };
        callbacks.onSetAnalyticsConsent = [controller](bool granted) {
            if (ShellController* shell = controller()) shell->setAnalyticsConsent(granted);
        };
        callbacks.onSessionEstablished = [this, controller](const QString& token) {
            QTimer::singleShot(0, this, [controller, token] {
                if (ShellController* shell = controller()) shell->adoptSession(token, false, false);
            });
        };
        m_workspace = new NativeStudentFeaturesView(navigation, std::move(callbacks), this);
        auto* fade = new QGraphicsOpacityEffect(m_workspace);
        m_workspace->setGraphicsEffect(fade);
        auto* animation = new QPropertyAnimation(fade, "opacity", m_workspace);
        animation->setDuration(180);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // The effect goes once the fade is done; web views and effects do not mix well.
        connect(animation, &QPropertyAnimation::finished, m_workspace, [workspace = m_workspace] {
            if (workspace) workspace->setGraphicsEffect(nullptr);
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        m_workspace->show();
    } else if (!showing && m_workspace) {
        QWidget* workspace = m_workspace;
        m_workspace = nullptr;
        // The focus goes back to the web page before the workspace goes: hidden or deleted with
        // the focus, it would leave nothing focused, and keys would go nowhere.
        const QWidget* focused = window()->focusWidget();
        if (m_webView && focused && workspace->isAncestorOf(focused)) {
            m_webView->setEnabled(true);
            m_webView->setVisible(true);
            m_webView->setFocus(Qt::OtherFocusReason);
        }
        // Its own Back to Orvanta may be what closed it: gone once that press has been handled.
        Kit::retire(workspace);
    }
    // A page that opens the workspace (a native path) hands it the focus: the workspace's first
    // control has it before the web view hides, which would keep it out of sight (the engine
    // takes Tab for its page).
    QWidget* focused = window()->focusWidget();
    if (showing && m_webView && focused && (focused == m_webView || m_webView->isAncestorOf(focused)))
        BrandKeyboard::focusFirstIn(m_workspace);
    // The web view stays alive underneath, so the page keeps its state. Hidden, it is disabled
    // too: Qt gives the focus to a hidden widget that asks for it (the engine's own, when the page
    // focuses itself), and the engine would then keep every Tab inside the unseen page.
    if (m_webView) {
        m_webView->setVisible(!showing);
        m_webView->setEnabled(!showing);
    }
    layoutLayers();
    m_offline->raise();
    if (m_workspace) m_workspace->raise();
    // Once the workspace is there: the notice may hand it the focus.
    showOfflineNotice(!showing && m_controller && m_controller->coordinator()->isOffline());
}

void ShellView::showOfflineNotice(bool shown) {
    if (shown == !m_offline->isHidden()) return;
    if (shown) {
        m_offline->show();
        // The notice covers the page: Retry is all there is to press. In a window that is not
        // active it is where the focus goes once it is.
        m_offline->retryButton()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The focus leaves Retry before it hides for the page the load brought: the workspace's
    // first control or the web page. Hidden with the focus, Retry would keep it unseen in an
    // inactive window, or pass it on from the middle of the window, past the page's top.
    QWidget* focused = window()->focusWidget();
    if (focused && m_offline->isAncestorOf(focused)) {
        if (m_workspace) {
            BrandKeyboard::focusFirstIn(m_workspace);
        } else if (m_webView && !m_webView->isHidden()) {
            m_webView->setFocus(Qt::OtherFocusReason);
        }
    }
    m_offline->hide();
}
