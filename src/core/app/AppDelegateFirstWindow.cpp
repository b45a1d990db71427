// The launch's work that waits for the shell window to be on screen, one piece per turn of the
// event loop.
#include "app/AppDelegate.h"

#include "app/ProbeTrace.h"

#include <QMainWindow>
#include <QTimer>
#include <QWindow>

void AppDelegate::afterFirstWindow(std::function<void()> work, FirstWindowTurn turn) {
    // Nothing new starts on the way out.
    if (m_quitSteps->hasRun()) return;
    if (turn == FirstWindowTurn::ahead) {
        m_afterFirstWindow.insert(m_afterFirstWindow.begin(), std::move(work));
    } else {
        m_afterFirstWindow.push_back(std::move(work));
    }
    if (m_firstWindowShown && m_afterFirstWindow.size() == 1)
        QTimer::singleShot(0, this, &AppDelegate::runNextAfterFirstWindow);
}

void AppDelegate::firstWindowShown() {
    if (m_firstWindowShown) return;
    m_firstWindowShown = true;
    ProbeTrace::mark("shell window exposed");
    if (m_shellWindow && m_shellWindow->windowHandle())
        m_shellWindow->windowHandle()->removeEventFilter(this);
    if (!m_afterFirstWindow.empty()) QTimer::singleShot(0, this, &AppDelegate::runNextAfterFirstWindow);
}

void AppDelegate::runNextAfterFirstWindow() {
    if (m_afterFirstWindow.empty() || m_quitSteps->hasRun()) return;
    const std::function<void()> work = std::move(m_afterFirstWindow.front());
    m_afterFirstWindow.erase(m_afterFirstWindow.begin());
    work();
    if (m_afterFirstWindow.empty()) {
        ProbeTrace::mark("work after the window");
        return;
    }
    QTimer::singleShot(0, this, &AppDelegate::runNextAfterFirstWindow);
}
