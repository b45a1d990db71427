#pragma once

#include <QString>
#include <QStringList>

namespace dispatchtest {

// A network namespace with one veth link to this process's own, removed again on destruction:
// hosts on the far side reach the computer over a real link, over IPv4 and IPv6. The far side
// holds one IPv4 address and `ipv6Hosts` IPv6 addresses, all in the /64 of the computer's own
// side, as hosts on one Wi-Fi are, and `ipv4Hosts` more IPv4 addresses of a /24 both sides share
// (at most 250). Needs root; ready() says whether it could be made.
class IsolatedNetwork {
public:
    explicit IsolatedNetwork(int ipv6Hosts = 0, int ipv4Hosts = 0);
    ~IsolatedNetwork();
    IsolatedNetwork(const IsolatedNetwork&) = delete;
    IsolatedNetwork& operator=(const IsolatedNetwork&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] QString error() const { return m_error; }
    // The far side's IPv6 addresses, one per host.
    [[nodiscard]] const QStringList& ipv6Hosts() const { return m_farIPv6; }
    // The far side's IPv4 addresses of the shared /24, one per host.
    [[nodiscard]] const QStringList& ipv4Hosts() const { return m_farIPv4; }

    // A TCP connection from the far side to `port` on this side, made by a socket created in the
    // namespace: it keeps living there whichever namespace uses it. Over IPv4 when `from` is
    // empty, else from that address of the far side (IPv6, or IPv4 of the shared /24). Blocking reads and
    // writes give up after `patienceMs` when given. -1 when it fails. Any thread may call it.
    [[nodiscard]] int connectFromInside(quint16 port, const QString& from = {}, int patienceMs = 0) const;

    // The far side's link goes down: whatever either side sends is lost.
    [[nodiscard]] bool cut();
    [[nodiscard]] bool mend();

private:
    bool ip(const QStringList& arguments);

    QString m_ip;
    QString m_namespace;
    QString m_outside;
    QString m_inside;
    QString m_hostAddress;
    QString m_phoneAddress;
    QString m_hostIPv6;
    QStringList m_farIPv6;
    QString m_hostIPv4;  // this side's address in the shared /24
    QStringList m_farIPv4;
    QString m_error;
    bool m_ready = false;
};

}  // namespace dispatchtest
