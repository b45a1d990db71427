#include "platform/NeighbourTable.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Entries whose link-layer address was confirmed, now or earlier. An incomplete entry has none
// yet and a failed one may name a host that is gone; a stale one still names the host that
// answered last, which is the one whose connection was just accepted.
constexpr int resolvedStates = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;

// One request and its answer: room for the request's attributes, and for any one answer the
// kernel gives to a request for one route or one entry.
constexpr size_t requestBytes = 128;
constexpr size_t answerBytes = 8 * 1024;
// One part of a dump: the kernel fills up to 32 KiB at a time. A namespace with thousands of
// interfaces has more parts than the tables' records need; past that many, nothing is said.
constexpr size_t dumpBytes = 32 * 1024;
constexpr int maxDumpParts = 256;

// An IP address as the kernel takes it, with the link it belongs to (0: any).
struct Address {
    int family = AF_UNSPEC;
    QByteArray bytes;
    unsigned int interface = 0;
};

// The kernel's route towards a peer: the peer is this computer itself, or its packets come over
// `hop`'s link from `hop` (the peer, or the router it is behind).
struct Route {
    bool local = false;
    Address hop;
};

// A request of `type` with its fixed header `T` and room for attributes.
template <typename T>
struct Request {
    explicit Request(quint16 type) {
        header.nlmsg_len = NLMSG_LENGTH(sizeof(T));
        header.nlmsg_type = type;
        // One object, by its key: the kernel looks it up, never walks a table.
        header.nlmsg_flags = NLM_F_REQUEST;
    }
    void add(quint16 type, const void* data, size_t length) {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(this) + NLMSG_ALIGN(header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
        std::memcpy(reinterpret_cast<char*>(attribute) + RTA_LENGTH(0), data, length);
        header.nlmsg_len = NLMSG_ALIGN(header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    }

    nlmsghdr header{};
    T body{};
    char room[requestBytes]{};
};

// A message's fixed header.
template <typename T>
const T* payloadOf(const nlmsghdr* header) {
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(header) + NLMSG_HDRLEN);
}

// The attributes after a message's fixed header `T`, by type.
template <typename T>
std::array<QByteArray, 32> attributesOf(const nlmsghdr* header) {
    std::array<QByteArray, 32> found;
    const char* attributes = reinterpret_cast<const char*>(payloadOf<T>(header)) + NLMSG_ALIGN(sizeof(T));
    const size_t length = header->nlmsg_len - NLMSG_LENGTH(sizeof(T));
    for (size_t at = 0; at + sizeof(rtattr) <= length;) {
        const auto* attribute = reinterpret_cast<const rtattr*>(attributes + at);
        if (attribute->rta_len < sizeof(rtattr) || at + attribute->rta_len > length) break;
        at += RTA_ALIGN(attribute->rta_len);
        if (attribute->rta_type < found.size()) {
            found[attribute->rta_type] = QByteArray(reinterpret_cast<const char*>(attribute) + RTA_LENGTH(0),
                                                    static_cast<qsizetype>(RTA_PAYLOAD(attribute)));
        }
    }
    return found;
}

class NetlinkNeighbourTable final : public NeighbourTable {
public:
    std::optional<FirstHop> firstHopOf(const QHostAddress& peer) override {
        const std::optional<Address> address = addressOf(peer);
        if (!address) return std::nullopt;
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) return std::nullopt;
        std::optional<FirstHop> found;
        if (const std::optional<Route> route = routeTo(fd, *address)) {
            if (route->local) {
                found = FirstHop{FirstHop::Kind::thisComputer, {}};
            } else if (const std::optional<QByteArray> link = linkAddressOfNeighbour(fd, route->hop)) {
                // The first hop sends from the link-layer address its neighbour entry holds,
                // whatever prefixes lie behind it.
                found = FirstHop{FirstHop::Kind::linkLayer, *link};
            } else if (hasNoLinkLayerAddresses(fd, route->hop.interface)) {
                // Nobody on such a link has a link-layer address: the link itself is the hop.
                found = FirstHop{FirstHop::Kind::pointToPoint, QByteArray::number(route->hop.interface)};
            }
        }
        ::close(fd);
        return found;
    }

    std::optional<NeighbourTableFulls> tableFulls() override {
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) return std::nullopt;
        const std::optional<NeighbourTableFulls> fulls = askTableFulls(fd);
        ::close(fd);
        return fulls;
    }

private:
    // The tables' own records (a few, one per family and one per interface of this namespace;
    // never their entries), through rtnetlink: /proc/net/stat shows them only in the first
    // namespace, this answers in every one.
    static std::optional<NeighbourTableFulls> askTableFulls(int fd) {
        Request<ndtmsg> request(RTM_GETNEIGHTBL);
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++sequence();
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                     sizeof kernel) < 0)
            return std::nullopt;
        // Each read makes the kernel write the next part of its answer, so nothing is waited for.
        std::vector<char> answer(dumpBytes);
        NeighbourTableFulls fulls;
        int tables = 0;
        for (int part = 0; part < maxDumpParts; ++part) {
            const ssize_t got = ::recv(fd, answer.data(), answer.size(), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            for (size_t at = 0; at + sizeof(nlmsghdr) <= size_t(got);) {
                const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data() + at);
                if (header->nlmsg_len < sizeof(nlmsghdr) || at + header->nlmsg_len > size_t(got)) return std::nullopt;
                at += NLMSG_ALIGN(header->nlmsg_len);
                if (header->nlmsg_seq != request.header.nlmsg_seq) continue;
                if (header->nlmsg_type == NLMSG_DONE) return tables > 0 ? std::optional(fulls) : std::nullopt;
                if (header->nlmsg_type != RTM_NEWNEIGHTBL || header->nlmsg_len < NLMSG_LENGTH(sizeof(ndtmsg)))
                    return std::nullopt;
                const QByteArray stats = attributesOf<ndtmsg>(header)[NDTA_STATS];
                if (stats.size() < qsizetype(sizeof(ndt_stats))) continue;  // an interface's record
                ndt_stats counters{};
                std::memcpy(&counters, stats.constData(), sizeof counters);
                const int family = payloadOf<ndtmsg>(header)->ndtm_family;
                if (family == AF_INET) fulls.ipv4 = counters.ndts_table_fulls;
                if (family == AF_INET6) fulls.ipv6 = counters.ndts_table_fulls;
                ++tables;
            }
        }
        return std::nullopt;
    }

    static quint32& sequence() {
        static quint32 number = 0;
        return number;
    }

    static std::optional<Address> addressOf(const QHostAddress& peer) {
        Address address;
        bool isIPv4 = false;
        const quint32 v4 = peer.toIPv4Address(&isIPv4);  // also unwraps ::ffff:a.b.c.d
        if (isIPv4) {
            const quint32 network = htonl(v4);
            address.family = AF_INET;
            address.bytes = QByteArray(reinterpret_cast<const char*>(&network), sizeof network);
            return address;
        }
        if (peer.protocol() != QAbstractSocket::IPv6Protocol) return std::nullopt;
        const Q_IPV6ADDR v6 = peer.toIPv6Address();
        address.family = AF_INET6;
        address.bytes = QByteArray(reinterpret_cast<const char*>(v6.c), 16);
        // A link-local address names a host only together with its link.
        if (!peer.scopeId().isEmpty()) {
            bool numeric = false;
            address.interface = peer.scopeId().toUInt(&numeric);
            if (!numeric) address.interface = ::if_nametoindex(peer.scopeId().toLocal8Bit().constData());
        }
        return address;
    }

    // The kernel's route to `peer`: where its next packet to it goes.
    static std::optional<Route> routeTo(int fd, const Address& peer) {
        Request<rtmsg> request(RTM_GETROUTE);
        request.body.rtm_family = static_cast<unsigned char>(peer.family);
        request.body.rtm_dst_len = static_cast<unsigned char>(peer.bytes.size() * 8);
        request.add(RTA_DST, peer.bytes.constData(), size_t(peer.bytes.size()));
        if (peer.interface != 0) {
            const quint32 interface = peer.interface;
            request.add(RTA_OIF, &interface, sizeof interface);
        }
        alignas(nlmsghdr) std::array<char, answerBytes> answer{};
        const nlmsghdr* header = ask(fd, request.header, RTM_NEWROUTE, answer);
        if (!header || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
        const unsigned char type = payloadOf<rtmsg>(header)->rtm_type;
        if (type == RTN_LOCAL) return Route{true, {}};
        if (type != RTN_UNICAST) return std::nullopt;
        const auto attributes = attributesOf<rtmsg>(header);
        Address hop{peer.family, peer.bytes, 0};
        if (attributes[RTA_OIF].size() != sizeof(quint32)) return std::nullopt;
        std::memcpy(&hop.interface, attributes[RTA_OIF].constData(), sizeof(quint32));
        if (!attributes[RTA_GATEWAY].isEmpty()) {
            hop.bytes = attributes[RTA_GATEWAY];
        } else if (const QByteArray& via = attributes[RTA_VIA]; via.size() > qsizetype(sizeof(rtvia))) {
            // An IPv4 route through an IPv6 router.
            hop.family = reinterpret_cast<const rtvia*>(via.constData())->rtvia_family;
            hop.bytes = via.mid(qsizetype(sizeof(rtvia)));
        }
        return Route{false, hop};
    }

    // Whether the interface carries no link-layer addresses (no ARP or neighbour discovery on it).
    static bool hasNoLinkLayerAddresses(int fd, unsigned int interface) {
        ifreq request{};
        if (interface == 0 || !::if_indextoname(interface, request.ifr_name)) return false;
        if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) return false;
        return (request.ifr_flags & (IFF_NOARP | IFF_POINTOPOINT)) != 0 && !(request.ifr_flags & IFF_LOOPBACK);
    }

    // The link-layer address of one neighbour entry, asked for by its address and link.
    static std::optional<QByteArray> linkAddressOfNeighbour(int fd, const Address& neighbour) {
        if (neighbour.bytes.size() != (neighbour.family == AF_INET ? 4 : 16)) return std::nullopt;
        Request<ndmsg> request(RTM_GETNEIGH);
        request.body.ndm_family = static_cast<unsigned char>(neighbour.family);
        request.body.ndm_ifindex = static_cast<int>(neighbour.interface);
        request.add(NDA_DST, neighbour.bytes.constData(), size_t(neighbour.bytes.size()));
        alignas(nlmsghdr) std::array<char, answerBytes> answer{};
        const nlmsghdr* header = ask(fd, request.header, RTM_NEWNEIGH, answer);
        if (!header || header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return std::nullopt;
        if (!(payloadOf<ndmsg>(header)->ndm_state & resolvedStates)) return std::nullopt;
        const auto attributes = attributesOf<ndmsg>(header);
        const QByteArray& link = attributes[NDA_LLADDR];
        if (attributes[NDA_DST] != neighbour.bytes || link.isEmpty() || link.count('\0') == link.size())
            return std::nullopt;
        return link;
    }

    // Sends `request` and takes its answer of type `answerType` into `answer`. The kernel answers
    // a request for one object before the send returns, so the answer is waiting: nothing is
    // waited for. Nothing when it says there is no such object, or anything else goes wrong.
    static const nlmsghdr* ask(int fd, nlmsghdr& request, quint16 answerType, std::array<char, answerBytes>& answer) {
        request.nlmsg_seq = ++sequence();
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &request, request.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
            return nullptr;
        for (;;) {
            const ssize_t got = ::recv(fd, answer.data(), answer.size(), MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < ssize_t(sizeof(nlmsghdr))) return nullptr;
            const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
            if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size_t(got)) return nullptr;
            if (header->nlmsg_seq != request.nlmsg_seq) continue;  // an answer to an earlier request
            return header->nlmsg_type == answerType ? header : nullptr;
        }
    }
};

}  // namespace

std::unique_ptr<NeighbourTable> makeNetlinkNeighbourTable() {
    return std::make_unique<NetlinkNeighbourTable>();
}

}  // namespace platform
