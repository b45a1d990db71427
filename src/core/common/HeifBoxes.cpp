#include "common/HeifBoxes.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace common {

bool exceedsImageAllocationLimit(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return false;
    const std::uint64_t pixels = std::uint64_t(imageAllocationLimitMegabytes) * 1024 * 1024 / 4;
    return width > pixels / height;
}

namespace {

using Type = std::array<char, 4>;

// What the check keeps is bounded whatever the file says. Extents with 0-byte offsets and
// lengths cost the file nothing: libheif (1.15) refuses more than 32 to an item and more than
// 20,000 locations, and so does this. Everything kept (items, locations, extents, reference
// targets) shares one budget of entries for the whole file, a few megabytes at most; a real
// photo keeps a few hundred.
constexpr std::uint64_t maxExtentsPerItem = 32;
constexpr std::uint64_t maxLocations = 20000;
constexpr std::uint64_t entryBudget = 100000;
// Levels of derived images on the longest chain (a grid of coded tiles is one); libheif decodes
// a chain by recursion.
constexpr std::size_t maxDerivationLevels = 16;

constexpr Type type(const char (&name)[5]) {
    return {name[0], name[1], name[2], name[3]};
}

// A bounds-checked view of ISO base media file boxes: every read past the end fails.
class BoxReader {
public:
    BoxReader() = default;
    BoxReader(const std::uint8_t* data, std::size_t begin, std::size_t end) : m_data(data), m_at(begin), m_end(end) {}

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] bool atEnd() const { return !m_ok || m_at >= m_end; }
    [[nodiscard]] std::size_t position() const { return m_at; }
    [[nodiscard]] std::size_t end() const { return m_end; }

    std::uint64_t number(int bytes) {
        if (bytes < 0 || bytes > 8 || m_end - m_at < std::size_t(bytes)) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = (value << 8) | m_data[m_at + std::size_t(i)];
        m_at += std::size_t(bytes);
        return value;
    }
    Type fourCC() {
        Type code{};
        if (m_end - m_at < 4) {
            m_ok = false;
            return code;
        }
        std::copy_n(m_data + m_at, 4, code.begin());
        m_at += 4;
        return code;
    }
    void skip(std::uint64_t bytes) {
        if (m_end - m_at < bytes) {
            m_ok = false;
            return;
        }
        m_at += std::size_t(bytes);
    }
    // The next box: its type and the reader of its content; false at the end or on a bad size.
    bool nextBox(Type& boxType, BoxReader& content) {
        if (atEnd()) return false;
        const std::size_t start = m_at;
        std::uint64_t size = number(4);
        boxType = fourCC();
        if (size == 1) size = number(8);
        if (!m_ok) return false;
        const std::uint64_t header = m_at - start;
        const std::uint64_t available = m_end - start;
        if (size == 0) size = available;
        if (size < header || size > available) {
            m_ok = false;
            return false;
        }
        content = BoxReader(m_data, m_at, start + std::size_t(size));
        m_at = start + std::size_t(size);
        return true;
    }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
    bool m_ok = true;
};

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Location {
    int method = 0;  // 0: in the file, 1: in the idat box, 2: in another item
    std::vector<Extent> extents;
};

struct Reference {
    Type kind{};
    std::uint64_t from = 0;
    std::vector<std::uint64_t> to;
};

// The item types libheif (1.15) decodes as pictures. Not 'jpeg', 'unci' or a tile ('hvt1'): it
// keeps no picture for those, and an overlay or grid built on one stops it on an assertion.
bool isImageType(const Type& itemType) {
    static const std::array<Type, 5> images{type("hvc1"), type("av01"), type("grid"), type("iovl"),
                                            type("iden")};
    return std::find(images.begin(), images.end(), itemType) != images.end();
}

// The first bytes of an item's data, its extents joined; nothing when they are not all there.
std::optional<std::vector<std::uint8_t>> itemHead(const std::uint8_t* file, std::size_t fileSize,
                                                  std::optional<std::pair<std::size_t, std::size_t>> idat,
                                                  const Location& location, std::size_t wanted) {
    if (location.method > 1) return std::nullopt;
    std::size_t sourceBegin = 0;
    std::size_t sourceSize = fileSize;
    if (location.method == 1) {
        if (!idat) return std::nullopt;
        sourceBegin = idat->first;
        sourceSize = idat->second - idat->first;
    }
    std::vector<std::uint8_t> head;
    for (const Extent& extent : location.extents) {
        if (head.size() >= wanted) break;
        if (extent.offset > sourceSize) return std::nullopt;
        const std::uint64_t rest = sourceSize - extent.offset;
        const std::uint64_t length = extent.length == 0 ? rest : extent.length;
        if (length > rest) return std::nullopt;
        const std::size_t take = std::size_t(std::min<std::uint64_t>(length, wanted - head.size()));
        const std::uint8_t* from = file + sourceBegin + std::size_t(extent.offset);
        head.insert(head.end(), from, from + take);
    }
    return head;
}

// The canvas a grid ('grid') or overlay ('iovl') description gives.
std::optional<HeifImageSize> canvasSize(const Type& itemType, const std::vector<std::uint8_t>& description) {
    BoxReader reader(description.data(), 0, description.size());
    reader.skip(1);  // version
    const std::uint64_t flags = reader.number(1);
    reader.skip(itemType == type("grid") ? 2 : 8);  // rows and columns less one, or four fill values
    const int bytes = (flags & 1) ? 4 : 2;
    HeifImageSize canvas;
    canvas.width = reader.number(bytes);
    canvas.height = reader.number(bytes);
    if (!reader.ok()) return std::nullopt;
    return canvas;
}

}  // namespace

std::optional<HeifImageSize> heifLargestImage(const std::uint8_t* data, std::size_t size) {
    if (!data) return std::nullopt;
    // libheif reads the last meta box and the first of each box in it, this reader once read
    // the others: a file that could be read two ways is refused.
    BoxReader top(data, 0, size);
    Type boxType{};
    BoxReader box;
    BoxReader meta;
    int metaBoxes = 0;
    while (top.nextBox(boxType, box)) {
        if (boxType == type("meta")) {
            meta = box;
            ++metaBoxes;
        }
    }
    if (!top.ok() || metaBoxes != 1) return std::nullopt;
    meta.skip(4);  // version and flags

    std::uint64_t kept = 0;
    const auto keep = [&](std::uint64_t entries) {
        kept += entries;
        return kept <= entryBudget;
    };

    std::map<Type, int> seen;
    std::optional<std::uint64_t> primary;
    std::map<std::uint64_t, Type> items;
    std::map<std::uint64_t, Location> locations;
    std::vector<Reference> references;
    std::optional<std::pair<std::size_t, std::size_t>> idat;
    HeifImageSize largest;
    bool anySize = false;
    const auto consider = [&](HeifImageSize candidate) {
        // Compared by area; a side past 2^32 is no size a file can give.
        const auto area = [](HeifImageSize s) {
            return s.width > 0xffffffffULL || s.height > 0xffffffffULL ? ~0ULL : s.width * s.height;
        };
        if (!anySize || area(candidate) >= area(largest)) largest = candidate;
        anySize = true;
    };

    BoxReader child;
    while (meta.nextBox(boxType, child)) {
        for (const Type& once : {type("pitm"), type("iinf"), type("iloc"), type("idat"), type("iref"), type("iprp")}) {
            if (boxType == once && ++seen[once] > 1) return std::nullopt;
        }
        if (boxType == type("pitm")) {
            const std::uint64_t version = child.number(1);
            child.skip(3);
            primary = child.number(version == 0 ? 2 : 4);
        } else if (boxType == type("iinf")) {
            const std::uint64_t version = child.number(1);
            child.skip(3);
            child.skip(version == 0 ? 2 : 4);
            BoxReader infe;
            while (child.nextBox(boxType, infe)) {
                if (boxType != type("infe")) continue;
                const std::uint64_t infeVersion = infe.number(1);
                infe.skip(3);
                const std::uint64_t id = infe.number(infeVersion == 3 ? 4 : 2);
                Type itemType{};  // none before version 2
                if (infeVersion >= 2) {
                    infe.skip(2);  // protection index
                    itemType = infe.fourCC();
                }
                if (!infe.ok() || !keep(1) || !items.emplace(id, itemType).second) return std::nullopt;
            }
        } else if (boxType == type("iloc")) {
            const std::uint64_t version = child.number(1);
            child.skip(3);
            const std::uint64_t sizes = child.number(1);
            const std::uint64_t moreSizes = child.number(1);
            const int offsetSize = int(sizes >> 4);
            const int lengthSize = int(sizes & 15);
            const int baseOffsetSize = int(moreSizes >> 4);
            const int indexSize = (version == 1 || version == 2) ? int(moreSizes & 15) : 0;
            const std::uint64_t count = child.number(version < 2 ? 2 : 4);
            if (count > maxLocations) return std::nullopt;
            for (std::uint64_t i = 0; i < count && child.ok(); ++i) {
                Location location;
                const std::uint64_t id = child.number(version < 2 ? 2 : 4);
                if (version == 1 || version == 2) location.method = int(child.number(2) & 15);
                child.skip(2);  // data reference index
                const std::uint64_t base = child.number(baseOffsetSize);
                const std::uint64_t extents = child.number(2);
                if (extents > maxExtentsPerItem || !keep(1 + extents)) return std::nullopt;
                for (std::uint64_t e = 0; e < extents && child.ok(); ++e) {
                    child.skip(std::uint64_t(indexSize));
                    const std::uint64_t offset = child.number(offsetSize);
                    const std::uint64_t length = child.number(lengthSize);
                    if (offset > ~0ULL - base) return std::nullopt;
                    location.extents.push_back({base + offset, length});
                }
                if (child.ok() && !locations.emplace(id, std::move(location)).second) return std::nullopt;
            }
        } else if (boxType == type("idat")) {
            idat = std::make_pair(child.position(), child.end());
        } else if (boxType == type("iref")) {
            const std::uint64_t version = child.number(1);
            child.skip(3);
            const int idBytes = version == 0 ? 2 : 4;
            BoxReader entry;
            while (child.nextBox(boxType, entry)) {
                Reference reference{boxType, entry.number(idBytes), {}};
                const std::uint64_t count = entry.number(2);
                if (!keep(1 + count)) return std::nullopt;
                for (std::uint64_t i = 0; i < count && entry.ok(); ++i) reference.to.push_back(entry.number(idBytes));
                if (!entry.ok()) return std::nullopt;
                references.push_back(std::move(reference));
            }
        } else if (boxType == type("iprp")) {
            BoxReader ipco;
            while (child.nextBox(boxType, ipco)) {
                if (boxType != type("ipco")) continue;
                BoxReader property;
                while (ipco.nextBox(boxType, property)) {
                    if (boxType != type("ispe")) continue;
                    property.skip(4);
                    HeifImageSize declared;
                    declared.width = property.number(4);
                    declared.height = property.number(4);
                    if (property.ok()) consider(declared);
                }
                if (!ipco.ok()) return std::nullopt;
            }
        }
        if (!child.ok()) return std::nullopt;
    }
    if (!meta.ok()) return std::nullopt;

    const auto isImage = [&](std::uint64_t id) {
        const auto item = items.find(id);
        return item != items.end() && isImageType(item->second);
    };
    if (!primary || !isImage(*primary)) return std::nullopt;

    // Derived images, alpha planes, depth maps and thumbnails are decoded as pictures: every
    // item on either side must be one (an overlay of an Exif item stops libheif on an assertion).
    std::map<std::uint64_t, std::vector<std::uint64_t>> derivedFrom;
    for (const Reference& reference : references) {
        const bool pictures = reference.kind == type("dimg") || reference.kind == type("auxl") ||
                              reference.kind == type("thmb") || reference.kind == type("base");
        if (!pictures) continue;
        if (!isImage(reference.from)) return std::nullopt;
        for (const std::uint64_t to : reference.to) {
            if (!isImage(to)) return std::nullopt;
        }
        if (reference.kind == type("dimg")) {
            auto& inputs = derivedFrom[reference.from];
            inputs.insert(inputs.end(), reference.to.begin(), reference.to.end());
        } else if (reference.kind == type("auxl")) {
            // An alpha plane or depth map refers to its picture, and is decoded with it.
            for (const std::uint64_t picture : reference.to) derivedFrom[picture].push_back(reference.from);
        }
    }
    // A picture that needs itself, however far down, is decoded without end, and a long chain
    // takes libheif's stack: each chain of derived images and auxiliary planes is walked with a
    // stack of its own, at most maxDerivationLevels deep. An item's level counts the items on the
    // longest chain from it down to pictures that need nothing else, itself included; 0 marks an
    // item on the walk's path.
    std::map<std::uint64_t, std::size_t> levels;
    struct Step {
        std::uint64_t id;
        const std::vector<std::uint64_t>* inputs;
        std::size_t next;   // the input to look at next
        std::size_t below;  // the highest level among the inputs seen so far
    };
    std::vector<Step> path;
    for (const auto& [start, startInputs] : derivedFrom) {
        if (levels.count(start)) continue;
        levels[start] = 0;
        path.push_back({start, &startInputs, 0, 0});
        while (!path.empty()) {
            Step& step = path.back();
            if (step.next == step.inputs->size()) {
                const std::size_t level = step.below + 1;
                if (level > maxDerivationLevels) return std::nullopt;
                levels[step.id] = level;
                path.pop_back();
                if (!path.empty()) path.back().below = std::max(path.back().below, level);
                continue;
            }
            const std::uint64_t input = (*step.inputs)[step.next++];
            const auto known = levels.find(input);
            if (known != levels.end()) {
                if (known->second == 0) return std::nullopt;  // on the path: a cycle
                step.below = std::max(step.below, known->second);
                continue;
            }
            const auto inputs = derivedFrom.find(input);
            if (inputs == derivedFrom.end()) continue;  // a coded picture
            if (path.size() >= maxDerivationLevels) return std::nullopt;
            levels[input] = 0;
            path.push_back({input, &inputs->second, 0, 0});
        }
    }

    // A grid or an overlay is decoded into a canvas of its own size, whatever its size property
    // says, and whatever role it has.
    for (const auto& [id, itemType] : items) {
        if (itemType != type("grid") && itemType != type("iovl")) continue;
        const auto location = locations.find(id);
        if (location == locations.end()) return std::nullopt;
        const auto head = itemHead(data, size, idat, location->second, 64);
        if (!head) return std::nullopt;
        const auto canvas = canvasSize(itemType, *head);
        if (!canvas) return std::nullopt;
        consider(*canvas);
    }
    return largest;
}

}  // namespace common
