#include "IsolatedNetwork.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dispatchtest {

IsolatedNetwork::IsolatedNetwork(int ipv6Hosts, int ipv4Hosts, Computers computers) {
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
    const QString net6 = QStringLiteral("fd6f:7276:%1:%2::").arg((pid >> 16) & 0xffff, 0, 16).arg(pid & 0xffff, 0, 16);
    m_hostIPv6 = net6 + QStringLiteral("1");
    for (int i = 0; i < ipv6Hosts; ++i) m_farIPv6.append(net6 + QString::number(0x100 + i, 16));
    const QString net4 = QStringLiteral("198.19.%1.").arg(pid % 256);
    m_hostIPv4 = net4 + QStringLiteral("1");
    for (int i = 0; i < std::min(ipv4Hosts, 250); ++i) m_farIPv4.append(net4 + QString::number(2 + i));
    const auto computerOf = [computers](int host) {
        return computers == Computers::onePerHost ? host : std::min(host, 1);
    };
    m_computerOf.insert(m_phoneAddress, 0);
    for (int i = 0; i < m_farIPv6.size(); ++i) m_computerOf.insert(m_farIPv6[i], computerOf(i));
    for (int i = 0; i < m_farIPv4.size(); ++i) m_computerOf.insert(m_farIPv4[i], computerOf(i));

    // This side's addresses sit on the bridge; without duplicate address detection they work at
    // once, and without spanning tree every port forwards at once.
    m_ready = ip({"link", "add", "name", m_bridge, "type", "bridge", "stp_state", "0"}) &&
              ip({"addr", "add", m_hostAddress + "/30", "dev", m_bridge}) &&
              (m_farIPv4.isEmpty() || ip({"addr", "add", m_hostIPv4 + "/24", "dev", m_bridge})) &&
              (m_farIPv6.isEmpty() || ip({"addr", "add", m_hostIPv6 + "/64", "dev", m_bridge, "nodad"})) &&
              ip({"link", "set", m_bridge, "up"});
    for (auto it = m_computerOf.cbegin(); m_ready && it != m_computerOf.cend(); ++it) {
        const QString& address = it.key();
        const bool v6 = address.contains(QLatin1Char(':'));
        const QString prefix = v6 ? QStringLiteral("/64") : address == m_phoneAddress ? QStringLiteral("/30")
                                                                                     : QStringLiteral("/24");
        QStringList add{"-n", "", "addr", "add", address + prefix, "dev", m_prefix + QStringLiteral("b%1").arg(*it)};
        if (v6) add.append(QStringLiteral("nodad"));
        m_ready = makeComputer(*it);
        add[1] = m_namespaces.value(*it);
        m_ready = m_ready && ip(add);
    }
}

bool IsolatedNetwork::makeComputer(int index) {
    while (m_namespaces.size() <= index) m_namespaces.append(QString());
    if (!m_namespaces[index].isEmpty()) return true;
    const QString name = QStringLiteral("orvanta-phone-%1-%2").arg(QCoreApplication::applicationPid()).arg(index);
    const QString outside = m_prefix + QStringLiteral("a%1").arg(index);
    const QString inside = m_prefix + QStringLiteral("b%1").arg(index);
    if (!ip({"netns", "add", name})) return false;
    m_namespaces[index] = name;
    return ip({"link", "add", outside, "type", "veth", "peer", "name", inside}) &&
           ip({"link", "set", inside, "netns", name}) && ip({"link", "set", outside, "master", m_bridge}) &&
           ip({"link", "set", outside, "up"}) && ip({"-n", name, "link", "set", inside, "up"});
}

IsolatedNetwork::~IsolatedNetwork() {
    if (m_prefix.isEmpty()) return;
    for (int i = 0; i < m_namespaces.size(); ++i) {
        if (m_namespaces[i].isEmpty()) continue;
        (void)ip({"link", "del", m_prefix + QStringLiteral("a%1").arg(i)});
        (void)ip({"netns", "del", m_namespaces[i]});
    }
    (void)ip({"link", "del", m_bridge});
}

int IsolatedNetwork::connectFromInside(quint16 port, const QString& from, int patienceMs) const {
    const bool v6 = from.contains(QLatin1Char(':'));
    const int here = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QString name = m_namespaces.value(m_computerOf.value(from.isEmpty() ? m_phoneAddress : from, -1));
    const int there = name.isEmpty() ? -1 : ::open(QByteArray("/run/netns/" + name.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (here >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
        fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::setns(here, CLONE_NEWNET) != 0) std::abort();  // never go on in the wrong namespace
    }
    if (here >= 0) ::close(here);
    if (there >= 0) ::close(there);
    if (fd < 0) return -1;
    if (patienceMs > 0) {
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
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0)
            connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, (from.isEmpty() ? m_hostAddress : m_hostIPv4).toLatin1().constData(),
                    &to.sin_addr);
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
        done = ip({"-n", m_namespaces[i], "link", "set", m_prefix + QStringLiteral("b%1").arg(i), state}) && done;
    }
    return done;
}

bool IsolatedNetwork::ip(const QStringList& arguments) {
    QProcess process;
    process.start(m_ip, arguments);
    const bool ok = process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok && m_error.isEmpty()) {
        m_error = QStringLiteral("ip %1: %2").arg(arguments.join(' '),
                                                  QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return ok;
}

}  // namespace dispatchtest
