#include "app/App.h"

#include "app/AppDelegate.h"
#include "app/AppIdentity.h"
#include "app/BrandTheme.h"
#include "app/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

namespace TutorlensOverlayApp {

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    AppIdentity::apply();
    // Closing windows never ends the app: it quits from its menu, a signal or the session.
    QApplication::setQuitOnLastWindowClosed(false);

    const QList<QUrl> urls = SingleInstance::urlArguments(QCoreApplication::arguments());
    SingleInstance instance;
    if (!instance.listen()) {
        if (urls.isEmpty()) {
            SingleInstance::sendToRunning(QString::fromLatin1(SingleInstance::showMessage));
        }
        for (const QUrl& url : urls) SingleInstance::sendToRunning(SingleInstance::openMessage(url));
        return 0;
    }
    Brand::install();

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::messageReceived, &delegate, &AppDelegate::handleInstanceMessage);

    platform::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &platform::TerminationSignals::terminationRequested, &app, &QCoreApplication::quit);
    // Quit from the menu, a signal, or the end of the desktop session: the same steps, once.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, &AppDelegate::applicationWillTerminate);

    delegate.applicationDidFinishLaunching();
    // Links given at start wait until the windows exist.
    delegate.openURLs(urls);
    return QApplication::exec();
}

}  // namespace TutorlensOverlayApp
