#include "tools/NativeCameraFeedbackPage.h"

#include "brand/BrandTheme.h"
#include "brand/KitLayout.h"
#include "brand/KitPainting.h"
#include "brand/Symbols.h"
#include "common/Characters.h"
#include "tools/NativeCameraFeedbackPageModel.h"
#include "workspace/ToolsPageKit.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* removeButton(int number, const QWidget* context) {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("removePageButton"));
    button->setAccessibleName(QStringLiteral("Remove page %1").arg(number));
    button->setToolTip(QStringLiteral("Remove page %1").arg(number));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(24, 24);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; }"));
    const qreal ratio = context->devicePixelRatioF();
    QIcon icon;
    icon.addPixmap(Symbols::pixmap(QStringLiteral("xmark"), 14, Brand::muted, ratio), QIcon::Normal);
    icon.addPixmap(Symbols::pixmap(QStringLiteral("xmark"), 14, Brand::withAlpha(Brand::muted, 0.35), ratio),
                   QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    return button;
}

}  // namespace

QString NativeCameraFeedbackPage::pagesReadText(qint64 pagesRead) {
    return QString::number(pagesRead) +
           (pagesRead == 1 ? QStringLiteral(" PAGE READ") : QStringLiteral(" PAGES READ"));
}

NativeCameraFeedbackPage::NativeCameraFeedbackPage(NativeWorkspaceNavigation& navigation, QWidget* parent)
    : QWidget(parent), m_model(new NativeCameraFeedbackPageModel(this)), m_page(new ToolsPage(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
    m_page->addRow(
        new ToolsHeading(QStringLiteral("Camera feedback"),
                         QStringLiteral("Choose up to three photographed pages. Text is read locally on "
                                        "your computer before feedback is requested."),
                         NativeWorkspaceTab::today, navigation));
    connect(m_model, &NativeCameraFeedbackPageModel::changed, this, &NativeCameraFeedbackPage::redraw);
    redraw();
}

void NativeCameraFeedbackPage::redraw() {
    // Keep the heading; everything below it is drawn anew (a handful of widgets).
    m_page->clearRowsAfter(1);
    QVBoxLayout* rows = m_page->rows();
    int at = 1;
    if (m_model->error()) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("errorPanel"));
        panel->body()->addWidget(
            new ToolsState(QStringLiteral("Camera feedback could not continue"), *m_model->error()));
        rows->insertWidget(at++, panel);
    }
    if (m_model->result()) {
        auto* result = Kit::column(14);
        Kit::columnLayout(result)->addWidget(feedbackResult(*m_model->result()));
        auto* again = new QPushButton(QStringLiteral("Review another set"));
        again->setObjectName(QStringLiteral("reviewAnotherButton"));
        BrandGhostButtonStyle::shared().apply(again);
        connect(again, &QPushButton::clicked, m_model, &NativeCameraFeedbackPageModel::reviewAnotherSet);
        Kit::columnLayout(result)->addWidget(again, 0, Qt::AlignLeft);
        rows->insertWidget(at++, result);
        return;
    }
    if (m_model->pages().empty()) {
        auto* panel = new ToolsPanel;
        panel->setObjectName(QStringLiteral("emptyPanel"));
        panel->body()->addWidget(
            new ToolsState(QStringLiteral("Add a page"),
                           QStringLiteral("Use a clear photo or scan. Orvanta reads the page locally first."),
                           QStringLiteral("Choose photos"), [this] { m_model->chooseImages(this); }));
        rows->insertWidget(at++, panel);
        return;
    }
    rows->insertWidget(at++, pagesPanel());
    if (int(m_model->pages().size()) < NativeCameraFeedbackPageModel::maximumPages) {
        auto* add = new QPushButton(QStringLiteral("Add another page"));
        add->setObjectName(QStringLiteral("addPageButton"));
        BrandGhostButtonStyle::shared().apply(add);
        add->setEnabled(m_model->canAddPages());
        connect(add, &QPushButton::clicked, this, [this] { m_model->chooseImages(this); });
        rows->insertWidget(at++, add, 0, Qt::AlignLeft);
    }
    auto* primary = new QPushButton(m_model->isReading()      ? QStringLiteral("Reading pages…")
                                    : m_model->isSubmitting() ? QStringLiteral("Getting feedback…")
                                                              : QStringLiteral("Get feedback"));
    primary->setObjectName(QStringLiteral("getFeedbackButton"));
    BrandLargePrimaryButtonStyle::shared().apply(primary);
    primary->setEnabled(m_model->canReview());
    connect(primary, &QPushButton::clicked, m_model, [model = m_model] { model->review(); });
    rows->insertWidget(at++, primary);
}

QWidget* NativeCameraFeedbackPage::pagesPanel() {
    auto* panel = new ToolsPanel;
    panel->setObjectName(QStringLiteral("pagesPanel"));
    panel->body()->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(
        Kit::label(QStringLiteral("PAGES READY"), Brand::monospacedFont(9, QFont::DemiBold), Brand::muted));
    header->addStretch(1);
    auto* count = Kit::label(QString::asprintf("%lld / 3", static_cast<long long>(m_model->pages().size())),
                             Brand::monospacedFont(9, QFont::Medium), Brand::secondary, nullptr,
                             QStringLiteral("pageCountLabel"));
    count->setWordWrap(false);
    header->addWidget(count);
    panel->body()->addLayout(header);

    const std::vector<CameraPage>& pages = m_model->pages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const CameraPage& page = pages[i];
        const int number = int(i) + 1;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("pageRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);

        auto* symbol = new QLabel;
        symbol->setObjectName(QStringLiteral("pageSymbolLabel"));
        const QString symbolName = page.error   ? QStringLiteral("exclamationmark.triangle")
                                   : !page.text ? QStringLiteral("hourglass")
                                                : QStringLiteral("doc.text.magnifyingglass");
        symbol->setProperty("symbol", symbolName);
        symbol->setPixmap(
            Symbols::pixmap(symbolName, 16, page.error ? Brand::danger : Brand::body, devicePixelRatioF()));
        symbol->setFixedSize(18, 18);
        line->addWidget(symbol, 0, Qt::AlignVCenter);

        auto* texts = Kit::column(2);
        Kit::columnLayout(texts)->addWidget(Kit::label(QStringLiteral("Page %1").arg(number),
                                                       Brand::font(12, QFont::DemiBold), Brand::bright,
                                                       nullptr, QStringLiteral("pageTitleLabel")));
        const QString status =
            page.error  ? *page.error
            : page.text ? QStringLiteral("%1 characters read").arg(common::characterCount(*page.text))
                        : QStringLiteral("Waiting to read");
        Kit::columnLayout(texts)->addWidget(Kit::label(status, Brand::font(10),
                                                       page.error ? Brand::danger : Brand::muted, nullptr,
                                                       QStringLiteral("pageStatusLabel")));
        line->addWidget(texts, 1, Qt::AlignVCenter);

        QPushButton* remove = removeButton(number, this);
        remove->setEnabled(m_model->canChangePages());
        connect(remove, &QPushButton::clicked, m_model,
                [model = m_model, id = page.id] { model->removePage(id); });
        line->addWidget(remove, 0, Qt::AlignVCenter);

        panel->body()->addWidget(row);
        if (i + 1 < pages.size()) panel->body()->addWidget(Kit::hairline());
    }
    return panel;
}

QWidget* NativeCameraFeedbackPage::feedbackResult(const CameraFeedbackResult& result) {
    auto* root = Kit::column(14, QStringLiteral("feedbackResult"));
    QVBoxLayout* layout = Kit::columnLayout(root);

    auto* summary = new ToolsPanel;
    summary->setObjectName(QStringLiteral("summaryPanel"));
    summary->body()->setSpacing(8);
    summary->body()->addWidget(Kit::label(pagesReadText(result.pagesRead),
                                          Brand::monospacedFont(9, QFont::DemiBold), Brand::muted, nullptr,
                                          QStringLiteral("pagesReadLabel")));
    summary->body()->addWidget(Kit::label(result.summary, Brand::font(20, QFont::DemiBold), Brand::bright,
                                          nullptr, QStringLiteral("summaryLabel")));
    layout->addWidget(summary);

    layout->addWidget(resultSection(QStringLiteral("WHAT'S WORKING"), result.strengths, Brand::success,
                                    QStringLiteral("strengthsPanel")));
    layout->addWidget(resultSection(QStringLiteral("FIX NEXT"), result.fixes, Brand::warning,
                                    QStringLiteral("fixesPanel")));

    auto* next = new ToolsPanel;
    next->setObjectName(QStringLiteral("nextStepPanel"));
    next->body()->setSpacing(5);
    next->body()->addWidget(
        Kit::label(QStringLiteral("NEXT STEP"), Brand::monospacedFont(9, QFont::Bold), Brand::accent));
    next->body()->addWidget(Kit::label(result.nextStep, Brand::font(13, QFont::DemiBold), Brand::bright,
                                       nullptr, QStringLiteral("nextStepLabel")));
    layout->addWidget(next);

    if (!result.annotations.empty()) {
        auto* notes = new ToolsPanel;
        notes->setObjectName(QStringLiteral("annotationsPanel"));
        notes->body()->setSpacing(12);
        notes->body()->addWidget(
            Kit::label(QStringLiteral("SCRIVANE"), Brand::monospacedFont(9, QFont::Bold), Brand::muted));
        for (const CameraFeedbackAnnotation& annotation : result.annotations) {
            auto* one = Kit::column(3, QStringLiteral("annotation"));
            Kit::columnLayout(one)->addWidget(
                Kit::label(QString::asprintf("PAGE %lld · ", static_cast<long long>(annotation.page)) +
                               annotation.kind.toUpper(),
                           Brand::monospacedFont(8, QFont::DemiBold), Brand::muted, nullptr,
                           QStringLiteral("annotationHeadLabel")));
            Kit::columnLayout(one)->addWidget(Kit::label(
                QStringLiteral("\u201C") + annotation.quote + QStringLiteral("\u201D"),
                Brand::font(11, QFont::DemiBold), Brand::body, nullptr, QStringLiteral("quoteLabel")));
            Kit::columnLayout(one)->addWidget(Kit::label(annotation.comment, Brand::font(11),
                                                         Brand::secondary, nullptr,
                                                         QStringLiteral("commentLabel")));
            notes->body()->addWidget(one);
        }
        layout->addWidget(notes);
    }
    return root;
}

QWidget* NativeCameraFeedbackPage::resultSection(const QString& title,
                                                 const std::vector<CameraFeedbackItem>& items,
                                                 const QColor& color, const QString& objectName) {
    auto* panel = new ToolsPanel;
    panel->setObjectName(objectName);
    panel->body()->setSpacing(10);
    panel->body()->addWidget(Kit::label(title, Brand::monospacedFont(9, QFont::Bold), color));
    for (const CameraFeedbackItem& item : items) {
        auto* one = Kit::column(2, QStringLiteral("item"));
        Kit::columnLayout(one)->addWidget(Kit::label(item.title, Brand::font(12, QFont::DemiBold),
                                                     Brand::bright, nullptr,
                                                     QStringLiteral("itemTitleLabel")));
        Kit::columnLayout(one)->addWidget(Kit::label(item.note, Brand::font(11), Brand::secondary, nullptr,
                                                     QStringLiteral("itemNoteLabel")));
        panel->body()->addWidget(one);
    }
    return panel;
}
