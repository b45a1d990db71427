// Qt's image allocation limit is one value for the whole process: the readers of pictures the
// user chose and of pictures a page sends share it, so none of them may change it.
#include "app/ShellBridge.h"
#include "common/ImageLoader.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFuture>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtConcurrent>

namespace {

TEST(ImageReadsAtOnce, EachReadOnAWorkerThreadGetsItsOwnAnswerAndTheLimitNeverMoves) {
    using Failure = common::ImageLoader::Failure;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // 30 M pixels, 120 MB decoded: inside the loader's limit, and past what a page may send.
    QImage photo(6000, 5000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString photoPath = write(QStringLiteral("photo.png"), testsupport::encoded(photo, "PNG"));
    // A header claiming 60000 × 60000 pixels: past the limit.
    const QString hugePath = write(QStringLiteral("huge.png"), testsupport::pngClaimingSize(60000, 60000));
    QImage small(32, 32, QImage::Format_RGB32);
    small.fill(Qt::white);
    const QString smallDataUrl =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(testsupport::encoded(small, "PNG").toBase64());

    const int limit = QImageReader::allocationLimit();
    EXPECT_EQ(limit, common::ImageLoader::allocationLimitMegabytes);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QFuture<common::ImageLoader::Loaded> photoRead =
            QtConcurrent::run([&] { return common::ImageLoader::read(photoPath); });
        QFuture<common::ImageLoader::Loaded> hugeRead =
            QtConcurrent::run([&] { return common::ImageLoader::read(hugePath); });
        // A page's pictures decoded meanwhile.
        QFuture<int> pageImages = QtConcurrent::run([&] {
            int decoded = 0;
            for (int i = 0; i < 40; ++i) decoded += ImageTextHandler::decodeImage(smallDataUrl).isNull() ? 0 : 1;
            return decoded;
        });
        const common::ImageLoader::Loaded loaded = photoRead.result();
        EXPECT_FALSE(loaded.failure);
        EXPECT_EQ(loaded.image.size(), QSize(6000, 5000));
        EXPECT_EQ(hugeRead.result().failure, Failure::tooLarge);
        EXPECT_EQ(pageImages.result(), 40);
        EXPECT_EQ(QImageReader::allocationLimit(), limit);
    }
}

}  // namespace
