#include "overlay/HotkeyMonitor.h"

#include "platform/GlobalHotkey.h"
#include "platform/Services.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

HotkeyMonitor::HotkeyMonitor(QObject* parent) : QObject(parent) {}

HotkeyMonitor::~HotkeyMonitor() {
    stop();
}

void HotkeyMonitor::start() {
    stop();
    QPointer<HotkeyMonitor> self(this);
    m_globalRegistered = platform::Services::instance().globalHotkey().registerSuperReturn([self] {
        if (self && self->onTrigger) self->onTrigger();
    });
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_localInstalled = true;
    }
}

void HotkeyMonitor::stop() {
    if (m_globalRegistered) {
        platform::Services::instance().globalHotkey().unregister();
        m_globalRegistered = false;
    }
    if (m_localInstalled) {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
        m_localInstalled = false;
    }
}

bool HotkeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The main keyboard's Return with Super, whatever else is held; the keypad's Enter is another key.
    if (key->key() != Qt::Key_Return || !(key->modifiers() & Qt::MetaModifier)) {
        return QObject::eventFilter(watched, event);
    }
    // Accepted, so the press neither reaches a text field nor climbs to its parents.
    event->accept();
    if (onTrigger) onTrigger();
    return true;
}
