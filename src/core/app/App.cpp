#include "app/App.h"

#include "app/AppDelegate.h"
#include "app/AppIdentity.h"
#include "app/BrandTheme.h"
#include "app/SingleInstance.h"
#include "platform/Services.h"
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

    int status = 0;
    {
        AppDelegate delegate;
        QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
                         &AppDelegate::handleInstanceMessage);

        platform::TerminationSignals terminationSignals;
        QObject::connect(&terminationSignals, &platform::TerminationSignals::terminationRequested, &app,
                         &QCoreApplication::quit);
        // Quit from the menu, a signal, or the end of the desktop session: the same steps, once.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                         &AppDelegate::applicationWillTerminate);
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                         &AppDelegate::applicationWillTerminate);

        delegate.applicationDidFinishLaunching();
        // Links given at start wait until the windows exist.
        delegate.openURLs(urls);
        status = QApplication::exec();
        delegate.finishTermination();
    }
    // Worker threads of the backends (recognition engines warming up, say) must end while the
    // libraries they run in are still whole, so the backends go before main returns.
    platform::Services::instance().shutdown();
    return status;
}

}  // namespace TutorlensOverlayApp
