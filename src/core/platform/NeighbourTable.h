#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <optional>

namespace platform {

// The kernel's neighbour table: the link-layer (MAC) address a peer's packets come from on the
// link, that of the first hop of the route to it: the peer itself on a directly connected
// network, else the router it is behind (whichever prefix it sends from). Nothing for a peer on
// this computer and for one whose entry is not resolved (incomplete or failed), since its
// address is not known then. One lookup asks the kernel for one route and one entry, by address,
// so its cost does not grow with the table. Main thread only; a lookup never blocks.
class NeighbourTable {
public:
    virtual ~NeighbourTable() = default;
    [[nodiscard]] virtual std::optional<QByteArray> linkAddressOf(const QHostAddress& peer) = 0;
};

// Reads the table over rtnetlink.
[[nodiscard]] std::unique_ptr<NeighbourTable> makeNetlinkNeighbourTable();

}  // namespace platform
