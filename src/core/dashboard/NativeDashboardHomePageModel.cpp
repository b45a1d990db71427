/*
 * Turns the answer of one bootstrap request into ready-to-draw values. load() is the only writer
 * of m_bootstrap and m_error, and the card methods compute their values anew from m_bootstrap on
 * each call, so nothing derived can go stale. For the focus card, focusReview() picks a subject,
 * matching names through normalizedSubject(), and recommendation() words its next move. Before an
 * answer arrives focusCard() is empty and statusCards() returns its placeholder cards.
 */
#include "dashboard/NativeDashboardHomePageModel.h"

#include "dashboard/DashboardAPI.h"
#include "dashboard/DashboardLabels.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QLocale>

#include <algorithm>
#include <cstdlib>

// A null navigation falls back to the shared one, which is why show() can use m_navigation without
// a check.
NativeDashboardHomePageModel::NativeDashboardHomePageModel(OpenWeb onOpenWeb,
                                                           NativeWorkspaceNavigation* navigation,
                                                           QObject* parent)
    : QObject(parent),
      m_onOpenWeb(std::move(onOpenWeb)),
      m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()) {}

// Success replaces the bootstrap and clears the old error. Failure sets only the error, so an
// earlier bootstrap stays and both can be present at once.
void NativeDashboardHomePageModel::load() {
    runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_loading), [] { return DashboardAPI::progressBootstrap(); },
        [this](DashboardProgressBootstrap answer) {
            m_bootstrap = std::move(answer);
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
}

void NativeDashboardHomePageModel::openWeb(const QString& path) const {
    // Calling an empty std::function throws, so a page built without a handler ignores the
    // request.
    if (m_onOpenWeb) m_onOpenWeb(path);
}

void NativeDashboardHomePageModel::show(NativeWorkspaceTab tab) const {
    m_navigation->show(tab);
}

// Matches on the message text, ignoring case, so rewording a failure message can make the offer
// appear or vanish.
bool NativeDashboardHomePageModel::offersPhoneSignIn() const {
    return m_error && m_error->contains(QStringLiteral("sign in"), Qt::CaseInsensitive);
}

// The completed-reviews count wins over the histories, which are summed only when it is absent. A
// count of 0 is still not enough for true: one listed subject makes the result false.
bool NativeDashboardHomePageModel::hasNoReviewBaseline(const DashboardProgressBootstrap& bootstrap) {
    qint64 reviews = 0;
    if (bootstrap.overview && bootstrap.overview->stats.reviewsCompleted) {
        reviews = *bootstrap.overview->stats.reviewsCompleted;
    } else if (!bootstrap.reviewProgress) {
        return true;
    } else {
        for (const auto& subject : bootstrap.reviewProgress->subjects)
            reviews += static_cast<qint64>(subject.history.size());
    }
    return reviews == 0 && (!bootstrap.reviewProgress || bootstrap.reviewProgress->subjects.empty());
}

// Lowercases and keeps only letters and digits, so "Biology: HL" and "biology hl" both become
// "biologyhl".
QString NativeDashboardHomePageModel::normalizedSubject(const QString& subject) {
    QString result;
    for (const QChar c : subject.toLower()) {
        if (c.isLetterOrNumber()) result += c;
    }
    return result;
}

std::optional<DashboardSubjectProgress> NativeDashboardHomePageModel::focusReview(
    const std::vector<DashboardSubjectProgress>& subjects,
    const std::optional<DashboardStudentOverview::ActivePlan>& plan) {
    // A prefix in either direction counts as a match, so a plan for "Biology" finds "Biology HL"
    // and the reverse. The first match in list order wins, and a plan without a match falls
    // through to the largest change.
    if (plan) {
        const QString wanted = normalizedSubject(plan->subject);
        for (const auto& subject : subjects) {
            const QString name = normalizedSubject(subject.subject);
            if (name.startsWith(wanted) || wanted.startsWith(name)) return subject;
        }
    }
    if (subjects.empty()) return std::nullopt;
    std::vector<DashboardSubjectProgress> sorted = subjects;
    // Size counts, not direction: -5 comes before +3. A missing change ranks as 0, and the stable
    // sort leaves ties in their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::llabs(a.totalChange.value_or(0)) > std::llabs(b.totalChange.value_or(0));
    });
    return sorted.front();
}

QString NativeDashboardHomePageModel::recommendation(const DashboardSubjectProgress& subject) {
    std::vector<DashboardCriterionDelta> open;
    for (const auto* list : {&subject.improved, &subject.regressed, &subject.unchanged}) {
        for (const auto& criterion : *list) {
            // Criteria already at their maximum leave nothing to fix and are dropped.
            if (criterion.toScore < criterion.scoreMax) open.push_back(criterion);
        }
    }
    // The widest gap comes first: 2/6 leaves 4 points and beats 5/8, which leaves 3. Equal gaps go
    // by name in the user's locale.
    std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) {
        const qint64 gapA = a.scoreMax - a.toScore;
        const qint64 gapB = b.scoreMax - b.toScore;
        if (gapA != gapB) return gapA > gapB;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    if (!open.empty()) {
        const auto& first = open.front();
        // The three-argument arg() fills all places in one pass, so a criterion name containing
        // "%2" is not itself replaced.
        return QStringLiteral("Fix %1 first \u00B7 %2/%3")
            .arg(first.name, QString::number(first.toScore), QString::number(first.scoreMax));
    }
    if (!subject.totalChange) return QStringLiteral("First review saved. The next one will show movement.");
    if (*subject.totalChange <= 0)
        return QStringLiteral("Use the latest criterion change to choose the next revision.");
    return QStringLiteral("Keep the gain. Recheck the criterion with the largest remaining gap.");
}

bool NativeDashboardHomePageModel::showsNoBaseline() const {
    return m_bootstrap && hasNoReviewBaseline(*m_bootstrap);
}

// A focus review is required, so a plan without any reviewed subject yields no card. With a plan,
// title and score come from the plan, while the sentence and the change come from the review.
std::optional<NativeDashboardHomePageModel::FocusCard> NativeDashboardHomePageModel::focusCard() const {
    if (!m_bootstrap) return std::nullopt;
    const auto& b = *m_bootstrap;
    const std::optional<DashboardStudentOverview::ActivePlan> plan =
        b.overview ? b.overview->activePlan : std::nullopt;
    const std::optional<DashboardSubjectProgress> focus = focusReview(
        b.reviewProgress ? b.reviewProgress->subjects : std::vector<DashboardSubjectProgress>{}, plan);
    if (!focus) return std::nullopt;

    FocusCard card;
    if (plan) {
        card.title = dashboardSubjectLabel(plan->subject, std::nullopt) + u' ' + plan->essayType;
        card.score = QString::number(plan->currentTotal) + u'/' + QString::number(plan->targetTotal);
    } else {
        card.title = dashboardSubjectLabel(focus->subject, focus->level);
        card.score =
            QString::number(focus->latest.totalScore) + u'/' + QString::number(focus->latest.totalMax);
    }
    card.sentence = recommendation(*focus);
    card.change = dashboardChangeLabel(focus->totalChange);
    const qint64 change = focus->totalChange.value_or(0);
    card.changeTone = change > 0 ? Tone::success : change < 0 ? Tone::danger : Tone::muted;
    if (plan && plan->essayType == QLatin1String("IA")) {
        card.linkLabel = QStringLiteral("Open draft editor");
        card.linkTab = NativeWorkspaceTab::draftEditor;
    } else {
        card.linkLabel = QStringLiteral("Review draft progress");
        card.linkTab = NativeWorkspaceTab::progress;
    }
    card.why =
        focus->totalChange
            ? QStringLiteral("This uses your latest criterion movement, not a generic study recommendation.")
            : QStringLiteral("This is your baseline review.");
    return card;
}

std::vector<NativeDashboardHomePageModel::StatusCard> NativeDashboardHomePageModel::statusCards() const {
    const QString dash = QStringLiteral("\u2014");
    StatusCard week{QStringLiteral("THIS WEEK"), dash, QStringLiteral("Set your week"),
                    NativeWorkspaceTab::week};
    StatusCard target{QStringLiteral("TARGET"), dash, QStringLiteral("No active target"),
                      NativeWorkspaceTab::yourIB};
    if (m_bootstrap && m_bootstrap->week) {
        const DashboardWeek& w = m_bootstrap->week->week;
        week.value = QString::number(w.done) + u'/' + QString::number(w.total);
        // Zero must be tested first, because 0 of 0 would also satisfy done >= total and read as
        // closed.
        if (w.total == 0) {
            week.note = QStringLiteral("Set your week");
        } else if (w.done >= w.total) {
            week.note = QStringLiteral("Week closed");
        } else {
            week.note = QString::number(w.total - w.done) + QStringLiteral(" left");
        }
    }
    if (m_bootstrap && m_bootstrap->overview && m_bootstrap->overview->activePlan) {
        const auto& plan = *m_bootstrap->overview->activePlan;
        target.value = QString::number(plan.currentTotal) + u'/' + QString::number(plan.targetTotal);
        // Clamped at zero, so a total of 30 against a target of 28 reads "0 points away" and not
        // "-2".
        target.note = QString::number(std::max<qint64>(0, plan.targetTotal - plan.currentTotal)) +
                      QStringLiteral(" points away");
    }
    return {week, target};
}
