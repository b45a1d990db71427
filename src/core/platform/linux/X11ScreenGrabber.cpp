#include "platform/ScreenGrabber.h"
#include "platform/linux/X11Connection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>
#include <qcorotimer.h>

#include <xcb/composite.h>

#include <chrono>
#include <cstdlib>
#include <memory>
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

// Frees what xcb allocated for a reply or an error.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The pixels of a rectangle of a window or pixmap. Runs on a worker thread.
std::optional<QImage> readDrawable(xcb_connection_t* c, xcb_drawable_t drawable, QRect rect) {
    if (rect.isEmpty()) return std::nullopt;
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), ~0u),
        &error));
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
    // TrueColor at 24 or 32 bits in 32-bit pixels is what every X server of our time serves.
    if (bitsPerPixel != 32 || (reply->depth != 24 && reply->depth != 32) ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    const qsizetype stride = ((rect.width() * 32 + scanlinePad - 1) / scanlinePad) * scanlinePad / 8;
    if (xcb_get_image_data_length(reply.get()) < stride * rect.height()) return std::nullopt;
    // The image keeps the reply's own buffer: a copy would be a second fresh buffer of the
    // window's size, and fresh memory costs a page fault per 4 KiB on first touch.
    xcb_get_image_reply_t* pixels = reply.release();
    QImage image(xcb_get_image_data(pixels), rect.width(), rect.height(), stride, QImage::Format_RGB32,
                 [](void* buffer) { std::free(buffer); }, pixels);
    // X leaves the padding byte of a 24-bit pixel at zero, and what a 32-bit window leaves
    // transparent is nothing to read: opaque either way.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] |= 0xff000000u;
    }
    return image;
}

bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

bool hasComposite(xcb_connection_t* c) {
    if (std::getenv("ORVANTA_NO_COMPOSITE")) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_composite_id);
    if (!extension || !extension->present) return false;
    // 0.2 brought NameWindowPixmap.
    XcbReply<xcb_composite_query_version_reply_t> version(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    return version && (version->major_version > 0 || version->minor_version >= 2);
}

// The window's own pixels from its off-screen pixmap, less the shadow that a window with
// client-side decorations draws around itself. Runs on a worker thread; the window must be
// redirected.
std::optional<QImage> readWindowPixmap(xcb_connection_t* c, xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (!succeeded(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap))) return std::nullopt;
    // The pixmap holds the border too.
    const int border = geometry->border_width;
    QRect content(border, border, geometry->width, geometry->height);
    if (const auto extents = x11::cardinals(c, window, x11::atom(c, "_GTK_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        extents && extents->size() == 4) {
        const QRect inner = content.adjusted(int((*extents)[0]), int((*extents)[2]), -int((*extents)[1]),
                                             -int((*extents)[3]));
        if (inner.isValid() && !inner.isEmpty()) content = inner;
    }
    std::optional<QImage> image = readDrawable(c, pixmap, content);
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    return image;
}

class X11ScreenGrabber final : public ScreenGrabber {
public:
    explicit X11ScreenGrabber(xcb_connection_t* c) : m_c(c), m_composite(hasComposite(c)) {}
    ~X11ScreenGrabber() override { followWindow(std::nullopt); }

    bool hasPermission() override { return true; }
    bool readsCoveredWindows() const override { return m_composite; }

    void followWindow(std::optional<quint32> windowId) override {
        if (!m_composite) return;
        if (windowId == m_followed) {
            // A window that was destroyed took its redirection with it, and X may give its id to
            // a new window: asking again is harmless when the redirection still holds.
            if (windowId) (void)redirect(*windowId);
            return;
        }
        if (m_followed) unredirect(*m_followed);
        m_followed.reset();
        // Automatic redirection: the server still paints the window on screen as before,
        // and its pixmap is kept whole whatever covers it.
        if (windowId && redirect(*windowId)) m_followed = windowId;
    }

    QCoro::Task<std::optional<QImage>> grabWindow(quint32 windowId, OwnWindows own) override {
        // Only locals after the first suspension: the grabber may be replaced meanwhile.
        xcb_connection_t* c = m_c;
        if (m_composite) {
            const bool followed = windowId == m_followed;
            std::optional<QImage> image;
            if (followed) image = co_await readPixmap(c, windowId);
            // A window not kept so far (or no longer: gone, and its id given to another) gets
            // its pixmap now; what was covered comes in as the program repaints it.
            if (!image && redirect(c, windowId)) {
                co_await QCoro::sleepFor(unfollowedRepaintTime);
                image = co_await readPixmap(c, windowId);
                if (!followed) unredirect(c, windowId);
            }
            if (image) co_return image;
        }
        const std::optional<QRect> rect = windowRect(c, windowId);
        if (!rect) co_return std::nullopt;
        co_return co_await grab(c, *rect, own);
    }

    QCoro::Task<std::optional<QImage>> grabDisplay(OwnWindows own) override {
        const std::optional<QRect> rect = primaryScreenRect();
        if (!rect) co_return std::nullopt;
        co_return co_await grab(m_c, *rect, own);
    }

private:
    static constexpr std::chrono::milliseconds unfollowedRepaintTime{150};

    static QCoro::Task<std::optional<QImage>> readPixmap(xcb_connection_t* c, xcb_window_t window) {
        QFuture<std::optional<QImage>> reading =
            QtConcurrent::run([c, window] { return readWindowPixmap(c, window); });
        co_return co_await reading;
    }

    bool redirect(xcb_window_t window) { return redirect(m_c, window); }
    static bool redirect(xcb_connection_t* c, xcb_window_t window) {
        return succeeded(c,
                         xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    }
    void unredirect(xcb_window_t window) { unredirect(m_c, window); }
    static void unredirect(xcb_connection_t* c, xcb_window_t window) {
        // Fails harmlessly when the window is gone: its redirection went with it.
        (void)succeeded(c,
                        xcb_composite_unredirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
    }

    // The primary screen in the root window's pixels; the whole root without screen information.
    std::optional<QRect> primaryScreenRect() {
        const std::optional<QRect> root = windowRect(m_c, x11::rootWindow(m_c));
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!root || !screen) return root;
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        // Qt keeps a screen's origin in device pixels and scales only its size.
        const QRect device(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        const QRect clipped = device.intersected(*root);
        return clipped.isEmpty() ? root : std::optional<QRect>(clipped);
    }

    // The window's rectangle on the root window, clipped to it.
    static std::optional<QRect> windowRect(xcb_connection_t* c, xcb_window_t window) {
        const xcb_window_t root = x11::rootWindow(c);
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        XcbReply<xcb_get_geometry_reply_t> rootGeometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> translated(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
        if (!geometry || !rootGeometry || !translated) return std::nullopt;
        const QRect screen(0, 0, rootGeometry->width, rootGeometry->height);
        const QRect clipped = QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height)
                                  .intersected(screen);
        if (clipped.isEmpty()) return std::nullopt;
        return clipped;
    }

    // The screen holds only what is on top, so our own windows over the rectangle (the
    // overlay would read its own tip) step aside for the grab.
    static QCoro::Task<std::optional<QImage>> grab(xcb_connection_t* c, QRect rect, OwnWindows own) {
        const xcb_window_t root = x11::rootWindow(c);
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
        QFuture<std::optional<QImage>> reading =
            QtConcurrent::run([c, root, rect] { return readDrawable(c, root, rect); });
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
    const bool m_composite;
    std::optional<quint32> m_followed;
};

}  // namespace

std::unique_ptr<ScreenGrabber> makeScreenGrabber() {
    if (xcb_connection_t* c = x11::connection()) return std::make_unique<X11ScreenGrabber>(c);
    return std::make_unique<NullScreenGrabber>();
}

}  // namespace platform
