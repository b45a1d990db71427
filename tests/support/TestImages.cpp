/*
 * Makes picture files for tests, from ordinary encodings to HEIF files put together box by box
 * with contradictory or extreme metadata. Where real picture data is needed, heicOf encodes it
 * with libheif, and the codec setup and coded bytes are cut out of that result and wrapped in new
 * metadata. The metadata states where in the file the coded bytes begin, which depends on its own
 * length, so it is built twice: once with offset 0 to measure it, then with the real offset.
 * Numbers are written big-endian and cut to their field's width without a check.
 */
#include "TestImages.h"

#include <QBuffer>

#include <libheif/heif.h>

#include <memory>

namespace testsupport {

namespace {

// PNG's chunk checksum, so an edited header still reads as well-formed.
quint32 crc32(const QByteArray& bytes) {
    // The register starts with all bits set and is inverted at the end, as PNG's CRC-32 demands.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites four existing bytes, highest first: 16384 becomes 00 00 40 00.
void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    // Without the cast to quint8, a byte of 0x80 or more could be sign-extended and spoil the
    // higher bits.
    for (int i = 0; i < 4; ++i) value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// Keeps the low 16 bits only: 65536 would be written as 0.
QByteArray u16(quint32 value) {
    QByteArray bytes(2, '\0');
    bytes[0] = char((value >> 8) & 0xFF);
    bytes[1] = char(value & 0xFF);
    return bytes;
}

QByteArray u32(quint32 value) {
    QByteArray bytes(4, '\0');
    putBigEndian(bytes, 0, value);
    return bytes;
}

// The size counts its own four bytes and the four of the type, so 12 bytes of content make a box
// of 20. `type` must have at least four characters.
QByteArray box(const char* type, const QByteArray& content) {
    return u32(quint32(8 + content.size())) + QByteArray(type, 4) + content;
}

// Four bytes come before the content: the version and three bytes of flags, here zero.
QByteArray fullBox(const char* type, quint8 version, const QByteArray& content) {
    return box(type, QByteArray(1, char(version)) + QByteArray(3, '\0') + content);
}

// The whole box of `type` found first in `file` (libheif writes each once).
QByteArray firstBox(const QByteArray& file, const char* type) {
    // Searches for the type's letters rather than walking the boxes. The box begins four bytes
    // earlier, with its size, so a match before position 4 (or none, -1) gives an empty result.
    const qsizetype at = file.indexOf(QByteArray(type, 4));
    if (at < 4) return {};
    return file.mid(at - 4, bigEndian(file, at - 4));
}

}  // namespace

// Wraps one coded tile in a 1 × 1 grid that claims `width` × `height`, whatever the tile's real
// size. Empty when the tile cannot be encoded.
QByteArray heicGridOf(const QImage& tile, quint32 width, quint32 height) {
    const QByteArray single = heicOf(tile);
    const QByteArray hvcC = firstBox(single, "hvcC");
    const QByteArray mdat = firstBox(single, "mdat");
    // A box of 8 bytes is only a header, with no coded data in it.
    if (hvcC.isEmpty() || mdat.size() <= 8) return {};
    const QByteArray coded = mdat.mid(8);  // the one tile's data

    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + "mif1heic");
    // The explicit length is needed because the bytes contain zeros, which would end a plain C
    // string.
    const QByteArray grid = QByteArray("\0\x01\0\0", 4) + u32(width) + u32(height);  // 1 × 1, 32-bit sizes
    // The offset takes four bytes whatever its value, so the box has the same length in the
    // measuring pass and in the final one.
    const auto meta = [&](quint32 tileOffset) {
        const QByteArray hdlr = fullBox("hdlr", 0, u32(0) + "pict" + QByteArray(12, '\0') + QByteArray(1, '\0'));
        const QByteArray pitm = fullBox("pitm", 0, u16(1));
        const QByteArray iinf =
            fullBox("iinf", 0,
                    u16(2) + fullBox("infe", 2, u16(1) + u16(0) + "grid" + QByteArray(1, '\0')) +
                        fullBox("infe", 2, u16(2) + u16(0) + "hvc1" + QByteArray(1, '\0')));
        // Item 1 is derived from one item, number 2.
        const QByteArray iref = fullBox("iref", 0, box("dimg", u16(1) + u16(1) + u16(2)));
        const QByteArray ispeTile = fullBox("ispe", 0, u32(quint32(tile.width())) + u32(quint32(tile.height())));
        // Properties are numbered from 1 in this order: codec setup 1, size 2, the same size again
        // 3. An association byte's high bit marks it essential, so 0x83 below is essential
        // property 3 and 0x02 is property 2, not essential.
        const QByteArray ipco = box("ipco", hvcC + ispeTile + ispeTile);
        // Item 1 (the grid): the tile's size, marked essential; item 2: the codec setup and its size.
        const QByteArray ipma = fullBox("ipma", 0,
                                        u32(2) + u16(1) + QByteArray("\x01\x83", 2) + u16(2) +
                                            QByteArray("\x02\x81\x02", 3));
        const QByteArray iprp = box("iprp", ipco + ipma);
        const QByteArray idat = box("idat", grid);
        // 0x44 gives offsets and lengths four bytes each; the next byte leaves out base offset and
        // index. Item 1 uses construction method 1, so its offset 0 and length 12 count within
        // idat; item 2 uses method 0, an offset from the start of the file.
        const QByteArray iloc =
            fullBox("iloc", 1,
                    QByteArray("\x44\x00", 2) + u16(2) + u16(1) + u16(1) + u16(0) + u16(1) + u32(0) +
                        u32(quint32(grid.size())) + u16(2) + u16(0) + u16(0) + u16(1) + u32(tileOffset) +
                        u32(quint32(coded.size())));
        return fullBox("meta", 0, hdlr + pitm + iinf + iref + iprp + idat + iloc);
    };
    // The final 8 skips mdat's own header, so the offset points at the first coded byte.
    const quint32 tileOffset = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(tileOffset) + box("mdat", coded);
}

HeicTile heicTileOf(const QImage& picture) {
    const QByteArray single = heicOf(picture);
    HeicTile tile;
    const QByteArray mdat = firstBox(single, "mdat");
    tile.hvcC = firstBox(single, "hvcC");
    // A failed encode returns before `coded` and the sizes are set.
    if (tile.hvcC.isEmpty() || mdat.size() <= 8) return tile;
    tile.coded = mdat.mid(8);
    tile.width = quint32(picture.width());
    tile.height = quint32(picture.height());
    return tile;
}

// Rows and columns are stored less one in a byte each, so each must be 1 to 256; 0 would read as
// 256.
QByteArray heifGridDescription(quint32 rows, quint32 columns, quint32 width, quint32 height) {
    // Version 0, 32-bit sizes.
    return QByteArray("\0\x01", 2) + char(rows - 1) + char(columns - 1) + u32(width) + u32(height);
}

// The eight zero bytes are the canvas fill colour. Each input then has a horizontal and a vertical
// offset, both 0, so `inputs` should equal the number of items the overlay refers to.
QByteArray heifOverlayDescription(quint32 width, quint32 height, int inputs) {
    QByteArray description = QByteArray("\0\x01", 2) + QByteArray(8, '\0') + u32(width) + u32(height);
    for (int i = 0; i < inputs; ++i) description += u32(0) + u32(0);
    return description;
}

namespace {

// Writes the description as given, without checking that it makes sense: repeated primaries, ids
// and locations all go through, which craftedHeifFiles depends on.
QByteArray metaBox(const HeicTile& tile, const HeifMeta& meta, quint32 tileOffset) {
    QByteArray children = fullBox("hdlr", 0, u32(0) + "pict" + QByteArray(12, '\0') + QByteArray(1, '\0'));
    for (const quint32 primary : meta.primaries) children += fullBox("pitm", 0, u16(primary));

    QByteArray entries;
    for (const HeifItem& item : meta.items) entries += fullBox("infe", 2, u16(item.id) + u16(0) + item.type + '\0');
    children += fullBox("iinf", 0, u16(quint32(meta.items.size())) + entries);

    if (!meta.references.isEmpty()) {
        QByteArray references;
        for (const HeifReference& reference : meta.references) {
            QByteArray content = u16(reference.from) + u16(quint32(reference.to.size()));
            for (const quint32 to : reference.to) content += u16(to);
            references += box(reference.kind.constData(), content);
        }
        children += fullBox("iref", 0, references);
    }

    // Property 1 is the codec setup; then each item's size and alpha marks.
    QByteArray properties = tile.hvcC;
    // The number of the last property written, which must stay within the seven bits left beside
    // the essential mark. With a sized grid and then a sized tile, the grid gets 0x82 and the tile
    // 0x81 and 0x83.
    int count = 1;
    QByteArray associations;
    int associated = 0;
    for (const HeifItem& item : meta.items) {
        // Such an item gets no association entry, so it must not be counted in `associated`
        // either.
        if (!item.hasProperties) continue;
        QByteArray own;
        if (item.type == "hvc1") own += char(0x81);
        if (item.width > 0) {
            properties += fullBox("ispe", 0, u32(item.width) + u32(item.height));
            own += char(0x80 | ++count);
        }
        if (item.alpha) {
            properties += fullBox("auxC", 0, QByteArray("urn:mpeg:hevc:2015:auxid:1") + '\0');
            own += char(0x80 | ++count);
        }
        associations += u16(item.id) + char(own.size()) + own;
        ++associated;
    }
    children += box("iprp", box("ipco", properties) + fullBox("ipma", 0, u32(quint32(associated)) + associations));

    QByteArray idat;
    QByteArray locations;
    int located = 0;
    const auto locate = [&](const HeifItem& item) {
        // Every hvc1 item points at the same coded bytes in mdat; its own `data` is not used.
        if (item.type == "hvc1") {
            locations += u16(item.id) + u16(0) + u16(0) + u16(1) + u32(tileOffset) + u32(quint32(tile.coded.size()));
        } else {
            // The offset is idat's length so far, so it must be read before the item's data is
            // appended: after a first grid of 12 bytes, the next item starts at 12.
            locations += u16(item.id) + u16(1) + u16(0) + u16(1) + u32(quint32(idat.size())) +
                         u32(quint32(item.data.size()));
            idat += item.data;
        }
        ++located;
    };
    for (const HeifItem& item : meta.items) {
        if (item.located) locate(item);
    }
    // These come after the items' own locations, so an id named here again has its second location
    // later in the table.
    for (const HeifItem& item : meta.moreLocations) locate(item);
    children += box("idat", idat);
    // Locations do not say which idat they mean, so the same offset and length can be read in
    // either box.
    if (!meta.secondIdat.isEmpty()) children += box("idat", meta.secondIdat);
    children += fullBox("iloc", 1, QByteArray("\x44\x00", 2) + u16(quint32(located)) + locations);
    return fullBox("meta", 0, children);
}

}  // namespace

QByteArray heifFileOf(const HeicTile& tile, const QList<HeifMeta>& metas) {
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + "mif1heic");
    const auto metaBoxes = [&](quint32 tileOffset) {
        QByteArray all;
        for (const HeifMeta& meta : metas) all += metaBox(tile, meta, tileOffset);
        return all;
    };
    // All the meta boxes precede mdat and share this offset, so they are measured together.
    const quint32 tileOffset = quint32(ftyp.size() + metaBoxes(0).size() + 8);
    return ftyp + metaBoxes(tileOffset) + box("mdat", tile.coded);
}

QByteArray heicTiledPhoto(const HeicTile& tile, quint32 columns, quint32 rows) {
    HeifMeta meta;
    const quint32 width = tile.width * columns;
    const quint32 height = tile.height * rows;
    meta.items = {{1, "grid", heifGridDescription(rows, columns, width, height), width, height},
                  {2, "hvc1", {}, tile.width, tile.height}};
    HeifReference tiles{"dimg", 1, {}};
    // Every cell shows the same coded tile: 3 columns and 2 rows refer to item 2 six times. The
    // count is written in 16 bits, so columns × rows must stay below 65536.
    for (quint32 i = 0; i < columns * rows; ++i) tiles.to.append(2);
    meta.references = {tiles};
    return heifFileOf(tile, {meta});
}

// Each file gives a reader two answers to one question, hides a huge picture behind a small one,
// or derives a picture from an unsuitable item.
std::vector<CraftedHeif> craftedHeifFiles(const HeicTile& tile) {
    // 16384 × 16384 pixels: 1 GiB once decoded. Each file is a few hundred bytes.
    const quint32 huge = 16384;
    // The width serves as the height too, so the tile is taken to be square.
    const quint32 side = tile.width;
    const QByteArray hugeGrid = heifGridDescription(1, 1, huge, huge);
    const QByteArray smallGrid = heifGridDescription(1, 1, side, side);
    const HeifItem tileItem{2, "hvc1", {}, side, side};
    const HeifReference gridOfTile{"dimg", 1, {2}};
    const auto grid = [&](quint32 id, const QByteArray& description) {
        // The size property is the tile's even when the description claims 16384 × 16384, so the
        // two can disagree.
        return HeifItem{id, "grid", description, side, side};
    };
    const auto file = [&](const HeifMeta& meta) { return heifFileOf(tile, {meta}); };

    // The fields in order are primaries, items, references, extra locations and second idat. Here
    // one pitm box names the huge grid and the other the plain tile.
    HeifMeta twoPrimaries{{1, 2}, {grid(1, hugeGrid), tileItem}, {gridOfTile}, {}, {}};
    // Item 1 is listed as a grid and then as hvc1. The second entry brings no location or
    // properties, so only the type is in conflict.
    HeifItem tileTypeAgain{1, "hvc1", {}, side, side};
    tileTypeAgain.located = false;
    tileTypeAgain.hasProperties = false;
    HeifMeta twoTypes{{1}, {grid(1, hugeGrid), tileTypeAgain, tileItem}, {gridOfTile}, {}, {}};
    // Item 1 is found at offset 0 of idat (the huge grid) and again at offset 12 (the small one).
    HeifMeta twoLocations{{1}, {grid(1, hugeGrid), tileItem}, {gridOfTile}, {grid(1, smallGrid)}, {}};
    // Both descriptions are 12 bytes long, so item 1's one location fits either idat.
    HeifMeta twoIdats{{1}, {grid(1, hugeGrid), tileItem}, {gridOfTile}, {}, smallGrid};
    HeifMeta smallMeta{{1}, {grid(1, smallGrid), tileItem}, {gridOfTile}, {}, {}};
    HeifMeta hugeMeta{{1}, {grid(1, hugeGrid), tileItem}, {gridOfTile}, {}, {}};
    HeifItem alphaGrid = grid(1, hugeGrid);
    alphaGrid.alpha = true;
    // The primary is an ordinary tile; the huge grid comes in only as its alpha plane, through the
    // auxl reference from 1 to 2.
    HeifMeta gridAsAlpha{{2}, {alphaGrid, tileItem, {3, "hvc1", {}, side, side}},
                         {{"dimg", 1, {3}}, {"auxl", 1, {2}}}, {}, {}};
    // The primary grid is small, but its single tile is item 3, itself a huge grid made from item
    // 2.
    HeifMeta gridAsTile{{1}, {grid(1, smallGrid), tileItem, grid(3, hugeGrid)},
                        {{"dimg", 1, {3}}, {"dimg", 3, {2}}}, {}, {}};
    HeifMeta overlayOfExif{{1}, {{1, "iovl", heifOverlayDescription(side, side, 1), side, side},
                                 {3, "Exif", QByteArray(4, '\0') + "MM\0*\0\0\0\x08\0\0", 0, 0}},
                           {{"dimg", 1, {3}}}, {}, {}};
    overlayOfExif.items[1].hasProperties = false;
    // A tile of a tiled image ('hvt1') is no picture to libheif 1.15 either.
    HeifMeta overlayOfTile = overlayOfExif;
    // As the type is not hvc1, metaBox still stores the item's data in idat.
    overlayOfTile.items[1].type = "hvt1";
    // The grid names itself as its tile, so following the references never reaches a coded
    // picture.
    HeifMeta ownTile{{1}, {grid(1, smallGrid), tileItem}, {{"dimg", 1, {1}}}, {}, {}};

    return {
        {"two-primary-items.heic", file(twoPrimaries), false},
        {"two-entries-for-one-item.heic", file(twoTypes), false},
        {"two-locations-for-one-item.heic", file(twoLocations), false},
        {"two-idat-boxes.heic", file(twoIdats), false},
        {"two-meta-boxes.heic", heifFileOf(tile, {smallMeta, hugeMeta}), false},
        {"grid-as-alpha-plane.heic", file(gridAsAlpha), true},
        {"grid-as-tile-of-grid.heic", file(gridAsTile), true},
        {"overlay-of-exif-item.heic", file(overlayOfExif), false},
        {"overlay-of-tile-item.heic", file(overlayOfTile), false},
        {"grid-of-itself.heic", file(ownTile), false},
    };
}

// Each entry costs six bytes but announces `extentsEach` extents: 1,000 entries of 65,535 claim
// over 65 million in about 6 kB. Both arguments must fit in 16 bits.
QByteArray heifLocationFlood(quint32 entries, quint32 extentsEach) {
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + "mif1heic");
    const QByteArray hdlr = fullBox("hdlr", 0, u32(0) + "pict" + QByteArray(12, '\0') + QByteArray(1, '\0'));
    const QByteArray iinf = fullBox("iinf", 0, u16(1) + fullBox("infe", 2, u16(1) + u16(0) + "hvc1" + '\0'));
    // Offset, length and base offset sizes of 0 bytes: an extent takes no byte of the file.
    QByteArray locations = QByteArray("\0\0", 2) + u16(entries);
    for (quint32 id = 1; id <= entries; ++id) locations += u16(id) + u16(0) + u16(extentsEach);
    return ftyp + fullBox("meta", 0, hdlr + fullBox("pitm", 0, u16(1)) + iinf + fullBox("iloc", 0, locations));
}

// Items 1 to `levels` each lead to the next, and the last to a coded item, unless the shape is a
// cycle. Only types and references are written: there are no locations and no picture data.
QByteArray heifDerivationChain(quint32 levels, HeifChainShape shape) {
    const quint32 coded = levels + 1;
    const quint32 head = shape == HeifChainShape::headLast ? levels + 2 : 1;
    QByteArray items;
    QByteArray references;
    quint32 count = 0;
    const auto item = [&](quint32 id, const char* type) {
        // Version 3 has 32-bit ids, as do the pitm and iref versions used below, so a chain can be
        // longer than 65,535 items.
        items += fullBox("infe", 3, u32(id) + u16(0) + type + '\0');
        ++count;
    };
    const auto derived = [&](quint32 from, quint32 to) { references += box("dimg", u32(from) + u16(1) + u32(to)); };
    // The alpha plane refers to the picture it belongs to.
    const auto alpha = [&](quint32 of, quint32 plane) { references += box("auxl", u32(plane) + u16(1) + u32(of)); };
    for (quint32 id = 1; id <= levels; ++id) {
        // With alphaAndDerived, the even ids reach the next item as their alpha plane and the odd
        // ones by derivation.
        const bool withAlpha = shape == HeifChainShape::alphaPlanes ||
                               (shape == HeifChainShape::alphaAndDerived && id % 2 == 0);
        item(id, withAlpha ? "hvc1" : "iden");
        const bool last = id == levels;
        // For three levels the chain runs 1, 2, 3 and then the coded item 4; in a cycle, 3 leads
        // back to 1 and item 4 is left unreferenced.
        const quint32 next = !last ? id + 1 : shape == HeifChainShape::cycle ? 1 : coded;
        if (withAlpha) {
            alpha(id, next);
        } else {
            derived(id, next);
        }
    }
    item(coded, "hvc1");
    // The primary is then the last item in the table, and it derives from the first.
    if (shape == HeifChainShape::headLast) {
        item(head, "iden");
        derived(head, 1);
    }
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + "mif1heic");
    const QByteArray hdlr = fullBox("hdlr", 0, u32(0) + "pict" + QByteArray(12, '\0') + QByteArray(1, '\0'));
    const QByteArray iprp = box("iprp", box("ipco", fullBox("ispe", 0, u32(64) + u32(64))));
    return ftyp + fullBox("meta", 0,
                          hdlr + fullBox("pitm", 1, u32(head)) + fullBox("iinf", 1, u32(count) + items) +
                              fullBox("iref", 1, references) + iprp);
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Empty when libheif has no HEVC encoder. Transparency is dropped, as only red, green and blue are
// copied.
QByteArray heicOf(const QImage& source) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code !=
        heif_error_Ok)
        return {};
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* image = nullptr;
    heif_image_create(source.width(), source.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, source.width(), source.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = source.pixel(x, y);
            // Rows are `stride` bytes apart, which can be more than width × 3 because of padding.
            uint8_t* out = plane + y * stride + x * 3;
            out[0] = uint8_t(qRed(p));
            out[1] = uint8_t(qGreen(p));
            out[2] = uint8_t(qBlue(p));
        }
    heif_context_encode_image(context.get(), image, encoder, nullptr, nullptr);
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray bytes;
    // libheif takes a plain C callback, so the lambda captures nothing and gets the target array
    // through `userdata`.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                           static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data),
                                                                      qsizetype(size));
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

// The pixel data stays that of an 8 × 8 picture, so the file is tiny whatever size it claims.
QByteArray pngClaimingSize(quint32 width, quint32 height) {
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray png = encoded(small, "PNG");
    // The IHDR chunk: width and height after the signature, length and type.
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    // The checksum covers the chunk's type and data, 4 + 13 bytes from offset 12, and follows them
    // at 29. It must be computed after both sizes are in.
    putBigEndian(png, 29, crc32(png.mid(12, 17)));
    return png;
}

}  // namespace testsupport
