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

IsolatedNetwork::IsolatedNetwork(int ipv6Hosts, int ipv4Hosts) {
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
    m_namespace = QStringLiteral("orvanta-phone-%1").arg(pid);
    m_outside = QStringLiteral("ovp%1a").arg(pid);
    m_inside = QStringLiteral("ovp%1b").arg(pid);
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

    // Without duplicate address detection the addresses work at once.
    m_ready = ip({"netns", "add", m_namespace}) &&
              ip({"link", "add", m_outside, "type", "veth", "peer", "name", m_inside}) &&
              ip({"link", "set", m_inside, "netns", m_namespace}) &&
              ip({"addr", "add", m_hostAddress + "/30", "dev", m_outside}) &&
              ip({"link", "set", m_outside, "up"}) &&
              ip({"-n", m_namespace, "addr", "add", m_phoneAddress + "/30", "dev", m_inside}) &&
              ip({"-n", m_namespace, "link", "set", m_inside, "up"});
    if (m_ready && !m_farIPv4.isEmpty()) {
        m_ready = ip({"addr", "add", m_hostIPv4 + "/24", "dev", m_outside});
        for (const QString& address : std::as_const(m_farIPv4)) {
            m_ready = m_ready && ip({"-n", m_namespace, "addr", "add", address + "/24", "dev", m_inside});
        }
    }
    if (m_ready && ipv6Hosts > 0) {
        m_ready = ip({"addr", "add", m_hostIPv6 + "/64", "dev", m_outside, "nodad"});
        for (const QString& address : std::as_const(m_farIPv6)) {
            m_ready = m_ready && ip({"-n", m_namespace, "addr", "add", address + "/64", "dev", m_inside, "nodad"});
        }
    }
}

IsolatedNetwork::~IsolatedNetwork() {
    if (m_namespace.isEmpty()) return;
    (void)ip({"link", "del", m_outside});
    (void)ip({"netns", "del", m_namespace});
}

int IsolatedNetwork::connectFromInside(quint16 port, const QString& from, int patienceMs) const {
    const bool v6 = from.contains(QLatin1Char(':'));
    const int here = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(QByteArray("/run/netns/" + m_namespace.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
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
    return ip({"-n", m_namespace, "link", "set", m_inside, "down"});
}

bool IsolatedNetwork::mend() {
    return ip({"-n", m_namespace, "link", "set", m_inside, "up"});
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
