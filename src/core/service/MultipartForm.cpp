/*
 * Builds a multipart/form-data body as a list of pieces and plays them back as one read-only
 * device. Text gathers in m_pending until a file or the end of the form turns it into a piece,
 * which keeps the pieces in sending order. finish() moves the pieces into the stream, so it is the
 * last call on a form.
 */
#include "service/MultipartForm.h"

#include "service/NativeAPIClientError.h"

#include <QFile>
#include <QUuid>

#include <cstring>

namespace service {

namespace {

// The pieces read one after another as one device.
class MultipartStream final : public QIODevice {
public:
    explicit MultipartStream(std::vector<MultipartForm::Piece> pieces) : m_pieces(std::move(pieces)) {
        // Summed once: a file that grows later is still sent only up to the length noted for its
        // piece.
        for (const auto& piece : m_pieces) m_size += piece.length;
        // Unbuffered: the position Qt reports is the one the pieces are read from.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return m_size; }
    [[nodiscard]] qint64 bytesAvailable() const override {
        return m_size - m_offset + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return m_offset >= m_size; }

    bool seek(qint64 position) override {
        // Qt's own position and m_offset must move together, so an impossible target is refused
        // before either changes. The end itself is a valid target.
        if (position < 0 || position > m_size || !QIODevice::seek(position)) return false;
        m_offset = position;
        return true;
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 written = 0;
        while (written < maxSize && m_offset < m_size) {
            // Finds the piece that holds m_offset. With lengths 100, 0 and 50 and offset 120, the
            // walk passes the first two and stops at the third with start 100, so `within` is 20
            // and at most 30 bytes are wanted. The index stays in range because m_offset is below
            // the sum of all lengths.
            size_t index = 0;
            qint64 start = 0;
            while (start + m_pieces[index].length <= m_offset) start += m_pieces[index++].length;
            const MultipartForm::Piece& piece = m_pieces[index];
            const qint64 within = m_offset - start;
            const qint64 wanted = qMin(maxSize - written, piece.length - within);
            qint64 got = wanted;
            if (piece.file) {
                // Positioned on every pass, so a seek() of the whole body needs no bookkeeping per
                // file.
                if (!piece.file->seek(within)) return fail(piece.file->errorString());
                got = piece.file->read(data + written, wanted);
                if (got < 0) return fail(piece.file->errorString());
                // A file that shrank would leave the body shorter than announced.
                if (got == 0) return fail(QStringLiteral("The file changed while it was being sent."));
            } else {
                std::memcpy(data + written, piece.bytes.constData() + within, static_cast<size_t>(wanted));
            }
            written += got;
            m_offset += got;
        }
        return written;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 fail(const QString& reason) {
        setErrorString(reason);
        return -1;
    }

    std::vector<MultipartForm::Piece> m_pieces;
    qint64 m_size = 0;
    qint64 m_offset = 0;
};

}  // namespace

// The random UUID makes it practically impossible for the boundary to occur inside a field or a
// file.
MultipartForm::MultipartForm(const QString& boundaryPrefix)
    : m_boundary(boundaryPrefix.toUtf8() + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper()) {}

MultipartForm::~MultipartForm() = default;
MultipartForm::MultipartForm(MultipartForm&&) noexcept = default;
MultipartForm& MultipartForm::operator=(MultipartForm&&) noexcept = default;

QByteArray MultipartForm::contentType() const {
    return "multipart/form-data; boundary=" + m_boundary;
}

void MultipartForm::appendLine(const QByteArray& line) {
    m_pending += line;
    m_pending += "\r\n";
}

void MultipartForm::flushPending() {
    if (m_pending.isEmpty()) return;
    Piece piece;
    // Taken before the move, which may leave m_pending empty.
    piece.length = m_pending.size();
    piece.bytes = std::move(m_pending);
    m_pieces.push_back(std::move(piece));
    m_pending.clear();
}

void MultipartForm::appendField(const QString& name, const QString& value) {
    appendLine("--" + m_boundary);
    appendLine("Content-Disposition: form-data; name=\"" + escapedParameter(name) + '"');
    // The empty line ends the part's headers; what follows is its value.
    appendLine({});
    appendLine(value.toUtf8());
}

void MultipartForm::appendFile(const QString& name, const QString& filename, const QString& mimeType,
                               const QUrl& fileURL) {
    const QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.toString();
    // These checks run before the first appendLine(), so a throw leaves the form as it was.
    if (!fileURL.isLocalFile()) throw FileReadError(path, QStringLiteral("not a local file"));
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) throw FileReadError(path, file->errorString());
    // A pipe has no fixed size and cannot seek, and the stream relies on both.
    if (file->isSequential()) throw FileReadError(path, QStringLiteral("not a regular file"));

    appendLine("--" + m_boundary);
    appendLine("Content-Disposition: form-data; name=\"" + escapedParameter(name) + "\"; filename=\"" +
               escapedParameter(filename) + '"');
    appendLine("Content-Type: " + mimeType.toUtf8());
    appendLine({});
    // The headers must become a piece before the file does, or they would be sent after its bytes.
    flushPending();
    Piece piece;
    piece.length = file->size();
    piece.file = std::move(file);
    m_pieces.push_back(std::move(piece));
    appendLine({});  // the CRLF that ends the file's bytes
}

qint64 MultipartForm::contentLength() const {
    // The closing line is not in m_pending until finish(), so it is counted here: two dashes, the
    // boundary, two dashes and CRLF, which is the boundary plus 6. Ask before finish(), which
    // moves the pieces away.
    qint64 total = m_pending.size() + m_boundary.size() + 6;  // "--<boundary>--\r\n"
    for (const auto& piece : m_pieces) total += piece.length;
    return total;
}

std::unique_ptr<QIODevice> MultipartForm::finish() {
    appendLine("--" + m_boundary + "--");
    flushPending();
    return std::make_unique<MultipartStream>(std::move(m_pieces));
}

QByteArray MultipartForm::escapedParameter(const QString& value) {
    // A name such as a"b.pdf goes out as a%22b.pdf; a '%' already in the name is left alone.
    QByteArray result = value.toUtf8();
    result.replace('"', "%22");
    result.replace('\r', "%0D");
    result.replace('\n', "%0A");
    return result;
}

}  // namespace service
