#include "workspace/NativeTodoPageModel.h"

#include "service/NativeAPIClient.h"
#include "service/PageError.h"
#include "workspace/NativeWorkspaceNavigation.h"

NativeTodoPageModel::NativeTodoPageModel(NativeWorkspaceNavigation& navigation, QObject* parent)
    : QObject(parent), m_navigation(&navigation) {
    // Another task handed over while the page shows: the old error and ceremony go.
    connect(&navigation, &NativeWorkspaceNavigation::todoChanged, this, [this] {
        m_error.reset();
        m_ceremony.reset();
        emit changed();
    });
}

bool NativeTodoPageModel::canMarkDone() const {
    if (m_busy || !m_navigation) return false;
    const NativeTodoContext& todo = m_navigation->todo();
    return !todo.taskId.isEmpty() && !todo.missionDecisionId.isEmpty();
}

void NativeTodoPageModel::setBusy(bool busy) {
    m_busy = busy;
    emit changed();
}

QCoro::Task<void> NativeTodoPageModel::markDone() {
    if (m_busy || !m_navigation) co_return;
    if (!canMarkDone()) co_return;
    QPointer<NativeTodoPageModel> self(this);
    // The navigation outlives any page; its effects happen even when the page has gone.
    QPointer<NativeWorkspaceNavigation> navigation = m_navigation;
    m_error.reset();
    setBusy(true);

    std::optional<NativeMissionCompletionResponse> response;
    QString failure;
    try {
        response = co_await NativeAPIClient::completeMission(navigation->todo());
    } catch (const std::exception& error) {
        failure = pageErrorDescription(error);
    }

    if (response && navigation) {
        // Only the work context of this task ends with it.
        const NativeTodoContext todo = navigation->todo();
        const auto& active = navigation->activeWorkContext();
        const bool sameId = active ? std::optional<QString>(active->id) == todo.contextId : !todo.contextId;
        const bool sameMission = active && active->missionDecisionId == todo.missionDecisionId;
        if (sameId || sameMission) navigation->setActiveWorkContext(std::nullopt);
        if (!response->ceremony) navigation->setSelection(NativeWorkspaceTab::today);
    }
    if (!self) co_return;
    if (response) {
        m_ceremony = response->ceremony;
    } else {
        m_error = failure;
    }
    setBusy(false);
}

void NativeTodoPageModel::closeCeremony() {
    m_ceremony.reset();
    emit changed();
    if (m_navigation) m_navigation->setSelection(NativeWorkspaceTab::today);
}

void NativeTodoPageModel::backToToday() {
    if (m_navigation) m_navigation->setSelection(NativeWorkspaceTab::today);
}
