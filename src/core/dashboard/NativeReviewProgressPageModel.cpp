/*
 * Turns review progress per subject into the sentences, figures, symbols and tones a page can
 * show. load() fetches the subjects and toggle() remembers which one is expanded, both as members
 * of the object. The static functions work purely from the data handed to them, so they can be
 * called without a loaded model.
 */
#include "dashboard/NativeReviewProgressPageModel.h"

#include "dashboard/DashboardAPI.h"
#include "dashboard/DashboardLabels.h"
#include "service/PageCall.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <algorithm>

namespace {

// U+2212 goes before the digits from magnitude(), in place of the hyphen that QString::number()
// writes.
const QString minusSign = QStringLiteral("\u2212");

// Drops the sign from the text instead of negating the number, because the lowest qint64 has no
// positive counterpart: -7 becomes "-7" and then "7".
QString magnitude(qint64 value) {
    const QString digits = QString::number(value);
    return value < 0 ? digits.mid(1) : digits;
}

}  // namespace

NativeReviewProgressPageModel::NativeReviewProgressPageModel(NativeWorkspaceNavigation* navigation,
                                                             QObject* parent)
    : QObject(parent), m_navigation(navigation ? navigation : &NativeWorkspaceNavigation::shared()) {}

void NativeReviewProgressPageModel::load() {
    runPageCall(
        this, PageTicket::any(), PageBusy(), [] { return DashboardAPI::reviewProgress(); },
        [this](std::vector<DashboardSubjectProgress> answer) {
            // Success replaces the subjects and clears an older error. A failure sets the error
            // alone, so subjects loaded earlier stay available beside it.
            m_subjects = std::move(answer);
            m_error.reset();
        },
        [this](const QString& failure) { m_error = failure; });
}

void NativeReviewProgressPageModel::toggle(const QString& key) {
    if (m_expanded == key) {
        m_expanded.reset();
    } else {
        m_expanded = key;
    }
    emit changed();
}

void NativeReviewProgressPageModel::show(NativeWorkspaceTab tab) const {
    m_navigation->show(tab);
}

NativeReviewProgressPageModel::Summary NativeReviewProgressPageModel::summary(
    const std::vector<DashboardSubjectProgress>& subjects) {
    qint64 compared = 0;
    qint64 improved = 0;
    qint64 down = 0;
    qint64 flat = 0;
    for (const auto& subject : subjects) {
        // A subject without a total change has nothing to compare and stays out of every count.
        // Changes of +3, -1, 0 and none give 3 compared, "1 of 3 compared drafts improved.",
        // "1/3", one down and one unchanged.
        if (!subject.totalChange) continue;
        ++compared;
        if (*subject.totalChange > 0) {
            ++improved;
        } else if (*subject.totalChange < 0) {
            ++down;
        } else {
            ++flat;
        }
    }
    Summary result;
    // Has to be tested first: with nothing compared, improved == compared also holds as 0 == 0 and
    // would claim that every draft moved up.
    if (compared == 0) {
        result.sentence = QStringLiteral("Your next review creates the comparison.");
    } else if (improved == compared) {
        result.sentence = QStringLiteral("Every compared draft moved up.");
    } else if (improved == 0 && down == 0) {
        result.sentence = QStringLiteral("Your compared drafts are holding steady.");
    } else if (improved == 0) {
        result.sentence = QStringLiteral("No gains yet. The movement is still useful.");
    } else {
        result.sentence = QStringLiteral("%1 of %2 compared drafts improved.").arg(improved).arg(compared);
    }
    result.improved = compared == 0 ? QStringLiteral("\u2014")
                                    : QString::number(improved) + u'/' + QString::number(compared);
    result.movedDown = QString::number(down);
    result.unchanged = QString::number(flat);
    return result;
}

std::vector<DashboardReviewPoint> NativeReviewProgressPageModel::chronological(
    const std::vector<DashboardReviewPoint>& history) {
    std::vector<DashboardReviewPoint> sorted = history;
    // Dates are compared as text, which matches time order when they are written year first with
    // fixed widths.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return QString::compare(a.date, b.date) < 0; });
    return sorted;
}

NativeReviewProgressPageModel::Headline NativeReviewProgressPageModel::headline(
    const DashboardSubjectProgress& s) {
    // The first case that holds wins, so a gain is shown even beside a larger slip. The front
    // entry is used as it comes, so the order of the list decides which change is called the
    // biggest.
    if (!s.improved.empty())
        return {QStringLiteral("BIGGEST WIN"), s.improved.front().name,
                u'+' + QString::number(s.improved.front().change)};
    if (!s.regressed.empty())
        return {QStringLiteral("BIGGEST SLIP"), s.regressed.front().name,
                minusSign + magnitude(s.regressed.front().change)};
    if (!s.totalChange)
        return {QStringLiteral("BASELINE"), QStringLiteral("First review"), QStringLiteral("\u2014")};
    return {QStringLiteral("LATEST COMPARISON"), QStringLiteral("No criterion moved"), QStringLiteral("0")};
}

NativeReviewProgressPageModel::Badge NativeReviewProgressPageModel::badge(const DashboardSubjectProgress& s) {
    const QString text = dashboardChangeLabel(s.totalChange);
    // A missing change and a change of 0 share the neutral badge; the optional has to be tested
    // before it is read.
    if (!s.totalChange || *s.totalChange == 0) return {QStringLiteral("minus"), text, Tone::secondary};
    if (*s.totalChange > 0) return {QStringLiteral("arrow.up.right"), text, Tone::success};
    return {QStringLiteral("arrow.down.right"), text, Tone::danger};
}

QString NativeReviewProgressPageModel::reviewLine(const DashboardSubjectProgress& s) {
    return dashboardPointLabel(s.latest.date) + QStringLiteral(" \u00B7 ") +
           dashboardCounted(static_cast<qint64>(s.history.size()), QStringLiteral(" REVIEW"),
                            QStringLiteral(" REVIEWS"));
}

QString NativeReviewProgressPageModel::deltaChange(const DashboardCriterionDelta& delta) {
    if (delta.change > 0) return u'+' + QString::number(delta.change);
    return minusSign + magnitude(delta.change);
}
