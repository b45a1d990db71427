/*
 * Shows one workspace page at a time under a header and follows the shared navigation: each change
 * of selection rewrites the title and replaces the page. Account loads run beside this as
 * coroutines. The newest load stores its result, hands it to the page already showing and then
 * emits accountChanged. Rebuilding and renewing both go through pageInputs() and the page table,
 * so a page gets the same callbacks, account and navigation either way.
 */
#include "app/NativeStudentFeaturesView.h"

#include "app/NativeWorkspacePageTable.h"
#include "appcore/AppNotifications.h"
#include "brand/BrandTheme.h"
#include "brand/Symbols.h"
#include "common/LogCategories.h"
#include "service/NativeAPIClient.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NativeStudentFeaturesView::NativeStudentFeaturesView(NativeWorkspaceNavigation& navigation,
                                                     NativeStudentFeaturesCallbacks callbacks,
                                                     QWidget* parent)
    : QWidget(parent), m_navigation(navigation), m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("nativeStudentFeaturesView"));
    setMinimumSize(720, 520);
    Brand::fillBackground(this, Brand::ground);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerBar"));
    Brand::fillBackground(header, Brand::card);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* back = new QPushButton(QStringLiteral("Back to Orvanta"), header);
    back->setObjectName(QStringLiteral("backToAppButton"));
    back->setIcon(
        QIcon(Symbols::pixmap(QStringLiteral("chevron.left"), 13, Brand::secondary, devicePixelRatioF())));
    BrandGhostButtonStyle::shared().apply(back);
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onReturnToApp) m_callbacks.onReturnToApp();
    });
    row->addWidget(back, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("pageTitleLabel"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Brand::monospacedFont(10, QFont::DemiBold, 0.8));
    m_title->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Brand::secondary.name()));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    stack->addWidget(header);

    auto* hairline = new QWidget(this);
    hairline->setObjectName(QStringLiteral("hairline"));
    hairline->setFixedHeight(1);
    Brand::fillBackground(hairline, Brand::hairline);
    stack->addWidget(hairline);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    m_pageLayout = new QVBoxLayout(m_pageArea);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_pageArea, 1);

    // The slots write to m_title and m_pageLayout, so the header and the page area must be built
    // before this point.
    connect(&m_navigation, &NativeWorkspaceNavigation::selectionChanged, this, [this] {
        updateTitle();
        rebuildPage();
    });
    // The signal reports later changes only, so the first title and page are set up by hand.
    updateTitle();
    rebuildPage();

    // The account loads when the container comes on screen and again after each sign-in
    // through the app's link.
    refreshAccount();
    connect(&AppNotifications::center(), &AppNotifications::nativeAuthDidChange, this,
            [this] { refreshAccount(); });
}

QCoro::Task<void> NativeStudentFeaturesView::refreshAccount() {
    // The view can be deleted while the request is in flight, so after the wait this pointer is
    // tested before any member is touched.
    QPointer<NativeStudentFeaturesView> self(this);
    // The ticket is taken before the wait. If load 1 starts, load 2 starts and load 1 ends last,
    // its ticket is no longer the latest and its result is dropped.
    const quint64 ticket = m_accountLoads.begin();
    std::optional<NativeAccount> loaded;
    try {
        loaded = co_await NativeAPIClient::account();
    } catch (const std::exception&) {
        qCInfo(common::lcWorkspace) << "the account for the workspace could not be loaded";
        // A failed load also clears an account stored earlier.
        loaded.reset();
    }
    // The workspace closed meanwhile, or a refresh started later decides.
    if (!self || !m_accountLoads.isLatest(ticket)) co_return;
    // Stored first, because renewPage() passes a reference to m_account.
    m_account = std::move(loaded);
    renewPage();
    emit accountChanged();
}

void NativeStudentFeaturesView::updateTitle() {
    m_title->setText(NativeWorkspaceTabs::title(m_navigation.selection()));
}

void NativeStudentFeaturesView::rebuildPage() {
    // Each visit to a tab starts its page afresh; the page left goes with its state.
    if (m_page) {
        // Deletion is deferred, so a page whose own click changed the tab can finish its handler;
        // hiding and detaching it takes it out of the area at once.
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
    // Kept so that renewPage() looks up the row this page was built from.
    m_pageTab = m_navigation.selection();
    QWidget* page = NativeWorkspacePageTable::build(m_pageTab, pageInputs(), m_pageArea);
    m_pageLayout->addWidget(page);
    page->show();  // a child added to a visible parent stays hidden until shown
    m_page = page;
}

void NativeStudentFeaturesView::renewPage() {
    NativeWorkspacePageTable::renew(m_pageTab, m_page, pageInputs());
}

NativeWorkspacePageInputs NativeStudentFeaturesView::pageInputs() {
    // The struct refers to this view's members and copies nothing, so it is valid only while the
    // view lives.
    return {m_callbacks, m_account, m_navigation};
}
