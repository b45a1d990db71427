#include "app/App.h"

#include "app/AppIdentity.h"

#include <QApplication>
#include <QMainWindow>

namespace TutorlensOverlayApp {

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    AppIdentity::apply();

    QMainWindow window;
    window.setWindowTitle(QString::fromLatin1(AppIdentity::displayName));
    window.resize(1160, 760);
    window.show();
    return QApplication::exec();
}

}  // namespace TutorlensOverlayApp
