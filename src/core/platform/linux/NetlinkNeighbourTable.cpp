#include "platform/NeighbourTable.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// One lookup reads at most this much of the table: a table grown past it (a stranger can make
// entries for as many addresses as it likes) answers nothing, and the caller falls back.
constexpr qsizetype maxTableBytes = 1024 * 1024;

// Entries whose link-layer address was confirmed, now or earlier. An incomplete entry has none
// yet and a failed one may name a host that is gone; a stale one still names the host that
// answered last, which is the one whose connection was just accepted.
constexpr int resolvedStates = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;

class NetlinkNeighbourTable final : public NeighbourTable {
public:
    std::optional<QByteArray> linkAddressOf(const QHostAddress& peer) override {
        bool isIPv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIPv4);  // also unwraps ::ffff:a.b.c.d
        QByteArray wanted;
        int family = AF_INET;
        unsigned int interface = 0;
        if (isIPv4) {
            const quint32 network = htonl(v4);
            wanted = QByteArray(reinterpret_cast<const char*>(&network), sizeof network);
        } else if (peer.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR v6 = peer.toIPv6Address();
            wanted = QByteArray(reinterpret_cast<const char*>(v6.c), 16);
            family = AF_INET6;
            // A link-local address names a host only together with its link.
            if (!peer.scopeId().isEmpty()) {
                bool numeric = false;
                interface = peer.scopeId().toUInt(&numeric);
                if (!numeric) interface = ::if_nametoindex(peer.scopeId().toLocal8Bit().constData());
            }
        } else {
            return std::nullopt;
        }
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) return std::nullopt;
        const std::optional<QByteArray> found = find(fd, family, wanted, interface);
        ::close(fd);
        return found;
    }

private:
    static std::optional<QByteArray> find(int fd, int family, const QByteArray& wanted, unsigned int interface) {
        struct {
            nlmsghdr header;
            ndmsg message;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
        request.header.nlmsg_type = RTM_GETNEIGH;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = 1;
        request.message.ndm_family = static_cast<unsigned char>(family);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                     sizeof kernel) < 0) {
            return std::nullopt;
        }
        // The kernel writes each part of a dump as the one before is read, so every read finds
        // one waiting; none waiting means something went wrong, and nothing is waited for.
        alignas(nlmsghdr) std::array<char, 32 * 1024> buffer{};
        std::optional<QByteArray> found;
        for (qsizetype read = 0; read < maxTableBytes;) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            read += got;
            // The messages of one read, each aligned to NLMSG_ALIGNTO.
            for (size_t at = 0; at + sizeof(nlmsghdr) <= size_t(got);) {
                const auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data() + at);
                if (header->nlmsg_len < sizeof(nlmsghdr) || at + header->nlmsg_len > size_t(got)) break;
                at += NLMSG_ALIGN(header->nlmsg_len);
                if (header->nlmsg_type == NLMSG_DONE) return found;
                if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
                if (header->nlmsg_type != RTM_NEWNEIGH || found) continue;
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) continue;
                const auto* entry = reinterpret_cast<const ndmsg*>(reinterpret_cast<const char*>(header) +
                                                                   NLMSG_HDRLEN);
                if (!(entry->ndm_state & resolvedStates)) continue;
                if (interface != 0 && entry->ndm_ifindex != static_cast<int>(interface)) continue;
                found = linkAddressIn(header, entry, wanted);
            }
        }
        return std::nullopt;
    }

    // The entry's link-layer address when it is the one of `wanted`.
    static std::optional<QByteArray> linkAddressIn(const nlmsghdr* header, const ndmsg* entry,
                                                   const QByteArray& wanted) {
        QByteArray destination;
        QByteArray link;
        const char* attributes = reinterpret_cast<const char*>(entry) + NLMSG_ALIGN(sizeof(ndmsg));
        const size_t length = header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg));
        for (size_t at = 0; at + sizeof(rtattr) <= length;) {
            const auto* attribute = reinterpret_cast<const rtattr*>(attributes + at);
            if (attribute->rta_len < sizeof(rtattr) || at + attribute->rta_len > length) break;
            at += RTA_ALIGN(attribute->rta_len);
            const QByteArray value(reinterpret_cast<const char*>(attribute) + RTA_LENGTH(0),
                                   static_cast<qsizetype>(attribute->rta_len - RTA_LENGTH(0)));
            if (attribute->rta_type == NDA_DST) destination = value;
            if (attribute->rta_type == NDA_LLADDR) link = value;
        }
        if (destination != wanted || link.isEmpty() || link.count('\0') == link.size()) return std::nullopt;
        return link;
    }
};

}  // namespace

std::unique_ptr<NeighbourTable> makeNetlinkNeighbourTable() {
    return std::make_unique<NetlinkNeighbourTable>();
}

}  // namespace platform
