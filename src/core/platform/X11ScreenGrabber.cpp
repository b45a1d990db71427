#include "platform/ScreenGrabber.h"
#include "platform/X11Connection.h"

#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>
#include <qcorotimer.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

using namespace std::chrono_literals;

class NullScreenGrabber final : public ScreenGrabber {
public:
    bool hasPermission() override { return true; }
    QCoro::Task<std::optional<QImage>> grabWindow(quint32, OwnWindows) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QImage>> grabDisplay(OwnWindows) override { co_return std::nullopt; }
};

// The pixels of a rectangle of the root window. Runs on a worker thread.
std::optional<QImage> readRoot(xcb_connection_t* c, QRect rect) {
    const xcb_window_t root = x11::rootWindow(c);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(rect.x()),
                                          static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                                          static_cast<uint16_t>(rect.height()), ~0u),
                            &error);
    std::free(error);
    if (!reply) return std::nullopt;

    const xcb_setup_t* setup = xcb_get_setup(c);
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == reply->depth) {
            bitsPerPixel = it.data->bits_per_pixel;
            scanlinePad = it.data->scanline_pad;
        }
    }
    std::optional<QImage> image;
    // TrueColor at 24 or 32 bits in 32-bit pixels is what every X server of our time serves.
    if (bitsPerPixel == 32 && (reply->depth == 24 || reply->depth == 32) &&
        setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        const qsizetype stride = ((rect.width() * 32 + scanlinePad - 1) / scanlinePad) * scanlinePad / 8;
        const qsizetype needed = stride * rect.height();
        if (xcb_get_image_data_length(reply) >= needed) {
            image =
                QImage(xcb_get_image_data(reply), rect.width(), rect.height(), stride, QImage::Format_RGB32)
                    .copy();
            // X leaves the padding byte at zero; QImage wants it opaque.
            for (int y = 0; y < image->height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image->scanLine(y));
                for (int x = 0; x < image->width(); ++x) line[x] |= 0xff000000u;
            }
        }
    }
    std::free(reply);
    return image;
}

class X11ScreenGrabber final : public ScreenGrabber {
public:
    explicit X11ScreenGrabber(xcb_connection_t* c) : m_c(c) {}

    bool hasPermission() override { return true; }

    QCoro::Task<std::optional<QImage>> grabWindow(quint32 windowId, OwnWindows own) override {
        const std::optional<QRect> rect = windowRect(windowId);
        if (!rect) co_return std::nullopt;
        co_return co_await grab(*rect, own);
    }

    QCoro::Task<std::optional<QImage>> grabDisplay(OwnWindows own) override {
        const std::optional<QRect> rect = windowRect(x11::rootWindow(m_c));
        if (!rect) co_return std::nullopt;
        co_return co_await grab(*rect, own);
    }

private:
    // The window's rectangle on the root window, clipped to it.
    std::optional<QRect> windowRect(xcb_window_t window) {
        const xcb_window_t root = x11::rootWindow(m_c);
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        xcb_get_geometry_reply_t* rootGeometry =
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, root), nullptr);
        xcb_translate_coordinates_reply_t* translated =
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, root, 0, 0), nullptr);
        std::optional<QRect> rect;
        if (geometry && rootGeometry && translated) {
            const QRect screen(0, 0, rootGeometry->width, rootGeometry->height);
            const QRect clipped =
                QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height)
                    .intersected(screen);
            if (!clipped.isEmpty()) rect = clipped;
        }
        std::free(geometry);
        std::free(rootGeometry);
        std::free(translated);
        return rect;
    }

    // Without a compositor the screen holds only what is on top, so our own windows over the
    // rectangle (the overlay would read its own tip) step aside for the grab.
    QCoro::Task<std::optional<QImage>> grab(QRect rect, OwnWindows own) {
        // Only locals after the first suspension: the grabber may be replaced meanwhile.
        xcb_connection_t* c = m_c;
        std::vector<QPointer<QWidget>> hidden;
        QPointer<QWidget> active = QApplication::activeWindow();
        if (own == OwnWindows::hidden) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible() || !widget->isWindow()) continue;
                const qreal ratio = widget->devicePixelRatioF();
                const QRect frame = widget->frameGeometry();
                const QRect physical(frame.topLeft() * ratio, frame.size() * ratio);
                if (!physical.intersects(rect)) continue;
                widget->hide();
                hidden.emplace_back(widget);
            }
        }
        if (!hidden.empty()) {
            roundTrip(c);
            // The windows below need a moment to paint what was covered.
            co_await QCoro::sleepFor(250ms);
        }
        QFuture<std::optional<QImage>> reading = QtConcurrent::run([c, rect] { return readRoot(c, rect); });
        std::optional<QImage> image = co_await reading;
        for (const QPointer<QWidget>& widget : hidden) {
            // Menus and tool tips close when hidden; they do not come back.
            if (!widget || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip) continue;
            widget->show();
            if (widget == active) widget->activateWindow();
        }
        co_return image;
    }

    static void roundTrip(xcb_connection_t* c) {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    xcb_connection_t* m_c;
};

}  // namespace

std::unique_ptr<ScreenGrabber> makeScreenGrabber() {
    if (xcb_connection_t* c = x11::connection()) return std::make_unique<X11ScreenGrabber>(c);
    return std::make_unique<NullScreenGrabber>();
}

}  // namespace platform
