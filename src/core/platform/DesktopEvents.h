#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace platform {

// Tells when the active workspace or the active window of the desktop changes (EWMH root
// window properties). Silent without X11.
class DesktopEvents : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit DesktopEvents(QObject* parent = nullptr);
    ~DesktopEvents() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activeWorkspaceChanged();
    void activeWindowChanged();

private:
    quint32 m_currentDesktopAtom = 0;
    quint32 m_activeWindowAtom = 0;
};

}  // namespace platform
