#include "app/App.h"

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/ProbeTrace.h"
#include "appcore/AppIdentity.h"
#include "brand/BrandTheme.h"
#include "common/ImageLoader.h"
#include "platform/Rendering.h"
#include "platform/Sandbox.h"
#include "platform/Services.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <cstdio>

namespace TutorlensOverlayApp {

void wireQuit(QCoreApplication& app, AppDelegate& delegate,
              platform::TerminationSignals& terminationSignals) {
    // Quit from the menu, a signal, or the end of the desktop session: the same steps, once,
    // awaited while the loop still runs. A session checkpoint or a logout someone cancels
    // (commitDataRequest) is no quit: only the session's own end, a Quit event, is.
    QObject::connect(&terminationSignals, &platform::TerminationSignals::terminationRequested, &delegate,
                     &AppDelegate::requestQuit);
    app.installEventFilter(&delegate);
}

int run(int argc, char** argv) {
    if (platform::webEngineWouldRefuseRoot()) {
        std::fputs(
            "Orvanta cannot start as root: its web view refuses to run as root with its sandbox on.\n"
            "Start it as your own user, or (in a container or CI only) set QTWEBENGINE_DISABLE_SANDBOX=1.\n",
            stderr);
        return 1;
    }
    platform::preferSoftwareRenderingWithoutGpu();
    QApplication app(argc, argv);
    ProbeTrace::mark("application");
    AppIdentity::apply();
    common::ImageLoader::installAllocationLimit();
    // Closing windows never ends the app: it quits from its menu, a signal or the session.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList urls = SingleInstance::urlArguments(QCoreApplication::arguments());
    SingleInstance instance;
    if (!instance.listen()) {
        if (urls.isEmpty()) {
            SingleInstance::sendToRunning(QString::fromLatin1(SingleInstance::showMessage));
        }
        for (const QString& url : urls) SingleInstance::sendToRunning(SingleInstance::openMessage(url));
        return 0;
    }
    Brand::install();
    ProbeTrace::mark("single instance and brand");

    int status = 0;
    {
        AppDelegate delegate;
        QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
                         &AppDelegate::handleInstanceMessage);

        platform::TerminationSignals terminationSignals;
        wireQuit(app, delegate, terminationSignals);

        delegate.applicationDidFinishLaunching();
        // Links given at start wait until the windows exist.
        delegate.openURLs(urls);
        status = QApplication::exec();
    }
    // Worker threads of the backends (recognition engines warming up, say) must end while the
    // libraries they run in are still whole, so the backends go before main returns.
    platform::Services::instance().shutdown();
    return status;
}

}  // namespace TutorlensOverlayApp
