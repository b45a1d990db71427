// The menu bar of the shell and Dispatch windows, and the actions that work from every window.
#include "app/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

namespace {

std::optional<QWebEnginePage::WebAction> webActionFor(QByteArrayView slot) {
    if (slot == "undo") return QWebEnginePage::Undo;
    if (slot == "redo") return QWebEnginePage::Redo;
    if (slot == "cut") return QWebEnginePage::Cut;
    if (slot == "copy") return QWebEnginePage::Copy;
    if (slot == "paste") return QWebEnginePage::Paste;
    if (slot == "selectAll") return QWebEnginePage::SelectAll;
    return std::nullopt;
}

// The Edit menu's commands go to whatever has the keyboard: a text field answers the slot of
// the same name; in a web view the keyboard sits in the engine's own inner widget, so the
// command goes to the view's page.
void forwardEditCommand(const char* slot) {
    for (QObject* target = QApplication::focusWidget(); target; target = target->parent()) {
        if (auto* view = qobject_cast<QWebEngineView*>(target)) {
            const std::optional<QWebEnginePage::WebAction> action = webActionFor(slot);
            if (action && view->page()) view->page()->triggerAction(*action);
            return;
        }
        const QMetaObject* meta = target->metaObject();
        if (meta->indexOfSlot(QMetaObject::normalizedSignature(QByteArray(slot) + "()").constData()) >= 0) {
            QMetaObject::invokeMethod(target, slot);
            return;
        }
    }
}

}  // namespace

void AppDelegate::setupMenu() {
    const auto makeAction = [this](const QString& text, const QKeySequence& keys, auto handler) {
        auto* action = new QAction(text, this);
        if (!keys.isEmpty()) action->setShortcut(keys);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    auto* about = new QAction(QStringLiteral("About Orvanta"), this);
    about->setEnabled(false);
    m_quitAction = makeAction(QStringLiteral("Quit Orvanta"), QKeySequence(QStringLiteral("Ctrl+Q")),
                              &AppDelegate::requestQuit);
    m_applicationActions = {about, nullptr, nullptr, m_quitAction};

    const auto edit = [&](const QString& text, const char* keys, const char* slot) {
        return makeAction(text, QKeySequence(QString::fromLatin1(keys)),
                          [slot] { forwardEditCommand(slot); });
    };
    m_editActions = {edit(QStringLiteral("Undo"), "Ctrl+Z", "undo"),
                     edit(QStringLiteral("Redo"), "Ctrl+Shift+Z", "redo"),
                     nullptr,
                     edit(QStringLiteral("Cut"), "Ctrl+X", "cut"),
                     edit(QStringLiteral("Copy"), "Ctrl+C", "copy"),
                     edit(QStringLiteral("Paste"), "Ctrl+V", "paste"),
                     edit(QStringLiteral("Select All"), "Ctrl+A", "selectAll")};
    // Text fields claim these keys for themselves; the menu items reach them from the mouse.
    for (QAction* action : m_editActions) {
        if (action) action->setShortcutContext(Qt::WidgetShortcut);
    }

    m_showShellAction = makeAction(QStringLiteral("Orvanta"), QKeySequence(QStringLiteral("Ctrl+0")),
                                   &AppDelegate::showShell);
    m_showDispatchAction = makeAction(QStringLiteral("Dispatch"), QKeySequence(QStringLiteral("Ctrl+1")),
                                      &AppDelegate::showDispatch);
    m_showOverlayAction = makeAction(QStringLiteral("Overlay"), QKeySequence(QStringLiteral("Ctrl+2")),
                                     &AppDelegate::showOverlay);
    m_windowActions = {m_showShellAction, m_showDispatchAction, m_showOverlayAction};
    // These work from every window of the app, the frameless overlay included.
    for (QAction* action : {m_quitAction, m_showShellAction, m_showDispatchAction, m_showOverlayAction}) {
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
}

QMenuBar* AppDelegate::makeMenuBar(QWidget* window) {
    auto* bar = new QMenuBar(window);
    const auto fill = [bar](const QString& title, const QList<QAction*>& actions) {
        QMenu* menu = bar->addMenu(title);
        for (QAction* action : actions) {
            if (action) {
                menu->addAction(action);
            } else {
                menu->addSeparator();
            }
        }
    };
    fill(QStringLiteral("Orvanta"), m_applicationActions);
    fill(QStringLiteral("Edit"), m_editActions);
    fill(QStringLiteral("Window"), m_windowActions);
    return bar;
}
