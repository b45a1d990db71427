#pragma once

#include "service/NativeWriteOrder.h"
#include "service/PageError.h"

#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// One request of a page model and what its reply may still do on the page. The model
// announces every change with its `changed()` signal; a task may outlive the model, so
// nothing of it is touched once it is gone.

// Which replies of a model's calls may still be applied.
class PageTicket {
public:
    // Every reply applies while the model lives.
    [[nodiscard]] static PageTicket any() { return {}; }
    // Only the call begun last applies; a newer call also owns the busy flag from then on.
    [[nodiscard]] static PageTicket latest(NativeWriteOrder& order) { return latest(order, order.begin()); }
    [[nodiscard]] static PageTicket latest(NativeWriteOrder& order, quint64 ticket) {
        return {Rule::latest, &order, ticket};
    }
    // A reply applies while nothing begun after it has written; a success writes.
    [[nodiscard]] static PageTicket unwritten(NativeWriteOrder& order) {
        return {Rule::unwritten, &order, order.begin()};
    }
    // A reply applies while `holds()` answers yes: for a page whose own state (a run, a phase)
    // makes a reply stale. Asked only while the model lives.
    [[nodiscard]] static PageTicket onlyWhile(std::function<bool()> holds) {
        PageTicket ticket;
        ticket.m_rule = Rule::onlyWhile;
        ticket.m_holds = std::move(holds);
        return ticket;
    }

    [[nodiscard]] bool current() const {
        switch (m_rule) {
            case Rule::any:
                return true;
            case Rule::latest:
                return m_order->isLatest(m_ticket);
            case Rule::unwritten:
                return m_order->mayWrite(m_ticket);
            case Rule::onlyWhile:
                return m_holds();
        }
        return false;
    }
    void succeeded() {
        if (m_rule == Rule::unwritten) m_order->wrote(m_ticket);
    }
    // Whether the reply may clear the busy flag: under `unwritten` only the call begun last does,
    // so an older reply that still applies leaves the page busy while the newer call runs.
    [[nodiscard]] bool ownsBusy() const { return m_rule != Rule::unwritten || m_order->isLatest(m_ticket); }

private:
    enum class Rule { any, latest, unwritten, onlyWhile };
    PageTicket() = default;
    PageTicket(Rule rule, NativeWriteOrder* order, quint64 ticket) : m_rule(rule), m_order(order), m_ticket(ticket) {}

    Rule m_rule = Rule::any;
    NativeWriteOrder* m_order = nullptr;
    quint64 m_ticket = 0;
    std::function<bool()> m_holds;
};

// The model's flag that says a call runs: set before the request, cleared once the reply has
// been applied (after the success's follow-up, when it has one).
class PageBusy {
public:
    // No flag.
    PageBusy() = default;
    // Set and announced with `changed()`.
    [[nodiscard]] static PageBusy shown(bool& flag) { return PageBusy(&flag, true); }
    // Set without announcing it: the page draws its waiting state from what it does not have yet.
    [[nodiscard]] static PageBusy quiet(bool& flag) { return PageBusy(&flag, false); }

    [[nodiscard]] bool announced() const { return m_flag && m_announced; }
    void set(bool busy) const {
        if (m_flag) *m_flag = busy;
    }

private:
    PageBusy(bool* flag, bool announced) : m_flag(flag), m_announced(announced) {}
    bool* m_flag = nullptr;
    bool m_announced = false;
};

// A failed call as a page shows it.
struct PageFailure {
    QString text;
    // A write whose answer was lost: the service may have made the change, so the page reloads
    // what it shows before offering the control again.
    bool mayHaveWritten = false;
};

// A reply as a page uses it: the value, or the failure already in the page's words.
template <typename T>
struct PageReply {
    std::optional<T> value;
    QString failure;
    bool mayHaveWritten = false;
};

template <typename T>
using PageValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Awaits `task`; whatever it throws becomes the page's text.
template <typename T>
QCoro::Task<PageReply<PageValue<T>>> pageReply(QCoro::Task<T> task) {
    PageReply<PageValue<T>> reply;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            reply.value.emplace();
        } else {
            reply.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        reply.failure = pageErrorDescription(std::current_exception());
        reply.mayHaveWritten = pageErrorMayHaveWritten(std::current_exception());
    }
    co_return reply;
}

// Awaits `task`, then runs `step` only while `model` lives: the tail of a success's follow-up.
template <typename Model, typename T, std::invocable Step>
QCoro::Task<void> thenWhileAlive(Model* model, QCoro::Task<T> task, Step step) {
    const QPointer<Model> guard(model);
    co_await std::move(task);
    if (guard) step();
}

namespace pagecall_detail {

template <typename F, typename V>
decltype(auto) callWithValue(F& f, V&& value) {
    if constexpr (std::is_same_v<std::remove_cvref_t<V>, std::monostate>) {
        return f();
    } else {
        return f(std::forward<V>(value));
    }
}

template <typename Task>
struct TaskValueOf;
template <typename T>
struct TaskValueOf<QCoro::Task<T>> {
    using type = T;
};
template <typename Task>
using TaskValue = typename TaskValueOf<Task>::type;

template <typename F>
concept FailureHandler = std::invocable<F, const QString&> || std::invocable<F, const PageFailure&>;

// A handler takes the text alone, or the whole failure when it acts on a lost answer.
template <typename F>
void callWithFailure(F& onFailure, QString text, bool mayHaveWritten) {
    if constexpr (std::invocable<F, const QString&>) {
        onFailure(text);
    } else {
        onFailure(PageFailure{std::move(text), mayHaveWritten});
    }
}

}  // namespace pagecall_detail

// The sequence every page call follows: set the busy flag, make the request, await it, and —
// only if the model still lives and the ticket is current — clear the flag and apply the
// value (`onSuccess`) or the failure's text (`onFailure`), then announce `changed()`. A stale
// reply applies nothing and leaves the flag to the call that made it stale.
// `onSuccess` may return a follow-up task (a reload, say): the model stays busy until it ends.
// Answers whether a success was applied to a model that still lives.
// Name the call before awaiting it: g++ 12 destroys a capturing lambda twice when it is a
// temporary of the co_await expression.
template <typename Model, typename Request, typename OnSuccess, typename OnFailure>
    requires pagecall_detail::FailureHandler<OnFailure>
QCoro::Task<bool> runPageCall(Model* model, PageTicket ticket, PageBusy busy, Request request, OnSuccess onSuccess,
                              OnFailure onFailure) {
    const QPointer<Model> self(model);
    busy.set(true);
    if (busy.announced()) emit model->changed();
    auto pending = pageReply(request());
    auto reply = co_await std::move(pending);
    if (!self || !ticket.current()) co_return false;
    if (!reply.value) {
        if (ticket.ownsBusy()) busy.set(false);
        pagecall_detail::callWithFailure(onFailure, reply.failure, reply.mayHaveWritten);
        emit model->changed();
        co_return false;
    }
    ticket.succeeded();
    using Result = decltype(pagecall_detail::callWithValue(onSuccess, std::move(*reply.value)));
    if constexpr (std::is_void_v<Result>) {
        pagecall_detail::callWithValue(onSuccess, std::move(*reply.value));
        if (!self) co_return false;
    } else {
        auto followUp = pagecall_detail::callWithValue(onSuccess, std::move(*reply.value));
        co_await std::move(followUp);
        if (!self) co_return false;
        // A call begun during the follow-up owns the flag now.
        if (!ticket.current()) co_return true;
    }
    if (!self) co_return false;
    if (ticket.ownsBusy()) busy.set(false);
    emit model->changed();
    co_return true;
}

namespace pagecall_detail {

template <typename First, typename Second>
QCoro::Task<std::pair<First, Second>> both(QCoro::Task<First> first, QCoro::Task<Second> second) {
    // The second request runs to its end even after the first failed: left running on its own, it
    // would outlive the call that holds what it refers to.
    std::exception_ptr failure;
    std::optional<First> a;
    try {
        a.emplace(co_await std::move(first));
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<Second> b;
    try {
        b.emplace(co_await std::move(second));
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    co_return std::pair<First, Second>(std::move(*a), std::move(*b));
}

}  // namespace pagecall_detail

// Two requests started together as one page call (a page that needs both to show anything):
// both go out at once, under one ticket and one busy flag; `onSuccess(first, second)` gets
// both values, `onFailure` the text of the first failure in the order given, once both
// have ended (the other reply is then dropped). Otherwise as `runPageCall`.
template <typename Model, typename FirstRequest, typename SecondRequest, typename OnSuccess, typename OnFailure>
    requires pagecall_detail::FailureHandler<OnFailure>
QCoro::Task<bool> runPageCallPair(Model* model, PageTicket ticket, PageBusy busy, FirstRequest first,
                                  SecondRequest second, OnSuccess onSuccess, OnFailure onFailure) {
    auto call = runPageCall(
        model, std::move(ticket), busy,
        [first = std::move(first), second = std::move(second)]() mutable {
            auto firstTask = first();
            auto secondTask = second();
            return pagecall_detail::both(std::move(firstTask), std::move(secondTask));
        },
        [onSuccess = std::move(onSuccess)](auto values) mutable {
            return onSuccess(std::move(values.first), std::move(values.second));
        },
        std::move(onFailure));
    co_return co_await std::move(call);
}

// A best-effort follow-up: a call whose failure does not fail the page, such as a report made
// after the page's own call succeeded. Answers its value, or nothing once it failed; the failure
// is never shown, `onFailure` only notes it (in the log). It touches no model: the caller checks
// that its model still lives before using the value (`runPageCall` does for its follow-ups).
template <typename Request, typename OnFailure>
    requires std::invocable<OnFailure>
auto runBestEffortFollowUp(Request request, OnFailure onFailure)
    -> QCoro::Task<std::optional<PageValue<pagecall_detail::TaskValue<std::invoke_result_t<Request&>>>>> {
    using T = pagecall_detail::TaskValue<std::invoke_result_t<Request&>>;
    std::optional<PageValue<T>> value;
    try {
        auto pending = request();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(pending);
            value.emplace();
        } else {
            value.emplace(co_await std::move(pending));
        }
    } catch (...) {
        value.reset();
    }
    if (!value) onFailure();
    co_return value;
}
