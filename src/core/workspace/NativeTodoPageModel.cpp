/*
 * Reports the opened task as done and deals with the answer. The task itself stays in the
 * navigation; only the busy flag, the error and the ceremony are kept here. markDone sends the
 * request through runPageCall, and the reply either leaves a ceremony, whose closing returns to
 * Today, or selects Today straight away.
 */
#include "workspace/NativeTodoPageModel.h"

#include "service/NativeAPIClient.h"
#include "service/PageCall.h"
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

QCoro::Task<void> NativeTodoPageModel::markDone() {
    if (m_busy || !m_navigation) co_return;
    if (!canMarkDone()) co_return;
    // The navigation outlives any page; its effects happen even when the page has gone.
    const QPointer<NativeWorkspaceNavigation> navigation = m_navigation;
    m_error.reset();
    const auto complete = [navigation]() -> QCoro::Task<NativeMissionCompletionResponse> {
        auto completing = NativeAPIClient::completeMission(navigation->todo());
        NativeMissionCompletionResponse response = co_await std::move(completing);
        if (navigation) {
            // Only the work context of this task ends with it.
            const NativeTodoContext todo = navigation->todo();
            const auto& active = navigation->activeWorkContext();
            // Two missing ids also count as equal. With no active context the clearing below then
            // changes nothing, because setActiveWorkContext ignores an equal value.
            const bool sameId =
                active ? std::optional<QString>(active->id) == todo.contextId : !todo.contextId;
            // Catches a context of the same mission when the task carries no contextId or a
            // different one.
            const bool sameMission = active && active->missionDecisionId == todo.missionDecisionId;
            if (sameId || sameMission) navigation->setActiveWorkContext(std::nullopt);
            // With a ceremony the tab stays selected so the page can show it; closeCeremony makes
            // the move later.
            if (!response.ceremony) navigation->setSelection(NativeWorkspaceTab::today);
        }
        co_return response;
    };
    auto call = runPageCall(
        this, PageTicket::any(), PageBusy::shown(m_busy), complete,
        [this](const NativeMissionCompletionResponse& response) { m_ceremony = response.ceremony; },
        [this](const QString& failure) { m_error = failure; });
    co_await std::move(call);
}

void NativeTodoPageModel::closeCeremony() {
    m_ceremony.reset();
    emit changed();
    if (m_navigation) m_navigation->setSelection(NativeWorkspaceTab::today);
}

void NativeTodoPageModel::backToToday() {
    if (m_navigation) m_navigation->setSelection(NativeWorkspaceTab::today);
}
