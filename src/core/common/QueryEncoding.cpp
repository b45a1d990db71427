#include "common/QueryEncoding.h"

namespace common {

QString QueryEncoding::component(const QString& text) {
    // QByteArray::toPercentEncoding keeps the unreserved characters plus these.
    static const QByteArray kept = QByteArrayLiteral("!$'()*,;:@/?");
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(kept));
}

QString QueryEncoding::query(const std::vector<Item>& items) {
    QString result;
    for (const auto& [name, value] : items) {
        if (!result.isEmpty()) result += QLatin1Char('&');
        result += component(name) + QLatin1Char('=') + component(value);
    }
    return result;
}

void QueryEncoding::setQuery(QUrl& url, const std::vector<Item>& items) {
    // Strict mode takes the text as already encoded; our output holds only valid escapes.
    if (items.empty()) {
        url.setQuery(QString());
        return;
    }
    url.setQuery(query(items), QUrl::StrictMode);
}

}  // namespace common
