// A stand-in for a writing application: one window with an essay in it.
// Usage: writer_window <window class> <x> <y> <width> <height> -- <text>
// With WRITER_WINDOW_LOOK=terminal in the environment it looks like a terminal: light
// monospace text on near-black.
// With WRITER_WINDOW_NO_PID=1 the window carries no _NET_WM_PID, as older X programs, some Java
// editors and programs shown over remote X do.
// Prints "window <id>" once the window is on screen and painted, then waits until it is terminated.
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

class Page : public QWidget {
public:
    explicit Page(QString text)
        : m_text(std::move(text)), m_terminal(qgetenv("WRITER_WINDOW_LOOK") == "terminal") {}

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_announced) {
            // The first paint follows the first exposure: the window manager has mapped the
            // window. Announced once this paint has gone out.
            m_announced = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("window %llu\n", static_cast<unsigned long long>(winId()));
                std::fflush(stdout);
            });
        }
        QPainter p(this);
        p.fillRect(rect(), m_terminal ? QColor(23, 20, 33) : QColor(Qt::white));
        QFont font(m_terminal ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Serif"));
        font.setPixelSize(m_terminal ? 15 : 17);
        p.setFont(font);
        p.setPen(m_terminal ? QColor(208, 207, 204) : QColor(32, 33, 36));
        p.drawText(rect().adjusted(40, 40, -40, -40), Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft,
                   m_text);
    }

private:
    QString m_text;
    bool m_terminal;
    bool m_announced = false;
};

void dropProcessId(QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    xcb_connection_t* c = x11->connection();
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    if (!atom) return;
    xcb_delete_property(c, static_cast<xcb_window_t>(window.winId()), atom->atom);
    std::free(atom);
    xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) return 2;
    QApplication::setApplicationName(QString::fromLocal8Bit(argv[1]));
    QApplication app(argc, argv);
    Page page(QString::fromLocal8Bit(argv[7]));
    page.setWindowTitle(QStringLiteral("Essay"));
    page.setGeometry(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    const bool withoutPid = qgetenv("WRITER_WINDOW_NO_PID") == "1";
    if (withoutPid) {
        page.winId();  // Qt sets the property when it creates the window
        dropProcessId(page);
    }
    page.show();
    if (withoutPid) dropProcessId(page);
    return app.exec();
}
