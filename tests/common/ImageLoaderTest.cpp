#include "common/ImageLoader.h"

#include "Processes.h"
#include "TestImages.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <sys/resource.h>

namespace {

// A 40 × 20 picture, red on the left half and blue on the right.
QImage halves() {
    QImage image(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

bool near(QColor c, int r, int g, int b) {
    return std::abs(c.red() - r) < 60 && std::abs(c.green() - g) < 60 && std::abs(c.blue() - b) < 60;
}

// A JPEG whose EXIF orientation (6) says: turn it a quarter clockwise to show it.
QByteArray jpegTurnedByExif(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("MM\0*\0\0\0\x08", 8) +
                            QByteArray("\0\x01", 2) + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) +
                            QByteArray(4, '\0');
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

class ImageLoading : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir m_dir;
};

TEST_F(ImageLoading, AppliesTheExifOrientation) {
    const QImage turned =
        common::ImageLoader::load(write(QStringLiteral("turned.jpg"), jpegTurnedByExif(halves())));
    ASSERT_EQ(turned.size(), QSize(20, 40));
    EXPECT_TRUE(near(turned.pixelColor(10, 5), 255, 0, 0));  // the left half is on top now
    EXPECT_TRUE(near(turned.pixelColor(10, 35), 0, 0, 255));
}

TEST_F(ImageLoading, ReadsHeicThroughLibheif) {
    const QByteArray heic = testsupport::heicOf(halves());
    ASSERT_FALSE(heic.isEmpty()) << "libheif has an HEVC encoder on Debian";
    // The extension says nothing: the content decides.
    const QImage image = common::ImageLoader::load(write(QStringLiteral("photo.dat"), heic));
    ASSERT_EQ(image.size(), QSize(40, 20));
    EXPECT_TRUE(near(image.pixelColor(5, 10), 255, 0, 0));
    EXPECT_TRUE(near(image.pixelColor(35, 10), 0, 0, 255));
}

TEST_F(ImageLoading, RefusesWhatIsNoPictureOrTooLargeAndSaysWhich) {
    using Failure = common::ImageLoader::Failure;
    QByteArray truncatedHeic = testsupport::heicOf(halves());
    ASSERT_FALSE(truncatedHeic.isEmpty());
    truncatedHeic.truncate(truncatedHeic.size() / 2);
    const QByteArray png = testsupport::encoded(halves(), "PNG");
    const struct {
        const char* name;
        QByteArray bytes;
        Failure failure;
    } cases[] = {
        {"x.png", "hello", Failure::unreadable},
        // A header that claims 60000 × 60000 pixels: refused before any allocation.
        {"huge.png", testsupport::pngClaimingSize(60000, 60000), Failure::tooLarge},
        {"cut.png", png.left(png.size() - 30), Failure::undecodable},
        {"cut.heic", truncatedHeic, Failure::undecodable},
    };
    for (const auto& c : cases) {
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        const common::ImageLoader::Loaded loaded = common::ImageLoader::read(path);
        EXPECT_TRUE(loaded.image.isNull()) << c.name;
        EXPECT_EQ(loaded.failure, c.failure) << c.name;
        EXPECT_TRUE(common::ImageLoader::load(path).isNull()) << c.name;
    }
    EXPECT_EQ(common::ImageLoader::read(m_dir.filePath(QStringLiteral("missing.jpg"))).failure,
              Failure::unreadable);
    const common::ImageLoader::Loaded good = common::ImageLoader::read(write(QStringLiteral("ok.png"), png));
    EXPECT_FALSE(good.failure);
    EXPECT_EQ(good.image.size(), QSize(40, 20));
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A grid's canvas is what libheif allocates, whatever the grid's size property says: a file of
// a few hundred bytes whose canvas passes the limit is refused before anything is decoded.
TEST_F(ImageLoading, RefusesAHeicGridWhoseCanvasPassesTheLimitBeforeDecodingIt) {
    QImage tile(64, 64, QImage::Format_RGB32);
    tile.fill(Qt::darkGreen);
    const QByteArray fits = testsupport::heicGridOf(tile, 64, 64);
    ASSERT_FALSE(fits.isEmpty()) << "libheif has an HEVC encoder on Debian";
    // The same grid on a canvas inside the limit decodes: the file itself is sound.
    const common::ImageLoader::Loaded small = common::ImageLoader::read(write(QStringLiteral("grid.heic"), fits));
    EXPECT_FALSE(small.failure);
    EXPECT_EQ(small.image.size(), QSize(64, 64));

    // 12000 × 12000 pixels: 576 MB once decoded.
    const QByteArray huge = testsupport::heicGridOf(tile, 12000, 12000);
    EXPECT_LT(huge.size(), 4096);
    const QString path = write(QStringLiteral("huge-grid.heic"), huge);
    EXPECT_EQ(common::ImageLoader::heifDeclaredSize(huge), QSize(12000, 12000));
    const long before = peakResidentKilobytes();
    const common::ImageLoader::Loaded loaded = common::ImageLoader::read(path);
    EXPECT_EQ(loaded.failure, common::ImageLoader::Failure::tooLarge);
    EXPECT_TRUE(loaded.image.isNull());
    EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024) << "the canvas was allocated";
}

QImage patterned(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.setPixel(x, y, x < side / 2 ? qRgb(230, 40, 40) : qRgb(40, 40, 230));
    return image;
}

// Files of a few hundred bytes that the size check once read differently from libheif, which
// then allocated a canvas of 1 GiB, or which stopped libheif on an assertion that ended the app.
TEST_F(ImageLoading, RefusesHeicFilesThatCouldBeReadTwoWaysOrReferToNonImages) {
    const testsupport::HeicTile tile = testsupport::heicTileOf(patterned(64));
    ASSERT_FALSE(tile.coded.isEmpty()) << "libheif has an HEVC encoder on Debian";
    for (const testsupport::CraftedHeif& crafted : testsupport::craftedHeifFiles(tile)) {
        SCOPED_TRACE(crafted.name);
        EXPECT_LT(crafted.bytes.size(), 1024);
        const std::optional<QSize> declared = common::ImageLoader::heifDeclaredSize(crafted.bytes);
        if (crafted.tooLarge) {
            ASSERT_TRUE(declared);
            ASSERT_EQ(*declared, QSize(16384, 16384));
        } else {
            ASSERT_EQ(declared, std::nullopt);
        }
        const common::ImageLoader::Loaded loaded =
            common::ImageLoader::read(write(QString::fromLatin1(crafted.name), crafted.bytes));
        EXPECT_TRUE(loaded.image.isNull());
        EXPECT_EQ(loaded.failure, crafted.tooLarge ? common::ImageLoader::Failure::tooLarge
                                                   : common::ImageLoader::Failure::undecodable);
    }
}

// Files that once took the app's own box check to 4 GB for 24 KB, or past its stack: read as a
// page reads a chosen picture, on a pool thread, with the helper beside the test.
TEST_F(ImageLoading, AHeicFileCostsTheBoxCheckBoundedMemoryAndStackWhateverItDeclares) {
    using Failure = common::ImageLoader::Failure;
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        // 4,096 locations of 65,535 extents each, offsets and lengths of 0 bytes.
        {"location-flood.heic", testsupport::heifLocationFlood(4096, 65535)},
        // 150,000 items, each derived from the next.
        {"derivation-chain.heic", testsupport::heifDerivationChain(149999)},
    };
    EXPECT_LT(files[0].bytes.size(), 25 * 1024);
    EXPECT_GT(files[1].bytes.size(), 6 * 1000 * 1000);
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QString path = write(QString::fromLatin1(file.name), file.bytes);
        const long before = peakResidentKilobytes();
        const common::ImageLoader::Loaded loaded =
            QtConcurrent::run([&] { return common::ImageLoader::read(path); }).result();
        EXPECT_TRUE(loaded.image.isNull());
        EXPECT_TRUE(loaded.failure == Failure::undecodable || loaded.failure == Failure::tooLarge);
        // The file itself, read once, and what a photo's boxes keep.
        EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024) << "the box check kept what the file does not hold";
    }
}

// Chains of derived images are walked at most 16 levels deep, and the check keeps only so many
// entries whatever their sizes in the file.
TEST(HeifBoxCheck, RefusesDeepChainsCyclesAndEntriesPastItsBudget) {
    using Shape = testsupport::HeifChainShape;
    const std::optional<QSize> accepted = QSize(64, 64);
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QSize> declared;
    } cases[] = {
        {"16 levels", testsupport::heifDerivationChain(16), accepted},
        {"17 levels", testsupport::heifDerivationChain(17), std::nullopt},
        {"16 levels, the head reached last", testsupport::heifDerivationChain(15, Shape::headLast), accepted},
        {"17 levels, the head reached last", testsupport::heifDerivationChain(16, Shape::headLast), std::nullopt},
        {"10,000 levels", testsupport::heifDerivationChain(10000), std::nullopt},
        {"a cycle of 3", testsupport::heifDerivationChain(3, Shape::cycle), std::nullopt},
        {"its own input", testsupport::heifDerivationChain(1, Shape::cycle), std::nullopt},
        // libheif decodes an alpha plane (or a depth map) with its picture, and that plane's own.
        {"16 levels of alpha planes", testsupport::heifDerivationChain(16, Shape::alphaPlanes), accepted},
        {"17 levels of alpha planes", testsupport::heifDerivationChain(17, Shape::alphaPlanes), std::nullopt},
        {"5,000 levels of alpha planes", testsupport::heifDerivationChain(5000, Shape::alphaPlanes), std::nullopt},
        {"16 levels, alpha planes and derived", testsupport::heifDerivationChain(16, Shape::alphaAndDerived), accepted},
        {"17 levels, alpha planes and derived", testsupport::heifDerivationChain(17, Shape::alphaAndDerived), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::ImageLoader::heifDeclaredSize(c.bytes), c.declared) << c.name;
    }
    // No picture size in these files: only whether the boxes are accepted counts.
    EXPECT_TRUE(common::ImageLoader::heifDeclaredSize(testsupport::heifLocationFlood(4, 32)));
    EXPECT_FALSE(common::ImageLoader::heifDeclaredSize(testsupport::heifLocationFlood(4, 33)));
    // 32 extents each, as many locations as libheif reads: more entries than the budget.
    EXPECT_FALSE(common::ImageLoader::heifDeclaredSize(testsupport::heifLocationFlood(20000, 32)));
}

// A phone photo is a grid of 512-pixel tiles: 8 × 6 of them make 12.6 megapixels.
TEST_F(ImageLoading, DecodesATwelveMegapixelGridPhotoInTheHelper) {
    const testsupport::HeicTile tile = testsupport::heicTileOf(patterned(512));
    ASSERT_FALSE(tile.coded.isEmpty());
    const QString path = write(QStringLiteral("IMG_0001.HEIC"), testsupport::heicTiledPhoto(tile, 8, 6));
    const common::ImageLoader::Loaded loaded = common::ImageLoader::read(path);
    ASSERT_FALSE(loaded.failure);
    ASSERT_EQ(loaded.image.size(), QSize(4096, 3072));
    for (const QPoint tileCorner : {QPoint(0, 0), QPoint(3584, 2560), QPoint(1536, 1024)}) {
        EXPECT_TRUE(near(loaded.image.pixelColor(tileCorner + QPoint(100, 300)), 230, 40, 40)) << tileCorner.x();
        EXPECT_TRUE(near(loaded.image.pixelColor(tileCorner + QPoint(400, 300)), 40, 40, 230)) << tileCorner.x();
    }
}

// The coded stream decides the decoded size: this file says 64 × 48 and holds 8448 × 8448
// pixels (272 MB), too slow to encode in a test.
TEST_F(ImageLoading, RefusesAHeicWhoseStreamIsLargerThanItsSizeProperty) {
    QFile fixture(QStringLiteral(ORVANTA_SOURCE_DIR "/tests/common/data/stream-larger-than-declared.heic"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray bytes = fixture.readAll();
    EXPECT_EQ(common::ImageLoader::heifDeclaredSize(bytes), QSize(64, 48));
    const common::ImageLoader::Loaded loaded = common::ImageLoader::read(write(QStringLiteral("lies.heic"), bytes));
    EXPECT_TRUE(loaded.image.isNull());
    EXPECT_EQ(loaded.failure, common::ImageLoader::Failure::tooLarge);
}

// The helper itself: it limits its own address space before it reads its input (the test holds
// the input back and reads the limit meanwhile), and refuses the crafted files even when the
// app's own check is bypassed.
TEST_F(ImageLoading, TheDecoderHelperLimitsItsAddressSpaceAndChecksTheBoxesItself) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/OrvantaImageDecoder");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "built beside the test";
    const testsupport::HeicTile tile = testsupport::heicTileOf(patterned(64));
    ASSERT_FALSE(tile.coded.isEmpty());

    QProcess waiting;
    waiting.start(program, {});
    ASSERT_TRUE(waiting.waitForStarted());
    // The limits are set first thing, the processor time (60 s) last; the helper then blocks on
    // its input, which the test holds.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::softLimitOf(waiting.processId(), "Max cpu time") == 60; }))
        << "no processor-time limit";
    const qint64 space = testsupport::softLimitOf(waiting.processId(), "Max address space");
    EXPECT_GT(space, 0) << "no address-space limit";
    EXPECT_LT(space, qint64(1024) * 1024 * 1024);
    waiting.write(testsupport::heicTiledPhoto(tile, 1, 1));
    waiting.closeWriteChannel();
    ASSERT_TRUE(waiting.waitForFinished(60000));
    EXPECT_EQ(waiting.exitCode(), 0);
    EXPECT_EQ(waiting.readAllStandardOutput().size(), 12 + 64 * 64 * 4);

    for (const testsupport::CraftedHeif& crafted : testsupport::craftedHeifFiles(tile)) {
        SCOPED_TRACE(crafted.name);
        QProcess helper;
        helper.start(program, {});
        ASSERT_TRUE(helper.waitForStarted());
        helper.write(crafted.bytes);
        helper.closeWriteChannel();
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), crafted.tooLarge ? 3 : 4);
        EXPECT_TRUE(helper.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
