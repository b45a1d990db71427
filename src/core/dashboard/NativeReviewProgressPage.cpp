/*
 * Draws the draft progress page from what NativeReviewProgressPageModel holds. Showing the page
 * starts a load, and the model's changed signal runs rebuild(), which replaces everything under
 * the heading with one of four views: an error, loading rows, an invitation to review a first
 * draft, or the summary with a card per subject. The widgets keep no state of their own. A tap on
 * a card passes its key to the model, and the next rebuild asks the model which card is open.
 */
#include "dashboard/NativeReviewProgressPage.h"

#include "brand/BrandTheme.h"
#include "brand/NativeFlowLayout.h"
#include "dashboard/DashboardLabels.h"
#include "dashboard/DashboardPageKit.h"
#include "dashboard/NativeReviewProgressPageModel.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

using Model = NativeReviewProgressPageModel;

QWidget* summaryFact(const QString& value, const QString& label, QWidget* parent) {
    auto* fact = new QWidget(parent);
    auto* column = new QVBoxLayout(fact);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(dashboardText(value, Brand::font(16, QFont::Bold), Brand::bright, fact));
    column->addWidget(
        dashboardText(label, Brand::monospacedFont(9, QFont::Medium, 0.45), Brand::muted, fact));
    return fact;
}

// Sets only a width. The length comes from the row the rule is placed in, so that row needs a
// height of its own.
QWidget* verticalRule(QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setFixedWidth(1);
    Brand::fillBackground(rule, Brand::hairline);
    return rule;
}

// The stretch between the two sides takes the spare width, which holds the change at the right
// edge whatever the length of the criterion name.
QWidget* deltaRow(const QString& label, const DashboardCriterionDelta& delta, const QColor& color,
                  QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(dashboardText(label, Brand::monospacedFont(9, QFont::Medium), Brand::muted, row));
    texts->addWidget(dashboardText(delta.name, Brand::font(12, QFont::DemiBold), Brand::body, row));
    layout->addLayout(texts);
    layout->addStretch(1);
    layout->addWidget(
        dashboardText(Model::deltaChange(delta), Brand::monospacedFont(10, QFont::DemiBold), color, row));
    return row;
}

// Builds the part of a card that shows only while it is open. The points must arrive oldest first,
// because they are laid out as given under the "OLD → NEW" caption and are not sorted here.
QWidget* expandedDetails(const DashboardSubjectProgress& s,
                         const std::vector<DashboardReviewPoint>& chronological, QWidget* parent) {
    auto* details = new QWidget(parent);
    details->setObjectName(QStringLiteral("detailsPanel"));
    auto* column = new QVBoxLayout(details);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(dashboardText(QStringLiteral("SCORE HISTORY"),
                                    Brand::monospacedFont(9, QFont::DemiBold, 0.45), Brand::muted, details));
    header->addStretch(1);
    header->addWidget(dashboardText(QStringLiteral("OLD \u2192 NEW"), Brand::monospacedFont(8, QFont::Medium),
                                    Brand::faint, details));
    column->addLayout(header);

    // The chips go on to further rows when the card cannot hold them all in one.
    auto* chips = new NativeFlowLayout(nullptr, 8, 8);
    // One chip per review, with raw totals such as 18/24, where the card's chart plots
    // percentages. A single review still gets its chip here although it gets no chart.
    for (const auto& point : chronological) {
        auto* chip = new DashboardChip(details);
        chip->setObjectName(QStringLiteral("scoreChip"));
        auto* chipColumn = new QVBoxLayout(chip);
        chipColumn->setContentsMargins(8, 8, 8, 8);
        chipColumn->setSpacing(3);
        chipColumn->addWidget(dashboardText(dashboardPointLabel(point.date),
                                            Brand::monospacedFont(8, QFont::Medium), Brand::muted, chip));
        chipColumn->addWidget(dashboardText(QStringLiteral("%1/%2").arg(point.totalScore).arg(point.totalMax),
                                            Brand::monospacedFont(10, QFont::DemiBold), Brand::bright, chip));
        chips->addWidget(chip);
    }
    column->addLayout(chips);

    // The first entry is taken as the biggest without comparing, so the label relies on the order
    // in which the list arrives. The same holds for the slip below. Both rows are left out for an
    // empty list, on which front() would be undefined.
    if (!s.improved.empty())
        column->addWidget(
            deltaRow(QStringLiteral("BIGGEST WIN"), s.improved.front(), Brand::success, details));
    if (!s.regressed.empty())
        column->addWidget(
            deltaRow(QStringLiteral("BIGGEST SLIP"), s.regressed.front(), Brand::danger, details));
    // Unchanged criteria share one row, since each would show the same 0: the names are joined
    // with commas and the figure stands once beside them.
    if (!s.unchanged.empty()) {
        QStringList names;
        for (const auto& delta : s.unchanged) names << delta.name;
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 8, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(dashboardText(QStringLiteral("STILL FLAT"), Brand::monospacedFont(9, QFont::Medium),
                                       Brand::muted, details));
        auto* list = dashboardText(names.join(QStringLiteral(", ")), Brand::font(12, QFont::DemiBold),
                                   Brand::body, details);
        // An unwrapped label asks for the width of its whole text, so a long list of names would
        // force the card wider.
        list->setWordWrap(true);
        texts->addWidget(list);
        // The stretch gives the names all the width the figure does not need. The figure is
        // aligned to the top so that it stays level with the caption when the names wrap.
        row->addLayout(texts, 1);
        row->addWidget(dashboardText(QStringLiteral("0"), Brand::monospacedFont(10, QFont::Medium),
                                     Brand::secondary, details),
                       0, Qt::AlignTop);
        column->addLayout(row);
    }
    return details;
}

}  // namespace

// The model is built from m_navigation, not from the parameter, so it gets the shared navigation
// when null was passed. Members are initialized in declaration order, so m_navigation has to be
// declared before m_model.
NativeReviewProgressPage::NativeReviewProgressPage(NativeWorkspaceNavigation* navigation, QWidget* parent)
    : QWidget(parent),
      m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()),
      m_model(new NativeReviewProgressPageModel(m_navigation, this)),
      m_page(new DashboardPage(this)) {
    setObjectName(QStringLiteral("NativeReviewProgressPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    // The heading is added once, as a row of the page, and rebuild() does not create it again.
    m_page->addRow(
        new DashboardHeading(QStringLiteral("Dashboard"), QStringLiteral("Draft progress"),
                             QStringLiteral("Track what changed across reviews, criterion by criterion."),
                             NativeWorkspaceTab::dashboard, m_navigation, this));
    connect(m_model, &NativeReviewProgressPageModel::changed, this, &NativeReviewProgressPage::rebuild);
    // The signal covers later changes only. This first call fills the page with the model's
    // starting state before any load has run.
    rebuild();
}

void NativeReviewProgressPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored, and does not start a load.
    if (!event->spontaneous()) m_model->load();  // every appearance loads afresh
}

// Replaces the whole block on each change instead of updating widgets in place, so no pointer to a
// widget inside it may be kept from one rebuild to the next.
void NativeReviewProgressPage::rebuild() {
    QVBoxLayout* column = m_page->replaceBlock();
    QWidget* block = column->parentWidget();
    const auto& subjects = m_model->subjects();
    // An error takes over the page only when there are no subjects to show. If a reload fails
    // while the model still holds subjects, the cards stay and the error is not displayed.
    if (m_model->error() && !subjects) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Progress unavailable"), *m_model->error(), QStringLiteral("Try again"),
            [this] { m_model->load(); }, block));
    } else if (!subjects) {
        // Neither subjects nor an error means no answer has come yet. An answer with an empty list
        // is a different case, handled next.
        column->addWidget(new DashboardLoadingRows(block));
    } else if (subjects->empty()) {
        column->addWidget(dashboardStateCard(
            QStringLiteral("Your progress starts with a review"),
            QStringLiteral(
                "Review your first draft to establish a baseline. Later reviews will show what changed."),
            QStringLiteral("Review draft"), [this] { m_model->show(NativeWorkspaceTab::draftEditor); },
            block));
    } else {
        // From here the list is present and not empty, which summaryCard() depends on. It and
        // progressCard() return widgets without a parent, and adding them to the layout gives them
        // one.
        column->addWidget(summaryCard());
        auto* cards = new QVBoxLayout;
        cards->setSpacing(12);
        for (const auto& subject : *subjects) cards->addWidget(progressCard(subject));
        column->addLayout(cards);
    }
}

// Call only when the model has subjects, because the optional is dereferenced without a check.
QWidget* NativeReviewProgressPage::summaryCard() const {
    const auto summary = Model::summary(*m_model->subjects());
    auto* panel = new DashboardPanel;
    panel->setObjectName(QStringLiteral("summaryPanel"));
    auto* column = panel->content();
    column->setSpacing(16);
    auto* sentence = dashboardText(summary.sentence, Brand::font(23, QFont::DemiBold), Brand::bright, panel);
    sentence->setObjectName(QStringLiteral("summaryLabel"));
    sentence->setWordWrap(true);
    column->addWidget(sentence);
    column->addWidget(dashboardHairline(panel));
    auto* facts = new QWidget(panel);
    // The vertical rules have no height of their own and fill the 45 pixels set here.
    facts->setFixedHeight(45);
    auto* row = new QHBoxLayout(facts);
    row->setContentsMargins(0, 0, 0, 0);
    // The three facts have equal stretch and the rules none, so spare width goes to the facts in
    // equal shares.
    row->addWidget(summaryFact(summary.improved, QStringLiteral("IMPROVED"), facts), 1);
    row->addWidget(verticalRule(facts));
    row->addWidget(summaryFact(summary.movedDown, QStringLiteral("MOVED DOWN"), facts), 1);
    row->addWidget(verticalRule(facts));
    row->addWidget(summaryFact(summary.unchanged, QStringLiteral("UNCHANGED"), facts), 1);
    column->addWidget(facts);
    return panel;
}

// Builds one subject's card from top to bottom: header with badge, latest score, trend or
// hairline, headline, and the toggle row with the details under it when open. The caller takes
// ownership.
QWidget* NativeReviewProgressPage::progressCard(const DashboardSubjectProgress& s) {
    const QString key = s.id();
    // The model holds a single expanded key, so opening one subject closes another.
    const bool open = m_model->expanded() == key;
    const auto chronological = Model::chronological(s.history);

    auto* card = new DashboardTapArea(true, 20);
    card->setObjectName(QStringLiteral("progressCard"));
    // The cards share one object name, so this property is what tells them apart.
    card->setProperty("subjectKey", key);
    // The visible texts are separate child labels. The name and description let assistive
    // technology announce the tappable card itself, with the subject in its normal case and not in
    // the capitals drawn below.
    card->setAccessibleName(dashboardSubjectLabel(s.subject, s.level));
    card->setAccessibleDescription(Model::reviewLine(s));
    // The key is captured by copy because s refers to an entry in the model's list, which a later
    // load may have replaced by the time of a click.
    connect(card, &DashboardTapArea::clicked, this, [this, key] { m_model->toggle(key); });
    auto* column = card->content();
    column->setSpacing(16);

    // Header: subject and review line, and the change badge.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    // QLocale applies the casing rules of the default locale to the capitals.
    titles->addWidget(dashboardText(QLocale().toUpper(dashboardSubjectLabel(s.subject, s.level)),
                                    Brand::monospacedFont(9, QFont::DemiBold, 0.55), Brand::muted, card));
    titles->addWidget(dashboardText(Model::reviewLine(s), Brand::monospacedFont(9, QFont::Medium, 0.35),
                                    Brand::faint, card));
    header->addLayout(titles);
    header->addStretch(1);
    const auto badge = Model::badge(s);
    auto* chip = new DashboardChip(card);
    chip->setObjectName(QStringLiteral("changeBadge"));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(9, 6, 9, 6);
    chipRow->setSpacing(5);
    chipRow->addWidget(dashboardSymbol(badge.symbol, 10, dashboardToneColor(badge.tone), chip));
    chipRow->addWidget(dashboardText(badge.text, Brand::monospacedFont(10, QFont::DemiBold),
                                     dashboardToneColor(badge.tone), chip));
    header->addWidget(chip, 0, Qt::AlignTop);
    column->addLayout(header);

    // Score row, on the score's baseline.
    auto* score = new QHBoxLayout;
    score->setSpacing(6);
    auto* total = dashboardText(QString::number(s.latest.totalScore), Brand::font(44, QFont::DemiBold, -1),
                                Brand::bright, card);
    auto* max = dashboardText(QStringLiteral("/ ") + QString::number(s.latest.totalMax),
                              Brand::monospacedFont(10, QFont::Medium), Brand::muted, card);
    auto* pct = dashboardText(QString::number(s.latest.pct) + u'%',
                              Brand::monospacedFont(10, QFont::DemiBold), Brand::secondary, card);
    // Bottom alignment alone lines up the label boxes, not the digits: a font of size 44 leaves
    // more room under its baseline than one of size 10. The two small labels are therefore matched
    // to the large number.
    dashboardShareBaseline(total, max);
    dashboardShareBaseline(total, pct);
    score->addWidget(total, 0, Qt::AlignBottom);
    score->addWidget(max, 0, Qt::AlignBottom);
    score->addStretch(1);
    score->addWidget(pct, 0, Qt::AlignBottom);
    column->addLayout(score);

    // A line needs at least two points, so a subject with one review gets a plain hairline
    // instead.
    if (chronological.size() >= 2) {
        auto* trend = new QVBoxLayout;
        trend->setSpacing(5);
        auto* labels = new QHBoxLayout;
        labels->addWidget(dashboardText(QStringLiteral("OLDER"), Brand::monospacedFont(8, QFont::Medium, 0.4),
                                        Brand::muted, card));
        labels->addStretch(1);
        labels->addWidget(dashboardText(QStringLiteral("LATEST"),
                                        Brand::monospacedFont(8, QFont::Medium, 0.4), Brand::muted, card));
        trend->addLayout(labels);
        QList<qint64> values;
        // Percentages keep reviews with different maxima comparable: 15 of 20 and 18 of 24 both
        // plot at 75. The points run oldest first, in line with the OLDER and LATEST captions.
        for (const auto& point : chronological) values << point.pct;
        trend->addWidget(new DashboardSparkline(values, 62, card));
        column->addLayout(trend);
    } else {
        // With a trend, the chart's own baseline is the rule above the headline: a second
        // hairline 16 points under it reads as a double line.
        column->addWidget(dashboardHairline(card));
    }
    const auto headline = Model::headline(s);
    auto* headlineRow = new QHBoxLayout;
    auto* headlineTexts = new QVBoxLayout;
    headlineTexts->setSpacing(3);
    headlineTexts->addWidget(
        dashboardText(headline.label, Brand::monospacedFont(9, QFont::DemiBold, 0.45), Brand::muted, card));
    auto* headlineTitle =
        dashboardText(headline.title, Brand::font(13, QFont::DemiBold), Brand::bright, card);
    headlineTitle->setObjectName(QStringLiteral("headlineTitleLabel"));
    headlineTexts->addWidget(headlineTitle);
    headlineRow->addLayout(headlineTexts);
    headlineRow->addStretch(1);
    headlineRow->addWidget(
        dashboardText(headline.value, Brand::monospacedFont(11, QFont::DemiBold), Brand::body, card));
    column->addLayout(headlineRow);
    column->addWidget(dashboardHairline(card));

    // This row is only an indicator. The click is handled by the whole card, and the text and
    // symbol follow the open state read at the top.
    auto* toggle = new QHBoxLayout;
    auto* toggleLabel =
        dashboardText(open ? QStringLiteral("Hide details") : QStringLiteral("Review details"),
                      Brand::font(12), Brand::secondary, card);
    toggleLabel->setObjectName(QStringLiteral("toggleLabel"));
    toggle->addWidget(toggleLabel);
    toggle->addStretch(1);
    toggle->addWidget(
        dashboardSymbol(open ? QStringLiteral("minus") : QStringLiteral("plus"), 10, Brand::secondary, card));
    column->addLayout(toggle);

    // The details are created only for the open card, so opening or closing one takes a rebuild
    // and not a change of visibility.
    if (open) column->addWidget(expandedDetails(s, chronological, card));
    return card;
}
