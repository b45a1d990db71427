/*
 * Shows a student's overview as a review card, a plan panel and a list of links to other tabs.
 * Showing the page asks the model to load, and the model's changed signal leads to rebuild, which
 * draws one of four states: failure, loading, empty or the full ledger. The heading stays in place
 * while the block below it is built afresh for each change. Card texts and ledger entries come
 * from static functions of the model, so the code here deals with layout alone. Buttons and rows
 * send their tab back through the model's show.
 */
#include "dashboard/NativeYourIBPage.h"

#include "brand/BrandTheme.h"
#include "dashboard/DashboardPageKit.h"
#include "dashboard/NativeYourIBPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

using Model = NativeYourIBPageModel;

QLabel* eyebrow(const QString& text, QWidget* parent) {
    return dashboardText(text, Brand::monospacedFont(9, QFont::DemiBold, 0.7), Brand::muted, parent);
}

QWidget* ibFact(const QString& value, const QString& label, QWidget* parent) {
    auto* fact = new QWidget(parent);
    auto* column = new QVBoxLayout(fact);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(dashboardText(value, Brand::font(15, QFont::Bold), Brand::bright, fact));
    column->addWidget(dashboardText(label, Brand::monospacedFont(8, QFont::Medium, 0.4), Brand::muted, fact));
    return fact;
}

// Lays out texts the model has already formatted, so no score is computed here. The nested layouts
// are created without a parent and get their owner when they are added to the panel's column.
QWidget* reviewsCard(const DashboardStudentOverview& overview, QWidget* parent) {
    const auto card = Model::reviewsCard(overview);
    auto* panel = new DashboardPanel(parent);
    panel->setObjectName(QStringLiteral("reviewsPanel"));
    auto* column = panel->content();
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(eyebrow(QStringLiteral("REVIEWS"), panel));
    auto* count = dashboardText(card.countLine, Brand::font(12, QFont::DemiBold), Brand::body, panel);
    count->setObjectName(QStringLiteral("reviewCountLabel"));
    texts->addWidget(count);
    header->addLayout(texts);
    // The stretch takes the spare width and pushes the large average to the right edge.
    header->addStretch(1);
    auto* average = dashboardText(card.average, Brand::font(42, QFont::DemiBold, -1), Brand::bright, panel);
    average->setObjectName(QStringLiteral("averageLabel"));
    header->addWidget(average);
    column->addLayout(header);
    column->addWidget(dashboardText(QStringLiteral("AVERAGE REVIEW SCORE"),
                                    Brand::monospacedFont(9, QFont::Medium, 0.45), Brand::muted, panel));
    // Without points to draw, the chart is left out and takes up no height.
    if (!card.sparkline.isEmpty()) column->addWidget(new DashboardSparkline(card.sparkline, 64, panel));
    column->addWidget(dashboardHairline(panel));
    auto* facts = new QHBoxLayout;
    // Equal stretch factors give the two facts half the width each, whatever the length of their
    // values.
    facts->addWidget(ibFact(card.reviewsFact, QStringLiteral("REVIEWS"), panel), 1);
    facts->addWidget(ibFact(card.subjectsFact, QStringLiteral("SUBJECTS"), panel), 1);
    column->addLayout(facts);
    return panel;
}

}  // namespace

// The model is built from m_navigation, which already has its fallback to the shared navigation by
// then. Members are initialised in the order the class declares them, so m_navigation has to stay
// declared ahead of m_model.
NativeYourIBPage::NativeYourIBPage(NativeWorkspaceNavigation* navigation, QWidget* parent)
    : QWidget(parent),
      m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()),
      m_model(new NativeYourIBPageModel(m_navigation, this)),
      m_page(new DashboardPage(this)) {
    setObjectName(QStringLiteral("NativeYourIBPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    // Added once as a row of its own, outside the block that rebuild replaces.
    m_page->addRow(
        new DashboardHeading(QStringLiteral("Dashboard"), QStringLiteral("Your IB"),
                             QStringLiteral("Your current review, plan, and CAS reality in one ledger."),
                             NativeWorkspaceTab::dashboard, m_navigation, this));
    connect(m_model, &NativeYourIBPageModel::changed, this, &NativeYourIBPage::rebuild);
    // Draws the model's present state at once, so the page has content before the first changed
    // signal.
    rebuild();
}

void NativeYourIBPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them limits loading to the times the application itself shows the page.
    if (!event->spontaneous()) m_model->load();
}

void NativeYourIBPage::rebuild() {
    QVBoxLayout* column = m_page->replaceBlock();
    // New widgets take the block as parent, not the page, so they belong to the part that is
    // swapped out at the next change.
    QWidget* block = column->parentWidget();
    const auto& overview = m_model->overview();
    // The order of these tests matters. An error fills the page only while there is no overview;
    // once one has loaded, a failed reload leaves its cards up. The loading rows then stand for
    // neither data nor error, and the tests after that may read the overview.
    if (m_model->error() && !overview) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Your IB unavailable"), *m_model->error(), QStringLiteral("Try again"),
            [this] { m_model->load(); }, block));
    } else if (!overview) {
        column->addWidget(new DashboardLoadingRows(block));
    } else if (Model::isEmpty(*overview)) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("This fills in as you work"),
            QStringLiteral(
                "No week, CAS activity, or draft review has landed yet. Start with a draft review to create "
                "your first progress signal."),
            QStringLiteral("Review draft"), [this] { m_model->show(NativeWorkspaceTab::draftEditor); },
            block));
    } else {
        column->addWidget(reviewsCard(*overview, block));

        auto* planPanel = new DashboardPanel(block);
        planPanel->setObjectName(QStringLiteral("planPanel"));
        // The panel is added to the column in both cases: without a plan it holds a short
        // explanation in place of the figures, so the section keeps its place between reviews and
        // ledger.
        if (const auto plan = Model::planCard(*overview)) {
            auto* planColumn = planPanel->content();
            planColumn->setSpacing(14);
            auto* header = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->setSpacing(3);
            texts->addWidget(eyebrow(QStringLiteral("ACTIVE PLAN"), planPanel));
            auto* title =
                dashboardText(plan->title, Brand::font(21, QFont::DemiBold), Brand::bright, planPanel);
            title->setObjectName(QStringLiteral("planTitleLabel"));
            title->setWordWrap(true);  // a plan's title from the service may run long
            texts->addWidget(title);
            // The title gets the spare width and may wrap. The due date keeps its natural width
            // and is aligned to the top, so it stays beside the first lines when the title grows.
            header->addLayout(texts, 1);
            auto* due = dashboardText(plan->due, Brand::monospacedFont(9, QFont::Medium), Brand::muted, planPanel);
            due->setObjectName(QStringLiteral("planDueLabel"));
            header->addWidget(due, 0, Qt::AlignTop);
            planColumn->addLayout(header);
            planColumn->addWidget(new DashboardProgressBar(plan->percent, planPanel));
            auto* facts = new QHBoxLayout;
            facts->addWidget(dashboardText(plan->tasks, Brand::monospacedFont(10, QFont::Medium),
                                           Brand::secondary, planPanel));
            facts->addStretch(1);
            facts->addWidget(dashboardText(plan->points, Brand::monospacedFont(10, QFont::Medium),
                                           Brand::secondary, planPanel));
            planColumn->addLayout(facts);
            auto* week = dashboardGhostButton(QStringLiteral("Open week"), planPanel);
            week->setObjectName(QStringLiteral("openWeekButton"));
            connect(week, &QPushButton::clicked, this, [this] { m_model->show(NativeWorkspaceTab::week); });
            // Left alignment keeps the button at its own width; without it the column would
            // stretch it across the panel.
            planColumn->addWidget(week, 0, Qt::AlignLeft);
        } else {
            planPanel->content()->addWidget(
                new DashboardStatePanel(QStringLiteral("No active plan"),
                                        QStringLiteral("When a draft plan is active, its deadline, task "
                                                       "completion, and score target appear here."),
                                        std::nullopt, nullptr, planPanel));
        }
        column->addWidget(planPanel);

        auto* ledger = new DashboardPanel(block, 0);
        ledger->setObjectName(QStringLiteral("ledgerPanel"));
        // The panel has no vertical margin because each row brings 13 pixels above and below its
        // text. That space belongs to the row, so a click there still counts and the dividers sit
        // right between the rows.
        ledger->content()->setContentsMargins(20, 0, 20, 0);
        bool first = true;
        for (const auto& entry : Model::ledger(*overview)) {
            // A divider goes before each row but the first, so four entries get three lines and
            // none at the top or bottom edge.
            if (!first) ledger->content()->addWidget(dashboardHairline(ledger));
            first = false;
            auto* row = new DashboardTapArea(false, 0, ledger);
            row->setObjectName(QStringLiteral("ledgerRow"));
            // The title and value are separate child labels, so the row itself needs a name for
            // screen readers.
            row->setAccessibleName(entry.title);
            auto* line = new QHBoxLayout;
            line->setContentsMargins(0, 13, 0, 13);
            auto* title = dashboardText(entry.title, Brand::font(13, QFont::DemiBold), Brand::bright, row);
            title->setWordWrap(true);
            line->addWidget(title, 1);
            auto* value =
                dashboardText(entry.value, Brand::monospacedFont(10, QFont::Medium), Brand::secondary, row);
            value->setObjectName(QStringLiteral("ledgerValueLabel"));
            line->addWidget(value);
            line->addSpacing(8);
            line->addWidget(dashboardSymbol(QStringLiteral("chevron.right"), 9, Brand::muted, row));
            row->content()->addLayout(line);
            // Copied because the entries are gone once the loop ends, while the click handler runs
            // much later; capturing the entry by reference would leave it dangling.
            const NativeWorkspaceTab tab = entry.tab;
            connect(row, &DashboardTapArea::clicked, this, [this, tab] { m_model->show(tab); });
            ledger->content()->addWidget(row);
        }
        column->addWidget(ledger);
    }
}
