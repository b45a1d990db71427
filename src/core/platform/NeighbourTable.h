#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <optional>

namespace platform {

// Where a peer's packets come from, as this computer sees it: the first hop of the computer's
// route to the peer.
struct FirstHop {
    enum class Kind {
        // A neighbour on a link with link-layer addresses: the peer itself on a directly
        // connected network, else the router it is behind (whichever prefix it sends from).
        // `id` is its link-layer (MAC) address.
        linkLayer,
        // A link without link-layer addresses (a tunnel, a VPN's tun device, a point-to-point
        // line): everybody at its far end comes over it. `id` names the interface.
        pointToPoint,
        // The peer is this computer itself (loopback or any of its own addresses). `id` is empty.
        thisComputer,
    };
    Kind kind = Kind::linkLayer;
    QByteArray id;

    friend bool operator==(const FirstHop&, const FirstHop&) = default;
};

// How often the kernel's neighbour table of each family (ARP for IPv4, neighbour discovery for
// IPv6) was full when it needed an entry for a neighbour it had none for, since the computer
// started: each time, that neighbour could not be reached. The table is the whole machine's,
// shared by every network namespace.
struct NeighbourTableFulls {
    quint64 ipv4 = 0;
    quint64 ipv6 = 0;

    friend bool operator==(const NeighbourTableFulls&, const NeighbourTableFulls&) = default;
};

// The kernel's routes and neighbour table. Nothing for a peer whose first hop's link-layer
// address is not known (its entry incomplete or failed), since who sends cannot be told then.
// One lookup asks the kernel for one route, one entry and one interface, by key, so its cost does
// not grow with the tables. Main thread only; a lookup never blocks.
class NeighbourTable {
public:
    virtual ~NeighbourTable() = default;
    [[nodiscard]] virtual std::optional<FirstHop> firstHopOf(const QHostAddress& peer) = 0;
    // The overflow counters, read without reading the table; nothing when the kernel does not say.
    [[nodiscard]] virtual std::optional<NeighbourTableFulls> tableFulls() { return std::nullopt; }
};

// Reads the tables over rtnetlink.
[[nodiscard]] std::unique_ptr<NeighbourTable> makeNetlinkNeighbourTable();

}  // namespace platform
