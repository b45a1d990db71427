// Query encoding and multipart bodies with any names and values.
#include "FuzzInput.h"
#include "common/HeaderValue.h"
#include "common/QueryEncoding.h"
#include "service/MultipartForm.h"

#include <QTemporaryFile>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    const qsizetype half = text.size() / 2;
    const QString name = text.left(half);
    const QString value = text.mid(half);

    const QString component = common::QueryEncoding::component(text);
    for (const QChar c : component) {
        if (c == QLatin1Char('&') || c == QLatin1Char('=') || c == QLatin1Char('+') ||
            c == QLatin1Char('#') || c.unicode() > 0x7e || c.unicode() < 0x21) {
            __builtin_trap();  // escapes leave only plain ASCII that cannot split the query
        }
    }
    QUrl url(QStringLiteral("https://app.example/api/x"));
    common::QueryEncoding::setQuery(url, {{name, value}, {value, name}});
    (void)common::QueryEncoding::query({{name, value}});

    // A file name can neither end a part's header early nor start another part.
    const QByteArray escaped = service::MultipartForm::escapedParameter(text);
    if (escaped.contains('"') || escaped.contains('\r') || escaped.contains('\n')) __builtin_trap();
    // The file part's bytes come from disk while the body is read.
    static QTemporaryFile file;
    if (!file.isOpen() && !file.open()) __builtin_trap();
    file.resize(0);
    file.seek(0);
    file.write(fuzz::bytes(data, size));
    file.flush();
    service::MultipartForm form(QStringLiteral("Boundary-"));
    form.appendField(name, value);
    form.appendFile(name, value, QStringLiteral("application/octet-stream"), QUrl::fromLocalFile(file.fileName()));
    const qint64 length = form.contentLength();
    const std::unique_ptr<QIODevice> body = form.finish();
    if (body->readAll().size() != length) __builtin_trap();

    (void)common::headerValue("Bearer ", text);
    return 0;
}
