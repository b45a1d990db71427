#pragma once

#include "platform/NeighbourTable.h"

#include <QHash>
#include <QHostAddress>

namespace testsupport {

// A neighbour table the test fills: each address listed sends from the link-layer address given.
class FakeNeighbourTable final : public platform::NeighbourTable {
public:
    void add(const QString& address, const QByteArray& linkAddress) { m_entries.insert(key(QHostAddress(address)), linkAddress); }
    std::optional<platform::FirstHop> firstHopOf(const QHostAddress& peer) override {
        const auto it = m_entries.constFind(key(peer));
        if (it == m_entries.cend()) return std::nullopt;
        return platform::FirstHop{platform::FirstHop::Kind::linkLayer, *it};
    }
    // The overflow counters the test sets; how often they were read.
    void setTableFulls(platform::NeighbourTableFulls fulls) { m_fulls = fulls; }
    std::optional<platform::NeighbourTableFulls> tableFulls() override {
        ++m_fullsReads;
        return m_fulls;
    }
    [[nodiscard]] int tableFullsReads() const { return m_fullsReads; }

private:
    static QString key(const QHostAddress& address) {
        bool isIPv4 = false;
        const quint32 v4 = address.toIPv4Address(&isIPv4);
        return isIPv4 ? QHostAddress(v4).toString() : address.toString();
    }
    QHash<QString, QByteArray> m_entries;
    platform::NeighbourTableFulls m_fulls;
    int m_fullsReads = 0;
};

}  // namespace testsupport
