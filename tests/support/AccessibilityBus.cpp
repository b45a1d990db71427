#include "AccessibilityBus.h"

#include "Wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDebug>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <utility>
#include <vector>

namespace testsupport::atspi {

namespace {

// The states of AT-SPI's StateType this reader needs.
constexpr int stateActive = 1;
constexpr int stateFocused = 12;

const QString registryName = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

struct Node {
    QString service;
    QString path;
};

// One blocking reader, on a thread of its own: the answers come from this process's main
// thread, which must keep running its event loop.
class Reader {
public:
    explicit Reader(QDBusConnection bus) : m_bus(std::move(bus)) {}

    std::optional<Focused> read() {
        const std::optional<Node> app = ownApplication();
        if (!app) return std::nullopt;
        for (const Node& window : children(*app)) {
            if (!m_error.isEmpty()) break;
            if (std::optional<Focused> found = focusedBelow(window)) {
                found->windowName = name(window);
                found->windowActive = hasState(states(window), stateActive);
                return found;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] const QString& error() const { return m_error; }

private:
    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, 20000);
        if (reply.type() != QDBusMessage::ReplyMessage && m_error.isEmpty()) {
            m_error = QStringLiteral("%1 of %2 %3: %4").arg(method, node.service, node.path, reply.errorMessage());
        }
        return reply;
    }

    std::vector<Node> children(const Node& node) {
        std::vector<Node> found;
        const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty()) return found;
        const auto list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            Node child;
            QDBusObjectPath path;
            list.beginStructure();
            list >> child.service >> path;
            list.endStructure();
            child.path = path.path();
            found.push_back(child);
        }
        list.endArray();
        return found;
    }

    std::vector<quint32> states(const Node& node) {
        std::vector<quint32> words;
        const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetState"));
        if (reply.arguments().isEmpty()) return words;
        const auto list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint32 word = 0;
            list >> word;
            words.push_back(word);
        }
        list.endArray();
        return words;
    }

    static bool hasState(const std::vector<quint32>& words, int state) {
        const size_t word = size_t(state / 32);
        return word < words.size() && (words[word] >> (state % 32)) & 1u;
    }

    QString name(const Node& node) {
        const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {accessibleInterface, QStringLiteral("Name")});
        return reply.arguments().isEmpty() ? QString()
                                           : reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    QRect extents(const Node& node) {
        // 0: in screen coordinates.
        const QDBusMessage reply =
            call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {quint32(0)});
        if (reply.arguments().isEmpty()) return {};
        const auto box = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        return {x, y, width, height};
    }

    // This process among the registry's applications, by the process id behind its bus name.
    std::optional<Node> ownApplication() {
        for (const Node& app : children({registryName, rootPath})) {
            const QDBusMessage reply =
                call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                     {app.service});
            if (!reply.arguments().isEmpty() && reply.arguments().first().toUInt() == quint32(::getpid()))
                return app;
        }
        if (m_error.isEmpty()) {
            QStringList listed;
            for (const Node& app : children({registryName, rootPath})) listed << app.service + u' ' + app.path;
            m_error = QStringLiteral("the registry does not list this process (it lists %1)").arg(listed.join(u','));
        }
        return std::nullopt;
    }

    std::optional<Focused> focusedBelow(const Node& node) {
        if (hasState(states(node), stateFocused)) {
            Focused found;
            found.name = name(node);
            found.role = call(node, accessibleInterface, QStringLiteral("GetRoleName")).arguments().value(0).toString();
            found.extents = extents(node);
            return found;
        }
        for (const Node& child : children(node)) {
            if (!m_error.isEmpty()) return std::nullopt;
            if (std::optional<Focused> found = focusedBelow(child)) return found;
        }
        return std::nullopt;
    }

    QDBusConnection m_bus;
    QString m_error;
};

// The accessibility bus, found as a screen reader finds it: its address from the bus launcher
// on the session bus.
QDBusConnection bus() {
    static const QString connectionName = QStringLiteral("orvanta-test-atspi-reader");
    QDBusConnection connection(connectionName);
    if (connection.isConnected()) return connection;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 20000);
    const QString address = reply.arguments().value(0).toString();
    if (address.isEmpty()) return connection;
    return QDBusConnection::connectToBus(address, connectionName);
}

}  // namespace

bool available() {
    return QDBusConnection::sessionBus().isConnected() && bus().isConnected();
}

std::optional<Focused> focused() {
    Reader reader(bus());
    std::future<std::optional<Focused>> reading = std::async(std::launch::async, [&reader] { return reader.read(); });
    const bool done =
        waitUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120000);
    if (!done) {
        ADD_FAILURE() << "the accessibility bus did not answer";
        // The reader still runs: it ends with its calls' time-outs, answered or not.
        while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            detail::runEventsOnce();
        return std::nullopt;
    }
    std::optional<Focused> result = reading.get();
    if (!reader.error().isEmpty()) ADD_FAILURE() << "accessibility bus: " << reader.error().toStdString();
    return result;
}

std::string describe(const std::optional<Focused>& focused) {
    if (!focused) return "nothing focused";
    QString text;
    QDebug(&text).nospace() << focused->role << " \"" << focused->name << "\" at " << focused->extents << " in \""
                            << focused->windowName << "\"" << (focused->windowActive ? " (active)" : " (inactive)");
    return text.toStdString();
}

}  // namespace testsupport::atspi
