#include "DeletedInOwnEvent.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <thread>
#include <utility>
#include <vector>

// Qt's friend of QCoreApplication for delivering an event as it came (spontaneous or not); Qt
// itself does not export it.
bool qt_sendSpontaneousEvent(QObject* receiver, QEvent* event);
bool qt_sendSpontaneousEvent(QObject* receiver, QEvent* event) {
    return QCoreApplication::notifyInternal2(receiver, event);
}

// The hook slots Qt keeps for debugging tools (qhooks_p.h): called from every QObject's
// destructor.
extern quintptr qtHookData[];

namespace testsupport {
namespace {

constexpr int removeObjectHook = 4;  // QHooks::RemoveQObject

struct Delivery {
    QObject* receiver;
    QEvent* event;
    int type;
    QString name;  // read before the event: a deleted widget can no longer say it
};

struct State {
    std::vector<Delivery> inside;
    QEvent* passing = nullptr;  // the event being handed on to Qt's own delivery
    QStringList deleted;
    long long deliveries = 0;
    quintptr previousHook = 0;
    std::thread::id thread = std::this_thread::get_id();  // the widgets' (the main) thread
};

State* state = nullptr;

void objectRemoved(QObject* object) {
    if (state && std::this_thread::get_id() == state->thread) {
        for (const Delivery& delivery : state->inside) {
            if (delivery.receiver == object) {
                state->deleted << delivery.name + QStringLiteral(" in event ") +
                                      QString::number(delivery.type);
                break;
            }
        }
    }
    if (state && state->previousHook) reinterpret_cast<void (*)(QObject*)>(state->previousHook)(object);
}

bool aroundDelivery(void** data) {
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    if (!receiver || !receiver->isWidgetType() || !state || event == state->passing ||
        event->type() == QEvent::DeferredDelete)
        return false;
    ++state->deliveries;
    state->inside.push_back({receiver, event, int(event->type()),
                             QString::fromLatin1(receiver->metaObject()->className()) + QStringLiteral(" '") +
                                 receiver->objectName() + u'\''});
    QEvent* const outer = std::exchange(state->passing, event);
    const bool result = qt_sendSpontaneousEvent(receiver, event);
    state->passing = outer;
    state->inside.pop_back();
    *static_cast<bool*>(data[2]) = result;
    return true;
}

}  // namespace

DeletedInOwnEvent::DeletedInOwnEvent() {
    state = new State;
    state->previousHook = qtHookData[removeObjectHook];
    qtHookData[removeObjectHook] = reinterpret_cast<quintptr>(&objectRemoved);
    QInternal::registerCallback(QInternal::EventNotifyCallback, aroundDelivery);
}

DeletedInOwnEvent::~DeletedInOwnEvent() {
    QInternal::unregisterCallback(QInternal::EventNotifyCallback, aroundDelivery);
    qtHookData[removeObjectHook] = state->previousHook;
    delete std::exchange(state, nullptr);
}

QStringList DeletedInOwnEvent::deleted() const {
    return state->deleted;
}

long long DeletedInOwnEvent::deliveries() const {
    return state->deliveries;
}

}  // namespace testsupport
