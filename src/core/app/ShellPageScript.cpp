#include "app/ShellPageScript.h"

#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <qcorosignal.h>

namespace {

// The page's script result, awaited.
class ScriptResult : public QObject {
    Q_OBJECT
signals:
    void done();
};

}  // namespace

namespace ShellPageScript {

QCoro::Task<void> evaluate(QPointer<QWebEnginePage> page, QString script) {
    if (!page) co_return;
    auto* result = new ScriptResult();
    QPointer<ScriptResult> guarded(result);
    // A page that goes away answers no more scripts; the time limit lets the caller go on.
    QTimer::singleShot(5000, result, [guarded] {
        if (guarded) emit guarded->done();
    });
    page->runJavaScript(script, QWebEngineScript::MainWorld, [guarded](const QVariant&) {
        if (guarded) emit guarded->done();
    });
    co_await qCoro(result, &ScriptResult::done);
    result->deleteLater();
}

}  // namespace ShellPageScript

#include "ShellPageScript.moc"
