#pragma once

#include <QObject>

#include <functional>

// Turns Super+Return into a feedback check: a key grab for the whole desktop, and a filter on
// this app's own key events for when the grab is not ours. Both call `onTrigger` on the main
// thread; the grab's call comes queued after the key event, the filter's at once.
class HotkeyMonitor : public QObject {
    Q_OBJECT
public:
    explicit HotkeyMonitor(QObject* parent = nullptr);
    ~HotkeyMonitor() override;

    // The label of the key in the interface.
    static constexpr const char* keyLabel = "Super+Return";

    std::function<void()> onTrigger;

    // (Re)installs both paths; a refused grab is silent and leaves the in-app path.
    void start();
    void stop();

    [[nodiscard]] bool isGlobalKeyRegistered() const { return m_globalRegistered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_globalRegistered = false;
    bool m_localInstalled = false;
};
