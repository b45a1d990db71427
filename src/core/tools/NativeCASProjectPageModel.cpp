#include "tools/NativeCASProjectPageModel.h"

#include "common/Clock.h"
#include "common/Text.h"
#include "service/PageError.h"
#include "tools/CASAPI.h"
#include "tools/NativeCASTools.h"
#include "workspace/NativeWorkspaceNavigation.h"

#include <QDate>
#include <QPointer>

#include <algorithm>

namespace {

std::optional<QDate> parseDay(const QString& text) {
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return std::nullopt;
    return day;
}

}  // namespace

NativeCASProjectPageModel::NativeCASProjectPageModel(NativeWorkspaceNavigation& navigation, QObject* parent)
    : QObject(parent), m_navigation(navigation) {}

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
    return std::max<qint64>(from->daysTo(*to), 0);
}

std::optional<QString> NativeCASProjectPageModel::contextID() const {
    return NativeCASTools::routeContextID(m_navigation);
}

QCoro::Task<void> NativeCASProjectPageModel::load() {
    QPointer<NativeCASProjectPageModel> self(this);
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    std::optional<std::vector<CASProject>> projects;
    QString failure;
    try {
        projects = co_await CASAPI::projects();
    } catch (const std::exception& e) {
        failure = pageErrorDescription(e);
    }
    if (!self) co_return;
    if (m_loads.isLatest(ticket)) m_loading = false;
    if (!m_loads.mayWrite(ticket)) {
        emit changed();
        co_return;
    }
    if (projects) {
        m_loads.wrote(ticket);
        m_projects = std::move(projects);
        m_loadError.reset();
    } else {
        // With a list on screen the old one stays and the failure is not shown.
        m_loadError = failure;
    }
    emit changed();
}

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
    const QString title = common::trimmed(m_title);
    if (title.isEmpty() || m_saving) co_return;
    m_saving = true;
    emit changed();
    QPointer<NativeCASProjectPageModel> self(this);
    std::vector<CASStrand> strands(m_strands.begin(), m_strands.end());
    std::sort(strands.begin(), strands.end(),
              [](CASStrand a, CASStrand b) { return cas::rawValue(a) < cas::rawValue(b); });
    bool created = false;
    QString failure;
    try {
        auto task = CASAPI::createProject(title, std::move(strands), contextID());
        co_await std::move(task);
        created = true;
    } catch (const std::exception& e) {
        failure = pageErrorDescription(e);
    }
    if (!self) co_return;
    if (!created) {
        m_error = failure;
        m_saving = false;
        emit changed();
        co_return;
    }
    m_title.clear();
    m_strands.clear();
    m_creating = false;
    m_error.reset();
    emit changed();
    co_await load();
    if (!self) co_return;
    m_saving = false;
    emit changed();
}

void NativeCASProjectPageModel::askToEnd(const CASProject& project) {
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
    QString id = m_confirmProject->id;
    m_confirmProject.reset();
    emit changed();
    auto task = end(std::move(id));
    co_await std::move(task);
}

QCoro::Task<void> NativeCASProjectPageModel::end(QString id) {
    if (m_endingID) co_return;
    m_endingID = id;
    emit changed();
    QPointer<NativeCASProjectPageModel> self(this);
    bool ended = false;
    QString failure;
    try {
        // An id that cannot be one path segment is refused here, with the page's failure text.
        auto task = CASAPI::endProject(id, contextID());
        co_await std::move(task);
        ended = true;
    } catch (const std::exception& e) {
        failure = pageErrorDescription(e);
    }
    if (!self) co_return;
    if (!ended) {
        m_error = failure;
        m_endingID.reset();
        emit changed();
        co_return;
    }
    m_error.reset();
    emit changed();
    co_await load();
    if (!self) co_return;
    m_endingID.reset();
    emit changed();
}
