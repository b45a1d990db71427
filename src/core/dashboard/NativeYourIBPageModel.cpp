/*
 * Fetches the student overview and formats it for display. load() hands the fetch to runPageCall
 * and stores either the answer or the failure text in the model. The formatting functions touch no
 * member and work only on the overview passed in, so they need no earlier load() and no order
 * among themselves. A missing figure is shown differently from zero in some texts and counts as
 * zero in others.
 */
#include "dashboard/NativeYourIBPageModel.h"

#include "dashboard/DashboardAPI.h"
#include "dashboard/DashboardLabels.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

namespace {

const QString dash = QStringLiteral("\u2014");

QString numberOrDash(std::optional<qint64> value) {
    return value ? QString::number(*value) : dash;
}

}  // namespace

// A null navigation falls back on the shared one, so show() can use the pointer unchecked.
NativeYourIBPageModel::NativeYourIBPageModel(NativeWorkspaceNavigation* navigation, QObject* parent)
    : QObject(parent), m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()) {}

void NativeYourIBPageModel::load() {
    // A failure leaves the previous overview in place, so a good load followed by a failed one
    // leaves both overview() and error() set; the next success clears the error.
    runPageCall(
        this, PageTicket::any(), PageBusy(), [] { return DashboardAPI::studentOverview(); },
        [this](DashboardStudentOverview answer) {
            m_overview = std::move(answer);
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
}

void NativeYourIBPageModel::show(NativeWorkspaceTab tab) const {
    m_navigation->show(tab);
}

// A missing count passes as zero, but the CAS source must read "ready": without that, absent CAS
// figures do not show that nothing was done.
bool NativeYourIBPageModel::isEmpty(const DashboardStudentOverview& o) {
    const auto none = [](std::optional<qint64> value) { return value.value_or(0) == 0; };
    return none(o.stats.reviewsCompleted) && !o.activePlan && o.cas.source == QLatin1String("ready") &&
           none(o.cas.completedExperiences) && none(o.cas.learningOutcomesCovered) &&
           none(o.cas.interviewsCompleted);
}

NativeYourIBPageModel::ReviewsCard NativeYourIBPageModel::reviewsCard(const DashboardStudentOverview& o) {
    ReviewsCard card;
    // A missing count is taken as 0 here, while reviewsFact below shows a dash for it.
    card.countLine = dashboardCounted(o.stats.reviewsCompleted.value_or(0), QStringLiteral(" REVIEW"),
                                      QStringLiteral(" REVIEWS"));
    card.average = o.stats.averageScorePct ? QString::number(*o.stats.averageScorePct) + u'%' : dash;
    // One point draws no line, so a shorter history leaves the list empty.
    if (o.scoreHistory.size() >= 2) {
        for (const auto& point : o.scoreHistory) card.sparkline << point.pct;
    }
    card.reviewsFact = numberOrDash(o.stats.reviewsCompleted);
    card.subjectsFact = numberOrDash(o.stats.subjectsCovered);
    return card;
}

std::optional<NativeYourIBPageModel::PlanCard> NativeYourIBPageModel::planCard(
    const DashboardStudentOverview& o) {
    if (!o.activePlan) return std::nullopt;
    const auto& p = *o.activePlan;
    PlanCard card;
    card.title = dashboardSubjectLabel(p.subject, std::nullopt) + QStringLiteral(" \u00B7 ") + p.essayType;
    card.due = QStringLiteral("DUE ") + dashboardPointLabel(p.deadline);
    card.percent = dashboardRoundedPercent(p.tasksDone, p.tasksTotal);
    card.tasks = QStringLiteral("%1/%2 tasks").arg(p.tasksDone).arg(p.tasksTotal);
    card.points = QStringLiteral("%1 \u2192 %2 points").arg(p.currentTotal).arg(p.targetTotal);
    return card;
}

std::vector<NativeYourIBPageModel::LedgerRow> NativeYourIBPageModel::ledger(
    const DashboardStudentOverview& o) {
    const QString cas = o.cas.source == QLatin1String("ready")
                            ? QStringLiteral("%1/%2 outcomes")
                                  .arg(o.cas.learningOutcomesCovered.value_or(0))
                                  .arg(o.cas.learningOutcomesTotal)
                            : QStringLiteral("Unavailable");
    // A count of zero that did arrive is still shown as a count; only a missing one reads "No
    // activity".
    const QString drafts = o.stats.reviewsCompleted
                               ? dashboardCounted(*o.stats.reviewsCompleted, QStringLiteral(" review"),
                                                  QStringLiteral(" reviews"))
                               : QStringLiteral("No activity");
    // The total decides: 5 tasks without a done count give "0/5 tasks", and a missing total gives
    // "No plan" whatever the done count.
    const QString week =
        o.stats.tasksTotal
            ? QStringLiteral("%1/%2 tasks").arg(o.stats.tasksDone.value_or(0)).arg(*o.stats.tasksTotal)
            : QStringLiteral("No plan");
    return {{QStringLiteral("CAS"), cas, NativeWorkspaceTab::toolsCAS},
            {QStringLiteral("Draft progress"), drafts, NativeWorkspaceTab::progress},
            {QStringLiteral("Week"), week, NativeWorkspaceTab::week}};
}
