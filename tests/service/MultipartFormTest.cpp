/*
 * Builds multipart bodies from fields and files on disk and compares them byte for byte with the
 * expected text. A form takes its parts in order, then finish() turns them into one device that is
 * read as a stream and can be rewound, as a resend needs. The size is announced before the file is
 * read, so a file that changes afterwards has to show as an error.
 */
#include "service/MultipartForm.h"
#include "service/NativeAPIClientError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The QFile closes, and so flushes, when it leaves scope: the bytes are written by the time the
// caller gets the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

QByteArray readInChunks(QIODevice& device, qint64 chunk) {
    QByteArray result;
    while (!device.atEnd()) {
        const QByteArray piece = device.read(chunk);
        // A device that fails midway can give empty reads without reaching its end; leaving here
        // avoids an endless loop.
        if (piece.isEmpty()) break;
        result += piece;
    }
    return result;
}

TEST(MultipartForm, StreamsFieldsFileAndTrailerAsOneSeekableBody) {
    QTemporaryDir dir;
    // The length 9 is given because the literal begins with a zero byte, which would otherwise end
    // it at once. The content holds line breaks and a boundary-like --x, and the 70000 further
    // bytes make it span many 4096-byte reads.
    const QByteArray content = QByteArray("\x00\x01\r\n--x\r\n", 9) + QByteArray(70000, 'z');
    const QString path = writeFile(dir, QStringLiteral("notes.bin"), content);

    service::MultipartForm form(QStringLiteral("Boundary-"));
    form.appendField(QStringLiteral("title"), QStringLiteral("Week \"3\""));
    // The quote and the line break in the file name must be escaped, or they would end the header
    // early. In a field's value, as in the title above, quotes stay as they are.
    form.appendFile(QStringLiteral("file"), QStringLiteral("a\"b\r\n.bin"),
                    QStringLiteral("application/octet-stream"), QUrl::fromLocalFile(path));
    const QByteArray b = form.boundary();
    const QByteArray expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nWeek \"3\"\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%22b%0D%0A.bin\"\r\n" +
        "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + b + "--\r\n";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Boundary-[0-9A-F-]{36}$"))
                    .match(QString::fromLatin1(b))
                    .hasMatch());
    EXPECT_EQ(form.contentLength(), expected.size());

    const std::unique_ptr<QIODevice> body = form.finish();
    EXPECT_EQ(body->size(), expected.size());
    // Any read size gives the same bytes, across the edges of the pieces.
    for (const qint64 chunk : {qint64(1) << 20, qint64(7), qint64(4096)}) {
        SCOPED_TRACE(chunk);
        ASSERT_TRUE(body->reset());
        EXPECT_EQ(readInChunks(*body, chunk), expected);
    }
    ASSERT_TRUE(body->seek(expected.size() - 10));
    EXPECT_EQ(body->readAll(), expected.right(10));
}

TEST(MultipartForm, AFileThatCannotBeReadOrShrinksNeverMakesABody) {
    QTemporaryDir dir;
    service::MultipartForm missing(QStringLiteral("x-"));
    EXPECT_THROW(
        missing.appendFile(QStringLiteral("file"), QStringLiteral("gone"), QStringLiteral("text/plain"),
                           QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt")))),
        service::FileReadError);
    EXPECT_THROW(
        missing.appendFile(QStringLiteral("file"), QStringLiteral("web"), QStringLiteral("text/plain"),
                           QUrl(QStringLiteral("https://example.org/a.txt"))),
        service::FileReadError);

    const QString path = writeFile(dir, QStringLiteral("draft.txt"), QByteArray(5000, 'd'));
    service::MultipartForm form(QStringLiteral("x-"));
    form.appendFile(QStringLiteral("file"), QStringLiteral("draft.txt"), QStringLiteral("text/plain"),
                    QUrl::fromLocalFile(path));
    const std::unique_ptr<QIODevice> body = form.finish();
    // Shrinks the file after finish() has fixed the size: 5000 bytes were announced for it and 100
    // are left.
    ASSERT_TRUE(QFile::resize(path, 100));
    // It fails instead of ending early with fewer bytes than it announced.
    EXPECT_LT(body->readAll().size(), body->size());
    EXPECT_FALSE(body->errorString().isEmpty());
}

}  // namespace
