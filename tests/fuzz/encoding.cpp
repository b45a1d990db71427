// Query encoding and multipart bodies with any names and values.
#include "FuzzInput.h"
#include "common/HeaderValue.h"
#include "common/QueryEncoding.h"
#include "service/MultipartForm.h"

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
    service::MultipartForm form(QStringLiteral("Boundary-"));
    form.appendField(name, value);
    form.appendFileHeader(name, value, QStringLiteral("application/octet-stream"));
    form.appendFileContent(fuzz::bytes(data, size));
    (void)form.finish();

    (void)common::headerValue("Bearer ", text);
    return 0;
}
