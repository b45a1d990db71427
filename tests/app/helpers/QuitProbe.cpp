// The app's quit wiring in a small process of its own: its first quit step posts to the URL
// given as the first argument and awaits the answer; with "hang" as the second argument the
// next step never ends. Prints "ready" once a termination signal would be handled.
#include "app/App.h"
#include "app/AppDelegate.h"
#include "platform/TerminationSignals.h"

#include <qcoronetworkreply.h>
#include <qcorotimer.h>

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QUrl target(QString::fromUtf8(argv[1]));
    const bool hang = argc > 2 && std::strcmp(argv[2], "hang") == 0;
    QNetworkAccessManager network;

    AppDelegate::Collaborators c;
    c.stopDispatch = [&network, target]() -> QCoro::Task<void> {
        QNetworkRequest request(target);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = network.post(request, QByteArrayLiteral(R"({"action":"offline"})"));
        // The fake service's certificate is made for the test run.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
        co_await reply;
        reply->deleteLater();
    };
    c.stopSchoolWatcher = [hang]() -> QCoro::Task<void> {
        if (hang) co_await QCoro::sleepFor(std::chrono::seconds(60));
    };
    c.cancelSchoolMonitor = [] {};
    c.exitApp = [] { QCoreApplication::exit(0); };
    AppDelegate delegate(std::move(c));
    platform::TerminationSignals terminationSignals;
    TutorlensOverlayApp::wireQuit(app, delegate, terminationSignals);

    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return QApplication::exec();
}
