/*
 * Builds a small network from a bridge, veth pairs, tun devices and network namespaces by running
 * the ip tool, and opens TCP sockets inside it. The constructor derives the addresses from the
 * process id, notes in m_computerOf which computer holds which, and creates namespaces to match.
 * Methods that add addresses later check m_ready first and extend the same map, where
 * connectFromInside() looks up its source. Names come from the process id too, so a process can
 * have one such network at a time. The destructor stops the packet thread before it removes links
 * and namespaces.
 */
#include "IsolatedNetwork.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <vector>
#include <cstdlib>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dispatchtest {

namespace {

// Runs `work` with this thread in the network namespace `name` (this side's when empty), so what
// it opens lives there whichever namespace uses it later; -1 when it cannot get there.
template <class Work>
int inNamespace(const QString& name, Work work) {
    if (name.isEmpty()) return work();
    // setns() moves the calling thread alone, so the way back is taken from thread-self and not
    // from the process. It has to be opened before the switch.
    const int here = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(QByteArray("/run/netns/" + name.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
    int result = -1;
    if (here >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
        result = work();
        if (::setns(here, CLONE_NEWNET) != 0) std::abort();  // never go on in the wrong namespace
    }
    if (here >= 0) ::close(here);
    if (there >= 0) ::close(there);
    return result;
}

// TEST-NET-3, for the tunnel's two ends and the addresses behind its far end.
const QString tunnelNet = QStringLiteral("203.0.113.");

}  // namespace

IsolatedNetwork::IsolatedNetwork(int ipv6Hosts, int ipv4Hosts, Computers computers) {
    // Both early returns leave m_prefix empty, which tells the destructor that there is nothing to
    // remove.
    if (::geteuid() != 0) {
        m_error = QStringLiteral("needs root to make a network namespace");
        return;
    }
    m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"});
    if (m_ip.isEmpty()) {
        m_error = QStringLiteral("needs ip (iproute2)");
        return;
    }
    const qint64 pid = QCoreApplication::applicationPid();
    m_prefix = QStringLiteral("ovp%1").arg(pid);
    m_bridge = m_prefix + QStringLiteral("br");
    // A /30 of the benchmarking range and a unique local /64, picked by process so parallel runs
    // keep apart.
    const QString net = QStringLiteral("198.18.%1.%2").arg(pid % 250);
    const int base = int((pid / 250) % 60) * 4;
    m_hostAddress = net.arg(base + 1);
    m_phoneAddress = net.arg(base + 2);
    // Process 12345 is 0x3039, which gives fd6f:7276:0:3039:: here. This side is ::1 and the far
    // hosts count up from ::100.
    const QString net6 = QStringLiteral("fd6f:7276:%1:%2::").arg((pid >> 16) & 0xffff, 0, 16).arg(pid & 0xffff, 0, 16);
    m_hostIPv6 = net6 + QStringLiteral("1");
    m_net6 = net6;
    for (int i = 0; i < ipv6Hosts; ++i) m_farIPv6.append(net6 + QString::number(0x100 + i, 16));
    // addIPv6To() goes on from here, so its addresses never collide with the ones just listed.
    m_nextIPv6 = 0x100 + ipv6Hosts;
    const QString net4 = QStringLiteral("198.19.%1.").arg(pid % 256);
    m_hostIPv4 = net4 + QStringLiteral("1");
    // The cap ends the hosts at .251, which leaves .254 free for the repeater's uplink; .1 is this
    // side.
    for (int i = 0; i < std::min(ipv4Hosts, 250); ++i) m_farIPv4.append(net4 + QString::number(2 + i));
    const auto computerOf = [computers](int host) {
        switch (computers) {
        case Computers::onePerHost: return host;
        case Computers::oneComputer: return 0;
        case Computers::phoneApart:
        case Computers::behindOneRepeater: break;
        }
        // Host 0 is computer 0, the phone's, and any later host is computer 1, the stranger's.
        return std::min(host, 1);
    };
    m_computerOf.insert(m_phoneAddress, 0);
    // Behind a repeater, IPv6 hosts are computers of their own on the link, after the repeater.
    const bool repeater = computers == Computers::behindOneRepeater;
    // With a repeater, 0 and 1 are the computers behind it and 2 is the repeater itself, so IPv6
    // hosts start at computer 3.
    for (int i = 0; i < m_farIPv6.size(); ++i) m_computerOf.insert(m_farIPv6[i], repeater ? 3 + i : computerOf(i));
    for (int i = 0; i < m_farIPv4.size(); ++i) m_computerOf.insert(m_farIPv4[i], computerOf(i));

    // This side's addresses sit on the bridge; without duplicate address detection they work at
    // once, and without spanning tree every port forwards at once.
    m_ready = ip({"link", "add", "name", m_bridge, "type", "bridge", "stp_state", "0"}) &&
              ip({"addr", "add", m_hostAddress + "/30", "dev", m_bridge}) &&
              (m_farIPv4.isEmpty() || ip({"addr", "add", m_hostIPv4 + "/24", "dev", m_bridge})) &&
              (m_farIPv6.isEmpty() || ip({"addr", "add", m_hostIPv6 + "/64", "dev", m_bridge, "nodad"})) &&
              ip({"link", "set", m_bridge, "up"});
    m_ready = m_ready && (!repeater || putBehindRepeater());
    // The hash yields addresses in no particular order, and several may belong to one computer.
    // That works because makeComputer() returns at once for a computer that already exists. The
    // loop ends at the first failure.
    for (auto it = m_computerOf.cbegin(); m_ready && it != m_computerOf.cend(); ++it) {
        // putBehindRepeater() has already given computers 0 and 1 their addresses.
        if (repeater && *it < 3) continue;
        const QString& address = it.key();
        const bool v6 = address.contains(QLatin1Char(':'));
        const QString prefix = v6 ? QStringLiteral("/64") : address == m_phoneAddress ? QStringLiteral("/30")
                                                                                     : QStringLiteral("/24");
        // The empty second argument is a slot for the namespace name, which is known only after
        // makeComputer() has run.
        QStringList add{"-n", "", "addr", "add", address + prefix, "dev", m_prefix + QStringLiteral("b%1").arg(*it)};
        if (v6) add.append(QStringLiteral("nodad"));
        m_ready = makeComputer(*it);
        add[1] = m_namespaces.value(*it);
        m_ready = m_ready && ip(add);
    }
}

// Creates a veth pair whose "a" end stays here as a port of the bridge and whose "b" end moves
// into the namespace. Other methods rebuild these names from the index, so the pattern must stay
// the same everywhere.
bool IsolatedNetwork::makeComputer(int index) {
    while (m_namespaces.size() <= index) m_namespaces.append(QString());
    if (!m_namespaces[index].isEmpty()) return true;
    const QString name = QStringLiteral("orvanta-phone-%1-%2").arg(QCoreApplication::applicationPid()).arg(index);
    const QString outside = m_prefix + QStringLiteral("a%1").arg(index);
    const QString inside = m_prefix + QStringLiteral("b%1").arg(index);
    if (!ip({"netns", "add", name})) return false;
    // Recorded before the link is made, so the destructor removes the namespace even if a later
    // step fails.
    m_namespaces[index] = name;
    return ip({"link", "add", outside, "type", "veth", "peer", "name", inside}) &&
           ip({"link", "set", inside, "netns", name}) && ip({"link", "set", outside, "master", m_bridge}) &&
           ip({"link", "set", outside, "up"}) && ip({"-n", name, "link", "set", inside, "up"});
}

// Unlike makeComputer(), this does not look for an existing namespace: the index must be new,
// since ip refuses to add a name that is in use.
bool IsolatedNetwork::makeBareComputer(int index) {
    while (m_namespaces.size() <= index) m_namespaces.append(QString());
    const QString name = QStringLiteral("orvanta-phone-%1-%2").arg(QCoreApplication::applicationPid()).arg(index);
    if (!ip({"netns", "add", name})) return false;
    m_namespaces[index] = name;
    return ip({"-n", name, "link", "set", "lo", "up"});
}

// The repeater is the only one on the link: the phone's computer (0) and the stranger's (1) hang
// off it, each by a veth of its own, with their addresses routed to them one by one. Proxy ARP
// makes the repeater answer for each of those addresses on the link, and for this side's on
// theirs, so every packet either way goes through it and carries its link-layer address here.
bool IsolatedNetwork::putBehindRepeater() {
    // Without IPv4 hosts the constructor puts no /24 address on the bridge, so there would be
    // nothing for the repeater's uplink to talk to.
    if (m_farIPv4.isEmpty()) {
        m_error = QStringLiteral("a repeater with proxy ARP carries IPv4 hosts only here");
        return false;
    }
    const int repeater = 2;
    if (!makeBareComputer(0) || !makeBareComputer(1) || !makeComputer(repeater)) return false;
    const QString& inRepeater = m_namespaces[repeater];
    const QString uplink = m_prefix + QStringLiteral("b%1").arg(repeater);
    QStringList repeaterCommands{"link set lo up",
                                 "addr add " + m_hostIPv4.chopped(1) + QStringLiteral("254/24 dev ") + uplink,
                                 "route add " + m_hostAddress + "/32 dev " + uplink};
    for (int computer = 0; computer < 2; ++computer) {
        const QString down = m_prefix + QStringLiteral("r%1").arg(computer);
        // The inner end takes the same "b" name that makeComputer() would give it, so setLinks()
        // and addIPv6To() find it here too.
        const QString inside = m_prefix + QStringLiteral("b%1").arg(computer);
        if (!ip({"link", "add", down, "type", "veth", "peer", "name", inside}) ||
            !ip({"link", "set", down, "netns", inRepeater}) ||
            !ip({"link", "set", inside, "netns", m_namespaces[computer]})) {
            return false;
        }
        repeaterCommands.append("link set " + down + " up");
        // A default route with a device but no gateway makes the computer send ARP requests for
        // any destination, and proxy ARP lets the repeater answer them. The link must be up before
        // the route can be added.
        QStringList computerCommands{"link set " + inside + " up", "route add default dev " + inside};
        // Each IPv4 address appears twice: as a /32 on the computer, and as a /32 route in the
        // repeater that points down that computer's veth.
        for (auto it = m_computerOf.cbegin(); it != m_computerOf.cend(); ++it) {
            if (*it != computer) continue;
            computerCommands.append("addr add " + it.key() + "/32 dev " + inside);
            repeaterCommands.append("route add " + it.key() + "/32 dev " + down);
        }
        if (!ipBatch(computerCommands, m_namespaces[computer])) return false;
    }
    // Runs after the loop because its commands name both downlinks, which must be in the
    // repeater's namespace by then.
    if (!ipBatch(repeaterCommands, inRepeater)) return false;
    // Forwarding and proxy ARP on; answers for others at once (the kernel delays them by default)
    // and no reverse-path check, which a repeater of this shape would fail.
    QStringList settings{"net.ipv4.ip_forward=1", "net.ipv4.conf.all.proxy_arp=1", "net.ipv4.conf.all.rp_filter=0",
                         "net.ipv4.conf.default.rp_filter=0"};
    // The kernel applies the larger of the "all" value and the link's own for rp_filter, so
    // clearing "all" is not enough for links that already exist.
    for (const QString& link : {uplink, m_prefix + "r0", m_prefix + "r1"}) {
        settings.append("net.ipv4.conf." + link + ".rp_filter=0");
        settings.append("net.ipv4.neigh." + link + ".proxy_delay=0");
    }
    QString failed;
    // Network settings under /proc/sys belong to the namespace of the thread that opens them, so
    // the files must be opened from inside the repeater.
    const int written = inNamespace(inRepeater, [&] {
        for (const QString& setting : std::as_const(settings)) {
            const QStringList parts = setting.split(QLatin1Char('='));
            // Turns net.ipv4.ip_forward into /proc/sys/net/ipv4/ip_forward. This relies on link
            // names without dots.
            const QByteArray path = "/proc/sys/" + parts[0].toLatin1().replace('.', '/');
            const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, parts[1].toLatin1().constData(), size_t(parts[1].size())) ==
                                             ssize_t(parts[1].size());
            if (fd >= 0) ::close(fd);
            if (!done) {
                failed = setting + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
                return -1;
            }
        }
        return 0;
    });
    if (written != 0 && m_error.isEmpty()) m_error = QStringLiteral("the repeater's forwarding: ") + failed;
    return written == 0;
}

// The device is created in the namespace where the descriptor was opened, but the descriptor can
// be read and written from any other. That lets one thread here serve both ends of the tunnel.
int IsolatedNetwork::openTun(const QString& name, const QString& inside) {
    const int fd = inNamespace(inside, [&] {
        const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tun < 0) return -1;
        ifreq request{};
        // IFF_NO_PI drops the extra header in front of each packet, so a read yields the bare IP
        // packet.
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // The request starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
        // terminated.
        std::strncpy(request.ifr_name, name.toLatin1().constData(), IFNAMSIZ - 1);
        if (::ioctl(tun, TUNSETIFF, &request) != 0) {
            ::close(tun);
            return -1;
        }
        return tun;
    });
    if (fd < 0 && m_error.isEmpty()) m_error = QStringLiteral("tun: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

QStringList IsolatedNetwork::tunnelHosts(int count) {
    // The hosts are numbered from .10, so 200 of them end at .209, inside the /24. A set m_tunHere
    // means the tunnel was already attempted; it is made once per object.
    if (!m_ready || count <= 0 || count > 200 || m_tunHere >= 0) return {};
    const int computer = int(m_namespaces.size());
    if (!makeBareComputer(computer)) return {};
    const QString& inside = m_namespaces[computer];
    const QString here = m_prefix + QStringLiteral("t");
    const QString there = m_prefix + QStringLiteral("u");
    m_tunHere = openTun(here, {});
    m_tunThere = openTun(there, inside);
    // Whatever was opened before a failure stays in the members, and the destructor closes it.
    if (m_tunHere < 0 || m_tunThere < 0 || ::pipe2(m_stopCarrying, O_CLOEXEC) != 0) return {};
    m_tunnelHere = tunnelNet + QStringLiteral("1");
    const QString farEnd = tunnelNet + QStringLiteral("2");
    QStringList hosts;
    // The far end sends everything into its tun device. The hosts sit on its loopback as /32s, and
    // the /24 route added on this side leads replies back into the tunnel.
    QStringList commands{"link set " + there + " up", "addr add " + farEnd + " peer " + m_tunnelHere + " dev " + there,
                         "route add default dev " + there};
    for (int i = 0; i < count; ++i) {
        hosts.append(tunnelNet + QString::number(10 + i));
        commands.append("addr add " + hosts.last() + "/32 dev lo");
    }
    if (!ip({"addr", "add", m_tunnelHere, "peer", farEnd, "dev", here}) || !ip({"link", "set", here, "up"}) ||
        !ip({"route", "add", tunnelNet + QStringLiteral("0/24"), "dev", here}) || !ipBatch(commands, inside)) {
        return {};
    }
    // Each packet one end's device sends is what the other end's receives.
    m_carrier = std::thread([ends = std::array{m_tunHere, m_tunThere}, stop = m_stopCarrying[0]] {
        // One read returns one packet, and an IP packet without jumbo options is at most 65535
        // bytes, so none is cut short.
        std::vector<char> packet(65536);
        for (;;) {
            pollfd ready[3] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(ready, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the packets, so a busy tunnel cannot hold up the destructor's join.
            if (ready[2].revents) return;
            for (int end = 0; end < 2; ++end) {
                if (!(ready[end].revents & POLLIN)) continue;
                const ssize_t got = ::read(ends[end], packet.data(), packet.size());
                if (got > 0) (void)!::write(ends[1 - end], packet.data(), size_t(got));
            }
        }
    });
    // Entered only once packets are being carried. m_overTunnel makes connectFromInside() dial the
    // tunnel address instead of the one in the shared /24.
    for (const QString& host : std::as_const(hosts)) {
        m_computerOf.insert(host, computer);
        m_overTunnel.insert(host);
    }
    return hosts;
}

IsolatedNetwork::~IsolatedNetwork() {
    // The thread polls these descriptors, so it has to be woken through the pipe and joined before
    // they are closed. Otherwise it could go on using numbers that have since been given to other
    // files.
    if (m_carrier.joinable()) {
        (void)!::write(m_stopCarrying[1], "x", 1);
        m_carrier.join();
    }
    // The tun devices are not persistent, so closing their descriptors removes them.
    for (const int fd : {m_tunHere, m_tunThere, m_stopCarrying[0], m_stopCarrying[1]}) {
        if (fd >= 0) ::close(fd);
    }
    if (m_prefix.isEmpty()) return;
    // Results are ignored because some computers have no "a" link and setup may have stopped
    // halfway. Deleting the outer end of a veth takes its peer along, even while an open socket
    // still keeps the namespace alive.
    for (int i = 0; i < m_namespaces.size(); ++i) {
        if (m_namespaces[i].isEmpty()) continue;
        (void)ip({"link", "del", m_prefix + QStringLiteral("a%1").arg(i)});
        (void)ip({"netns", "del", m_namespaces[i]});
    }
    (void)ip({"link", "del", m_bridge});
}

int IsolatedNetwork::connectFromInside(quint16 port, const QString& from, int patienceMs) const {
    const bool v6 = from.contains(QLatin1Char(':'));
    // An unknown address maps to -1, for which value() returns an empty name, and the call ends
    // with -1 before a socket is made.
    const QString name = m_namespaces.value(m_computerOf.value(from.isEmpty() ? m_phoneAddress : from, -1));
    // Only the creation of the socket needs the switch; bind and connect then act in the namespace
    // the socket belongs to.
    const int fd = name.isEmpty() ? -1 : inNamespace(name, [v6] {
        return ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    });
    if (fd < 0) return -1;
    if (patienceMs > 0) {
        // 1500 ms becomes 1 s and 500000 µs. On Linux the send timeout bounds a blocking connect
        // as well, so it is set before connecting.
        const timeval patience{patienceMs / 1000, (patienceMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }
    int connected = -1;
    if (v6) {
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, from.toLatin1().constData(), &source.sin6_addr);
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        ::inet_pton(AF_INET6, m_hostIPv6.toLatin1().constData(), &to.sin6_addr);
        // Binding fixes the source address, which matters when one computer holds several. The
        // port stays zero, so the kernel picks a free one.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0)
            connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        // Dials this side's address on the network that the source belongs to: the /30, the tunnel
        // or the shared /24.
        const QString& host = from.isEmpty()                ? m_hostAddress
                              : m_overTunnel.contains(from) ? m_tunnelHere
                                                            : m_hostIPv4;
        ::inet_pton(AF_INET, host.toLatin1().constData(), &to.sin_addr);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.toLatin1().constData(), &source.sin_addr);
        if (from.isEmpty() || ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0)
            connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    if (connected != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

bool IsolatedNetwork::cut() {
    return setLinks("down");
}

bool IsolatedNetwork::mend() {
    return setLinks("up");
}

bool IsolatedNetwork::setLinks(const char* state) {
    bool done = true;
    for (int i = 0; i < m_namespaces.size(); ++i) {
        if (m_namespaces[i].isEmpty()) continue;
        // ip() stands before `done` so that a failure on one link does not skip the remaining
        // ones.
        done = ip({"-n", m_namespaces[i], "link", "set", m_prefix + QStringLiteral("b%1").arg(i), state}) && done;
    }
    return done;
}

QString IsolatedNetwork::addIPv6To(const QString& sameComputerAs) {
    const int computer = m_computerOf.value(sameComputerAs, -1);
    if (!m_ready || computer < 0) return {};
    // The number is used up even if adding the address fails. After three initial hosts, ::100 to
    // ::102, the first address made here is ::103.
    const QString address = m_net6 + QString::number(m_nextIPv6++, 16);
    if (m_hostIPv6.isEmpty() || !ip({"-n", m_namespaces.value(computer), "addr", "add", address + "/64", "dev",
                                     m_prefix + QStringLiteral("b%1").arg(computer), "nodad"})) {
        return {};
    }
    m_computerOf.insert(address, computer);
    return address;
}

QStringList IsolatedNetwork::routeNetworks(int count) {
    // The bridge has an address of the shared /64 only if there are far IPv6 hosts, and
    // connections from the routed networks go to that address.
    if (!m_ready || m_farIPv6.isEmpty() || count <= 0) return {};
    const int router = int(m_namespaces.size());
    if (!makeComputer(router)) return {};
    const QString name = m_namespaces[router];
    const QString link = m_prefix + QStringLiteral("b%1").arg(router);
    // Its own networks: a /48 picked by process, one /64 of it after another.
    const qint64 pid = QCoreApplication::applicationPid();
    // Left open after the third group so it can be completed in two ways: process 12345 gives
    // fd72:0:3039:1::1 as the first address and fd72:0:3039::/48 as the route.
    const QString net48 = QStringLiteral("fd72:%1:%2:").arg((pid >> 16) & 0xffff, 0, 16).arg(pid & 0xffff, 0, 16);
    const QString gateway = QStringLiteral("fe80::72:1");
    QStringList commands{"link set lo up", "addr add " + gateway + "/64 dev " + link + " nodad",
                         // An address of the shared /64, so the link is on-link for it too.
                         "addr add " + m_net6 + "ff72/64 dev " + link + " nodad"};
    QStringList routed;
    for (int i = 0; i < count; ++i) {
        routed.append(net48 + QString::number(i + 1, 16) + QStringLiteral("::1"));
        commands.append("addr add " + routed.last() + "/128 dev lo");
    }
    // The route comes last, once the router holds the gateway address. A link-local gateway means
    // something only together with its link, hence the explicit device.
    if (!ipBatch(commands, name) ||
        !ip({"-6", "route", "add", net48 + QStringLiteral(":/48"), "via", gateway, "dev", m_bridge})) {
        return {};
    }
    for (const QString& address : std::as_const(routed)) m_computerOf.insert(address, router);
    return routed;
}

bool IsolatedNetwork::fillNeighbourTable(int entries) {
    if (!m_ready) return false;
    QStringList commands;
    for (int i = 0; i < entries; ++i) {
        const QString mac = QStringLiteral("02:6e:%1:%2:%3:%4")
                                .arg((i >> 24) & 0xff, 2, 16, QLatin1Char('0'))
                                .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                                .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                                .arg(i & 0xff, 2, 16, QLatin1Char('0'));
        const QString tail = " lladdr " + mac + " dev " + m_bridge + " nud permanent";
        // Starting at fe00 in the second-last group keeps these apart from the far hosts, which
        // count up from ::100.
        commands.append(QStringLiteral("neigh add %1%2:%3%4")
                            .arg(m_net6, QString::number(0xfe00 + (i >> 16), 16), QString::number(i & 0xffff, 16), tail));
        commands.append(QStringLiteral("neigh add 100.%1.%2.%3%4")
                            .arg(64 + (i >> 16))
                            .arg((i >> 8) & 0xff)
                            .arg(i & 0xff)
                            .arg(tail));
    }
    // Two commands per entry go through a single ip process, which avoids starting one for each.
    return ipBatch(commands);
}

// ip reads the commands from standard input and stops at the first that fails, so earlier ones
// stay in effect after a false result. The order within a list therefore matters.
bool IsolatedNetwork::ipBatch(const QStringList& commands, const QString& inside) {
    QProcess process;
    QStringList arguments{"-batch", "-"};
    if (!inside.isEmpty()) arguments = QStringList{"-n", inside} + arguments;
    process.start(m_ip, arguments);
    process.write(commands.join(QLatin1Char('\n')).toLatin1() + '\n');
    // The end of input is what lets ip finish; without it the wait would run into its timeout.
    process.closeWriteChannel();
    const bool ok = process.waitForFinished(120'000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok && m_error.isEmpty()) {
        m_error = QStringLiteral("ip -batch: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return ok;
}

// Waits for ip to exit, so a later command can rely on what this one made. A program that cannot
// start, runs over the time limit, crashes or exits with a non-zero code counts as a failure.
bool IsolatedNetwork::ip(const QStringList& arguments) {
    QProcess process;
    process.start(m_ip, arguments);
    const bool ok = process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    // Only the first error is kept, as later ones tend to follow from it.
    if (!ok && m_error.isEmpty()) {
        m_error = QStringLiteral("ip %1: %2").arg(arguments.join(' '),
                                                  QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return ok;
}

}  // namespace dispatchtest
