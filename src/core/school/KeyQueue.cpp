#include "school/KeyQueue.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>

#include <qcorofuture.h>

#include <deque>
#include <memory>

namespace KeyQueue {

namespace {

QHash<QString, std::deque<std::shared_ptr<QPromise<void>>>>& waiting() {
    static QHash<QString, std::deque<std::shared_ptr<QPromise<void>>>> queues;
    return queues;
}

void release(const QString& name) {
    auto found = waiting().find(name);
    if (found == waiting().end()) return;
    if (found->empty()) {
        waiting().erase(found);
        return;
    }
    // The next in line holds the name from now on; it resumes from the event loop, not inside
    // the finishing work.
    std::shared_ptr<QPromise<void>> next = found->front();
    found->pop_front();
    next->finish();
}

QList<std::shared_ptr<QPromise<void>>>& changes() {
    static QList<std::shared_ptr<QPromise<void>>> running;
    return running;
}

}  // namespace

Turn::~Turn() {
    release(m_name);
}

QCoro::Task<void> take(QString name) {
    auto found = waiting().find(name);
    if (found == waiting().end()) {
        waiting().insert(name, {});  // held, no one waiting
        co_return;
    }
    // A promise, not a timer's signal: awaiting a private signal binds a null reference.
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    found->push_back(gate);
    QFuture<void> opened = gate->future();
    co_await opened;
}

Change::Change() : m_done(std::make_shared<QPromise<void>>()) {
    m_done->start();
    changes().append(m_done);
}

Change::~Change() {
    changes().removeOne(m_done);
    m_done->finish();
}

QCoro::Task<void> afterChanges() {
    QList<QFuture<void>> earlier;
    for (const std::shared_ptr<QPromise<void>>& change : changes()) earlier.append(change->future());
    for (QFuture<void>& change : earlier) co_await change;
}

}  // namespace KeyQueue
