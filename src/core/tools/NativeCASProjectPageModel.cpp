/*
 * Keeps the state behind the CAS project page and runs its service calls. The page reads the
 * getters and redraws on changed(); user actions come in through the setters and the coroutines.
 * Only load() writes m_projects, and create() and end() both finish their successful path with it,
 * so what is listed is what the service last returned. An end asked for on the page goes from
 * askToEnd() through confirmEnd() to end(). m_saving lets one create run at a time, and m_endingID
 * does the same for ends.
 */
#include "tools/NativeCASProjectPageModel.h"

#include "common/Clock.h"
#include "common/Text.h"
#include "service/PageCall.h"
#include "tools/CASAPI.h"
#include "tools/NativeCASTools.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QDate>

#include <algorithm>

namespace {

// The whole text must match the pattern and name a real day: "2025-02-30" and "2025-03-01T10:00"
// both give nothing.
std::optional<QDate> parseDay(const QString& text) {
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return std::nullopt;
    return day;
}

}  // namespace

NativeCASProjectPageModel::NativeCASProjectPageModel(NativeWorkspaceNavigation& navigation, QObject* parent)
    : QObject(parent), m_navigation(navigation) {}

// Tests the same two conditions as the guard in create(), so keep them in step. A title of spaces
// alone does not count, and no strand is required.
bool NativeCASProjectPageModel::canCreate() const {
    return !m_saving && !common::trimmed(m_title).isEmpty();
}

std::optional<qint64> NativeCASProjectPageModel::projectDuration(const QString& start,
                                                                 const std::optional<QString>& end) {
    const std::optional<QDate> from = parseDay(start);
    if (!from) return std::nullopt;
    std::optional<QDate> to = end ? parseDay(*end) : std::nullopt;
    // Whole days up to now: today's local midnight has passed, the next has not.
    if (!to) to = common::Clock::now().toTimeZone(common::Clock::timeZone()).date();
    // "2025-03-01" to "2025-03-31" gives 30, exactly sustainedDays. An end three days before the
    // start gives -3, which becomes 0.
    return std::max<qint64>(from->daysTo(*to), 0);
}

std::optional<QString> NativeCASProjectPageModel::contextID() const {
    return NativeCASTools::routeContextID(m_navigation);
}

// A success replaces the list whole and clears the load error. A failure leaves m_projects alone,
// so an empty optional means that no load has succeeded yet.
QCoro::Task<void> NativeCASProjectPageModel::load() {
    auto call = runPageCall(
        this, PageTicket::unwritten(m_loads), PageBusy::quiet(m_loading), [] { return CASAPI::projects(); },
        [this](std::vector<CASProject> projects) {
            m_projects = std::move(projects);
            m_loadError.reset();
        },
        // With a list on screen the old one stays and the failure is not shown.
        [this](const QString& failure) { m_loadError = failure; });
    co_await std::move(call);
}

// Closing the form this way keeps the typed title and strands; cancelCreating() is what empties
// them.
void NativeCASProjectPageModel::setCreating(bool creating) {
    m_creating = creating;
    emit changed();
}

void NativeCASProjectPageModel::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    emit changed();
}

void NativeCASProjectPageModel::toggleStrand(CASStrand strand) {
    // erase() returns how many it removed, so 0 means the strand was not selected and has to be
    // added.
    if (!m_strands.erase(strand)) m_strands.insert(strand);
    emit changed();
}

void NativeCASProjectPageModel::cancelCreating() {
    m_creating = false;
    m_title.clear();
    m_strands.clear();
    emit changed();
}

QCoro::Task<void> NativeCASProjectPageModel::create() {
    // Title and strands are copied before the call, so edits made while it runs do not alter what
    // is sent.
    const QString title = common::trimmed(m_title);
    if (title.isEmpty() || m_saving) co_return;
    std::vector<CASStrand> strands(m_strands.begin(), m_strands.end());
    std::sort(strands.begin(), strands.end(),
              [](CASStrand a, CASStrand b) { return cas::rawValue(a) < cas::rawValue(b); });
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_saving),
        [title, strands = std::move(strands), context = contextID()] {
            return CASAPI::createProject(title, strands, context);
        },
        [this] {
            // The form is emptied and closed before the list is fetched again, so it does not wait
            // for that. A failure touches only m_error and leaves the input there for another try.
            m_title.clear();
            m_strands.clear();
            m_creating = false;
            m_error.reset();
            emit changed();
            return load();
        },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

void NativeCASProjectPageModel::askToEnd(const CASProject& project) {
    // A copy, so a reload that replaces m_projects does not disturb the open question.
    m_confirmProject = project;
    emit changed();
}

void NativeCASProjectPageModel::cancelEnd() {
    if (!m_confirmProject) return;
    m_confirmProject.reset();
    emit changed();
}

QCoro::Task<void> NativeCASProjectPageModel::confirmEnd() {
    if (!m_confirmProject) co_return;
    // Taken out first, because the reset destroys the project that holds the id.
    QString id = m_confirmProject->id;
    m_confirmProject.reset();
    emit changed();
    auto task = end(std::move(id));
    co_await std::move(task);
}

// The id comes by value so that the coroutine owns it across its suspensions.
QCoro::Task<void> NativeCASProjectPageModel::end(QString id) {
    // One end at a time for the whole list: a second request is dropped, even for another project.
    if (m_endingID) co_return;
    m_endingID = id;
    m_endError.reset();
    emit changed();
    // The row's own flag: cleared once the fresh list is in, or at once on a failure.
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy(),
        // An id that cannot be one path segment is refused here, with the page's failure text.
        [id, context = contextID()] { return CASAPI::endProject(id, context); },
        [this] {
            m_error.reset();
            emit changed();
            return thenWhileAlive(this, load(), [this] { m_endingID.reset(); });
        },
        [this, id](const PageFailure& failure) {
            m_endError.emplace(id, failure.text);
            if (!failure.mayHaveWritten) {
                m_endingID.reset();
                return;
            }
            // The project may have ended: the button comes back only once the list says it has not.
            (void)thenWhileAlive(this, load(), [this, id] {
                m_endingID.reset();
                // If the reloaded list shows an end date, the request did take effect and its
                // error is withdrawn. If the reload failed too, the old list is searched and the
                // error stays.
                const bool ended = m_projects && std::any_of(m_projects->begin(), m_projects->end(),
                                                             [&id](const CASProject& project) {
                                                                 return project.id == id && project.end_date;
                                                             });
                if (ended) m_endError.reset();
                emit changed();
            });
        });
    co_await std::move(call);
}
