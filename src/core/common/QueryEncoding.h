#pragma once

#include <QString>
#include <QUrl>

#include <utility>
#include <vector>

namespace common {

// Query strings as the service reads them. Qt and most URL builders leave "+" alone in a
// query, and many servers read it as a space, so "Etc/GMT+5" would arrive as "Etc/GMT 5".
// Names and values therefore escape everything outside the unreserved characters and
// "!$'()*,;:@/?" — "&", "=", "+" and "#" included; "/" stays as it is.
class QueryEncoding {
public:
    using Item = std::pair<QString, QString>;

    // One name or value, UTF-8 and percent-encoded.
    [[nodiscard]] static QString component(const QString& text);
    // "name=value&name=value", in the given order.
    [[nodiscard]] static QString query(const std::vector<Item>& items);
    // Replaces the URL's query with the items, keeping their escaping intact.
    static void setQuery(QUrl& url, const std::vector<Item>& items);
};

}  // namespace common
