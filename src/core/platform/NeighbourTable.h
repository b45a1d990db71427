#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <optional>

namespace platform {

// The kernel's neighbour table: the link-layer (MAC) address a peer on a directly connected
// network sends from. Nothing for a peer behind a router (its packets come from the router) and
// for one whose entry is not resolved (incomplete or failed), since its address is not known
// then. Main thread only; a lookup never blocks.
class NeighbourTable {
public:
    virtual ~NeighbourTable() = default;
    [[nodiscard]] virtual std::optional<QByteArray> linkAddressOf(const QHostAddress& peer) = 0;
};

// Reads the table over rtnetlink.
[[nodiscard]] std::unique_ptr<NeighbourTable> makeNetlinkNeighbourTable();

}  // namespace platform
