#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <vector>

namespace testsupport {

// The picture encoded as HEIC with libheif's HEVC encoder; empty when there is none.
[[nodiscard]] QByteArray heicOf(const QImage& source);

// A HEIC file whose primary image is a grid of one tile (`tile`, encoded with libheif) on a
// canvas of `width` × `height`, while the grid's own size property claims the tile's size.
// Empty when libheif has no HEVC encoder.
[[nodiscard]] QByteArray heicGridOf(const QImage& tile, quint32 width, quint32 height);

// One HEVC-coded picture as libheif writes it: its codec setup (the hvcC box) and its data.
struct HeicTile {
    QByteArray hvcC;
    QByteArray coded;
    quint32 width = 0;
    quint32 height = 0;
};
// Empty `coded` when libheif has no HEVC encoder.
[[nodiscard]] HeicTile heicTileOf(const QImage& picture);

// HEIF files made box by box around one coded tile.
struct HeifItem {
    quint32 id = 0;
    QByteArray type;  // "hvc1" items are the tile; every other item's `data` goes in the idat box
    QByteArray data;
    quint32 width = 0;  // its size property; none when 0
    quint32 height = 0;
    bool alpha = false;        // marked as an alpha plane
    bool located = true;       // has an entry in the iloc box
    bool hasProperties = true;  // has an entry in the ipma box
};
struct HeifReference {
    QByteArray kind;  // "dimg", "auxl", ...
    quint32 from = 0;
    QList<quint32> to;
};
struct HeifMeta {
    QList<quint32> primaries{1};  // one pitm box each
    QList<HeifItem> items;        // one infe entry each
    QList<HeifReference> references;
    QList<HeifItem> moreLocations;  // iloc entries after the items' own
    QByteArray secondIdat;          // a second idat box when not empty
};
// ftyp, the meta boxes in order, then the tile's data in mdat.
[[nodiscard]] QByteArray heifFileOf(const HeicTile& tile, const QList<HeifMeta>& metas);
// The description of a grid of `rows` × `columns` tiles, or of an overlay of `inputs` pictures
// (all at 0, 0), on a canvas of `width` × `height`.
[[nodiscard]] QByteArray heifGridDescription(quint32 rows, quint32 columns, quint32 width, quint32 height);
[[nodiscard]] QByteArray heifOverlayDescription(quint32 width, quint32 height, int inputs);
// A grid of `columns` × `rows` copies of the tile: how phones store their photos.
[[nodiscard]] QByteArray heicTiledPhoto(const HeicTile& tile, quint32 columns, quint32 rows);

// Small files that once made a HEIF reader decode far more than its size check read, or abort.
struct CraftedHeif {
    const char* name;
    QByteArray bytes;
    bool tooLarge;  // refused as too large; otherwise as undecodable
};
[[nodiscard]] std::vector<CraftedHeif> craftedHeifFiles(const HeicTile& tile);

// A HEIF file of one coded item whose iloc box (version 0) holds `entries` locations, each
// declaring `extentsEach` extents with 0-byte offsets and lengths: 6 bytes of file a location.
[[nodiscard]] QByteArray heifLocationFlood(quint32 entries, quint32 extentsEach);

// A HEIF file whose primary item heads a chain of derived images ('iden', 32-bit item ids),
// each derived from the next, down to one coded item of 64 × 64 pixels.
enum class HeifChainShape {
    straight,  // `levels` derived images, items 1 to `levels`; the primary is item 1
    headLast,  // one more above them, the primary, with the highest id: it is reached last
    cycle,     // the last of `levels` derived images is derived from the first
    // Decoded as deeply, by other references: each of items 1 to `levels` has the next item as
    // its alpha plane ('auxl'), all of them coded pictures; or every other one does and the
    // others are derived images of the next.
    alphaPlanes,
    alphaAndDerived,
};
[[nodiscard]] QByteArray heifDerivationChain(quint32 levels, HeifChainShape shape = HeifChainShape::straight);

// A small, well-formed PNG whose header claims `width` × `height` pixels.
[[nodiscard]] QByteArray pngClaimingSize(quint32 width, quint32 height);

// The picture in `format` ("PNG", "JPEG").
[[nodiscard]] QByteArray encoded(const QImage& image, const char* format, int quality = 92);

}  // namespace testsupport
