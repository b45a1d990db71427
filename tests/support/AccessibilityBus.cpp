/*
 * Reads this process's own widgets back over the accessibility bus. Each public reading goes
 * through readOffThread, which runs a Reader with blocking D-Bus calls on a second thread while
 * the calling thread keeps its event loop going to answer them. The Reader finds this process in
 * the registry by process id and walks down from there, either looking for the focused state or
 * following object paths that pathsTo worked out from the widget beforehand. The first bus error
 * is kept in the Reader, cuts its walks short and becomes a test failure once the reading is over.
 */
#include "AccessibilityBus.h"

#include "Wait.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDebug>
#include <QWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <utility>
#include <vector>

namespace testsupport::atspi {

namespace {

// The states of AT-SPI's StateType this reader needs.
constexpr int stateActive = 1;
constexpr int stateBusy = 3;
constexpr int stateChecked = 4;
constexpr int stateFocused = 12;
constexpr int stateShowing = 25;

const QString registryName = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// An object on the bus takes both parts to address: paths are only unique within one service, and
// the root path is the same for different applications.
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
        // The first window that holds a focused node wins, active or not; whether it is active is
        // only reported.
        for (const Node& window : children(*app)) {
            if (!m_error.isEmpty()) break;
            if (std::optional<Focused> found = focusedBelow(window)) {
                found->windowName = name(window);
                found->windowActive = hasState(states(window), stateActive);
                return found;
            }
        }
        // Reached both when nothing is focused and after a bus error; m_error tells the two apart.
        return std::nullopt;
    }

    // The focused node and each one below it that says it is focused too, down to the last.
    std::vector<Focused> readChain() {
        std::vector<Focused> chain;
        const std::optional<Node> app = ownApplication();
        if (!app) return chain;
        for (const Node& window : children(*app)) {
            if (!m_error.isEmpty()) break;
            std::optional<Node> node = focusedNodeBelow(window);
            if (!node) continue;
            const QString windowName = name(window);
            const bool windowActive = hasState(states(window), stateActive);
            // Each node is described before its children are looked at, so a focused list with a
            // focused item gives two entries, list first. Only direct children are tried: a
            // focused node under an unfocused child does not continue the chain.
            while (node && m_error.isEmpty()) {
                Focused found = describeFocused(*node);
                found.windowName = windowName;
                found.windowActive = windowActive;
                chain.push_back(found);
                // Stays empty when no child is focused, which ends the loop.
                std::optional<Node> next;
                for (const Node& child : children(*node)) {
                    if (hasState(states(child), stateFocused)) {
                        next = child;
                        break;
                    }
                }
                node = next;
            }
            // Only the first window with a focused node is followed.
            break;
        }
        return chain;
    }

    // The node at the end of `paths`, followed down from the application: each is a child of
    // the one before.
    std::optional<Node> find(const QStringList& paths) {
        // `paths` runs from the outermost node inwards, as pathsTo builds it. An empty list
        // answers the application itself.
        const std::optional<Node> app = ownApplication();
        if (!app) return std::nullopt;
        std::optional<Node> node = app;
        for (const QString& path : paths) {
            const std::vector<Node> below = children(*node);
            const auto next = std::find_if(below.begin(), below.end(),
                                           [&](const Node& child) { return child.path == path; });
            if (next == below.end()) {
                // A failed GetChildren can also leave the list without the child, so an error
                // already kept stands: it is the cause, and this message would hide it.
                if (m_error.isEmpty()) m_error = QStringLiteral("%1 does not hold %2").arg(node->path, path);
                return std::nullopt;
            }
            node = *next;
        }
        return node;
    }

    std::optional<Control> readAt(const QStringList& paths) {
        const std::optional<Node> node = find(paths);
        if (!node) return std::nullopt;
        Control control;
        control.name = name(*node);
        // value(0) gives an invalid variant for a reply without arguments, which turns into an
        // empty string instead of reading past the end.
        control.role =
            call(*node, accessibleInterface, QStringLiteral("GetRoleName")).arguments().value(0).toString();
        const std::vector<quint32> words = states(*node);
        control.busy = hasState(words, stateBusy);
        control.checked = hasState(words, stateChecked);
        const QStringList interfaces = call(*node, accessibleInterface, QStringLiteral("GetInterfaces"))
                                           .arguments()
                                           .value(0)
                                           .toStringList();
        // Asked first because GetText on an object without this interface would come back as an
        // error and fail the test. Without it `text` stays unset, which differs from a text that
        // is empty.
        if (interfaces.contains(QStringLiteral("org.a11y.atspi.Text"))) {
            // From offset 0 to -1, which stands for the end of the text.
            control.text =
                call(*node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1})
                    .arguments()
                    .value(0)
                    .toString();
        }
        return control;
    }

    // The names of the showing nodes below the one at the end of `paths`, depth first in the
    // order the bus lists children.
    std::optional<QStringList> namesBelow(const QStringList& paths) {
        const std::optional<Node> node = find(paths);
        if (!node) return std::nullopt;
        QStringList names;
        // Starts with the children, so the node's own name is not in the list.
        collectNames(*node, names);
        return names;
    }

    [[nodiscard]] const QString& error() const { return m_error; }

private:
    // Blocks for up to 20 seconds. The reply is returned even when it is an error, so a caller has
    // to look at its arguments or at m_error before it relies on the result.
    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, 20000);
        // Only the first error is kept, since later ones may just follow from it.
        if (reply.type() != QDBusMessage::ReplyMessage && m_error.isEmpty()) {
            m_error = QStringLiteral("%1 of %2 %3: %4").arg(method, node.service, node.path, reply.errorMessage());
        }
        return reply;
    }

    std::vector<Node> children(const Node& node) {
        std::vector<Node> found;
        const QDBusMessage reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty()) return found;
        // Must be const: QDBusArgument overloads beginArray, beginStructure and their ends, and
        // the const ones read while the others write. The reply is an array of (service, path)
        // structures, taken apart in that order.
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

    // The states come as one bit set spread over 32-bit words. Without an answer the result is
    // empty, and hasState then says no to every state.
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

    // A state's number is its bit position over all the words: 25 is bit 25 of word 0, and 40
    // would be bit 8 of word 1. A state past the last word counts as not set.
    static bool hasState(const std::vector<quint32>& words, int state) {
        const size_t word = size_t(state / 32);
        return word < words.size() && (words[word] >> (state % 32)) & 1u;
    }

    QString property(const Node& node, const QString& which) {
        const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {accessibleInterface, which});
        // Get wraps its value in a D-Bus variant, so there are two layers to take off: the
        // argument's own QVariant and the QDBusVariant inside it.
        return reply.arguments().isEmpty() ? QString()
                                           : reply.arguments().first().value<QDBusVariant>().variant().toString();
    }
    QString name(const Node& node) { return property(node, QStringLiteral("Name")); }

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
        // The children of the registry's root are the running applications. The bus daemon itself
        // is asked which process owns each service name, so the match does not rest on an
        // application's name.
        for (const Node& app : children({registryName, rootPath})) {
            const QDBusMessage reply =
                call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                     {app.service});
            if (!reply.arguments().isEmpty() && reply.arguments().first().toUInt() == quint32(::getpid()))
                return app;
        }
        // Lists the applications a second time, just for the message, and only when no bus error
        // already explains the miss.
        if (m_error.isEmpty()) {
            QStringList listed;
            for (const Node& app : children({registryName, rootPath})) listed << app.service + u' ' + app.path;
            m_error = QStringLiteral("the registry does not list this process (it lists %1)").arg(listed.join(u','));
        }
        return std::nullopt;
    }

    void collectNames(const Node& node, QStringList& names) {
        for (const Node& child : children(node)) {
            // A node that is not showing is skipped with everything below it. One that shows but
            // has no name adds nothing, yet its children are still visited.
            if (!m_error.isEmpty() || !hasState(states(child), stateShowing)) continue;
            const QString text = name(child);
            if (!text.isEmpty()) names << text;
            collectNames(child, names);
        }
    }

    std::optional<Focused> focusedBelow(const Node& node) {
        const std::optional<Node> found = focusedNodeBelow(node);
        if (!found) return std::nullopt;
        return describeFocused(*found);
    }

    // Tests the node itself before its children, so a window that has the focus is found too, and
    // of nested focused nodes the outermost is answered.
    std::optional<Node> focusedNodeBelow(const Node& node) {
        if (hasState(states(node), stateFocused)) return node;
        for (const Node& child : children(node)) {
            // After an error the states can no longer be relied on: a missing answer reads as not
            // focused.
            if (!m_error.isEmpty()) return std::nullopt;
            if (std::optional<Node> found = focusedNodeBelow(child)) return found;
        }
        return std::nullopt;
    }

    // Leaves windowName and windowActive unset; read() and readChain() fill them in, as they know
    // the window.
    Focused describeFocused(const Node& node) {
        Focused found;
        found.name = name(node);
        found.role = call(node, accessibleInterface, QStringLiteral("GetRoleName")).arguments().value(0).toString();
        found.extents = extents(node);
        return found;
    }

    QDBusConnection m_bus;
    // Written on the reader's thread and read by readOffThread only once the future is ready, so
    // it needs no lock.
    QString m_error;
};

// The accessibility bus, found as a screen reader finds it: its address from the bus launcher
// on the session bus.
QDBusConnection bus() {
    static const QString connectionName = QStringLiteral("orvanta-test-atspi-reader");
    // Looks up a connection already made under this name, so the launcher is asked only until a
    // connection stands. With none, this object is simply not connected.
    QDBusConnection connection(connectionName);
    if (connection.isConnected()) return connection;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 20000);
    const QString address = reply.arguments().value(0).toString();
    // Hands back the unconnected object, which available() reports as false.
    if (address.isEmpty()) return connection;
    return QDBusConnection::connectToBus(address, connectionName);
}

}  // namespace

bool available() {
    // The session bus is checked first because bus() has to ask it for the address.
    return QDBusConnection::sessionBus().isConnected() && bus().isConnected();
}

namespace {

// Runs `reading` on a reader of its own thread while this thread answers the bus.
template <typename Result>
std::optional<Result> readOffThread(const std::function<std::optional<Result>(Reader&)>& reading) {
    // Lives on this stack and is used by the other thread through a reference, as `reading` is, so
    // this function must not return before that thread has ended.
    Reader reader(bus());
    std::future<std::optional<Result>> answer =
        std::async(std::launch::async, [&] { return reading(reader); });
    // Polls with a zero wait so that waitUntil can run events between looks. Blocking on the
    // future here would stop the very thread that has to answer the bus.
    const bool done = waitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120000);
    // The future of std::async waits in its destructor for the task to end. Returning at once
    // would therefore block here with no events running, so the loop below waits while still
    // handling them.
    if (!done) {
        ADD_FAILURE() << "the accessibility bus did not answer";
        // The reader still runs: it ends with its calls' time-outs, answered or not.
        while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            detail::runEventsOnce();
        return std::nullopt;
    }
    std::optional<Result> result = answer.get();
    // The failure is added but the result is still returned, so a caller can get a partial
    // reading, such as a control with empty fields.
    if (!reader.error().isEmpty()) ADD_FAILURE() << "accessibility bus: " << reader.error().toStdString();
    return result;
}

}  // namespace

std::optional<Focused> focused() {
    return readOffThread<Focused>([](Reader& reader) { return reader.read(); });
}

std::vector<Focused> focusedChain() {
    // A chain with no entries is still a result; only a reading that ran out of time has none, and
    // that becomes an empty chain as well.
    return readOffThread<std::vector<Focused>>([](Reader& reader) { return std::optional(reader.readChain()); })
        .value_or(std::vector<Focused>());
}

namespace {

// The bridge's paths of the widget's interface and the ones above it, up to the application:
// their ids under the bridge's prefix.
std::optional<QStringList> pathsTo(QWidget* widget) {
    QAccessibleInterface* face = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    if (!face) {
        ADD_FAILURE() << "no accessible interface";
        return std::nullopt;
    }
    QStringList paths;
    // Climbs from the widget to its window and prepends each step, so a button in a panel gives
    // window, panel, button. The application is left out because find() starts from it.
    for (QAccessibleInterface* step = face; step && step->role() != QAccessible::Application;
         step = step->parent())
        paths.prepend(QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(step)));
    return paths;
}

}  // namespace

std::optional<Control> read(QWidget* widget) {
    // Worked out before the reader starts, since widgets and their accessible interfaces belong to
    // this thread. The reader then needs nothing but the strings.
    const std::optional<QStringList> paths = pathsTo(widget);
    if (!paths) return std::nullopt;
    return readOffThread<Control>([&paths](Reader& reader) { return reader.readAt(*paths); });
}

std::optional<QStringList> readNames(QWidget* widget) {
    const std::optional<QStringList> paths = pathsTo(widget);
    if (!paths) return std::nullopt;
    // Capturing `paths` by reference holds because readOffThread does not return while the
    // reader's thread runs.
    return readOffThread<QStringList>([&paths](Reader& reader) { return reader.namesBelow(*paths); });
}

std::string describe(const std::optional<Focused>& focused) {
    if (!focused) return "nothing focused";
    QString text;
    QDebug(&text).nospace() << focused->role << " \"" << focused->name << "\" at " << focused->extents << " in \""
                            << focused->windowName << "\"" << (focused->windowActive ? " (active)" : " (inactive)");
    return text.toStdString();
}

std::string describe(const std::optional<Control>& control) {
    if (!control) return "not on the bus";
    QString text;
    // The QDebug object ends with its statement, so `text` holds all it wrote before the next
    // lines append to it.
    QDebug(&text).nospace() << control->role << " \"" << control->name << "\"";
    if (control->text) QDebug(&text).nospace() << " text \"" << *control->text << "\"";
    // Other roles leave the checked state out, as "not checked" would mean nothing for a push
    // button.
    if (control->checkable())
        text += control->checked ? QStringLiteral(" checked") : QStringLiteral(" not checked");
    if (control->busy) text += QStringLiteral(" busy");
    return text.toStdString();
}

}  // namespace testsupport::atspi
