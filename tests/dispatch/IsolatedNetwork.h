#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <thread>

namespace dispatchtest {

// Computers on one link with this process's own namespace: each far computer is a network
// namespace of its own behind a veth of its own (so a link-layer address of its own) on a bridge
// that this side's addresses sit on, all removed again on destruction. Hosts reach the computer
// over a real link, over IPv4 and IPv6. The far side holds `ipv6Hosts` IPv6 addresses, all in the
// /64 of this side's own, as hosts on one Wi-Fi are, and `ipv4Hosts` IPv4 addresses of a /24 both
// sides share (at most 250), plus one IPv4 address of a /30 (the empty `from` of
// connectFromInside). Which computer holds which address is `computers`. Needs root; ready() says
// whether it could be made.
class IsolatedNetwork {
public:
    enum class Computers {
        // The first address of each family and the /30's are the phone's computer; every other
        // address is one stranger computer's.
        phoneApart,
        // The i-th address of each family is computer i's (the /30's is computer 0's).
        onePerHost,
        // Every address is one computer's, as devices behind one repeater that gives them all its
        // own link-layer address are.
        oneComputer,
        // The IPv4 addresses as phoneApart, but the phone's computer and the stranger's sit behind
        // one repeater of their own: it answers for both on the link with its own link-layer
        // address (proxy ARP) and forwards their packets, as a Wi-Fi range extender does. Each
        // IPv6 address is a computer of its own on the link.
        behindOneRepeater,
    };

    explicit IsolatedNetwork(int ipv6Hosts = 0, int ipv4Hosts = 0, Computers computers = Computers::phoneApart);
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
    // namespace of the computer that holds `from`: it keeps living there whichever namespace uses
    // it. Over IPv4 from the /30 when `from` is empty, else from that address (IPv6, or IPv4 of
    // the shared /24). Blocking reads and writes give up after `patienceMs` when given. -1 when
    // it fails. Any thread may call it.
    [[nodiscard]] int connectFromInside(quint16 port, const QString& from = {}, int patienceMs = 0) const;

    // Every far computer's link goes down: whatever either side sends is lost.
    [[nodiscard]] bool cut();
    [[nodiscard]] bool mend();

    // Another IPv6 address of the shared /64 (a new privacy address) on the computer that holds
    // `sameComputerAs`; empty when it cannot be made.
    [[nodiscard]] QString addIPv6To(const QString& sameComputerAs);

    // A computer of its own that routes `count` IPv6 /64s of its own to this side, as one that
    // sends router advertisements does: this side reaches them through the router's link-local
    // address on the link. One address of each /64, on the router itself, is given back (empty
    // when it cannot be made); connectFromInside connects from them.
    [[nodiscard]] QStringList routeNetworks(int count);

    // `entries` permanent entries of each family in this side's neighbour table (on the link's
    // bridge, so they go with it), for addresses nobody holds. False when they cannot be made.
    [[nodiscard]] bool fillNeighbourTable(int entries);

    // A computer of its own that reaches this side over a point-to-point link without link-layer
    // addresses (a tun device at each end, as a VPN or an IP tunnel shows; this process carries
    // the packets between them), holding `count` IPv4 addresses it may send from. They are given
    // back (empty when it cannot be made); connectFromInside connects from them.
    [[nodiscard]] QStringList tunnelHosts(int count);

private:
    bool ip(const QStringList& arguments);
    // Many commands of `ip -batch`, in the namespace `inside` (this side's when empty).
    bool ipBatch(const QStringList& commands, const QString& inside = {});
    // Computer `index`'s namespace and link, made once.
    bool makeComputer(int index);
    bool setLinks(const char* state);
    // A namespace of its own, linked to nothing yet.
    bool makeBareComputer(int index);
    bool putBehindRepeater();
    // A tun device named `name` in the namespace `inside` (this side's when empty); -1 on failure.
    int openTun(const QString& name, const QString& inside);

    QString m_ip;
    QString m_prefix;  // of every name made here
    QString m_bridge;
    QStringList m_namespaces;  // one per computer
    QString m_hostAddress;
    QString m_phoneAddress;
    QString m_hostIPv6;
    QString m_net6;  // the shared /64, as "prefix::"
    int m_nextIPv6 = 0;
    QStringList m_farIPv6;
    QString m_hostIPv4;  // this side's address in the shared /24
    QStringList m_farIPv4;
    QHash<QString, int> m_computerOf;  // far address -> computer
    QString m_tunnelHere;  // this side's address on the tunnel
    QSet<QString> m_overTunnel;  // far addresses that come over it
    int m_tunHere = -1;
    int m_tunThere = -1;
    int m_stopCarrying[2] = {-1, -1};
    std::thread m_carrier;
    QString m_error;
    bool m_ready = false;
};

}  // namespace dispatchtest
