// The runtime manifest as the app's resources could hold it: whatever decodes passes every
// check by itself, and its names and paths can only lead inside the install folder.
#include "FuzzInput.h"
#include "school/WatcherRuntimeManifest.h"

#include <QJsonDocument>

namespace {

bool isNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'_' || c == u'-';
}

// Every character from the set, 1 to 120 of them, and neither "." nor "..".
bool isName(const QString& text) {
    if (text.isEmpty() || text.size() > 120 || text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    for (const QChar c : text) {
        if (!isNameCharacter(c)) return false;
    }
    return true;
}

bool isDigest(const QString& text) {
    if (text.size() != 64) return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

// Stays inside: relative, and no piece climbs out or names the folder itself.
bool staysInside(const QString& path, bool allowRoot) {
    if (path == QLatin1String(".")) return allowRoot;
    if (path.isEmpty() || path.startsWith(u'/')) return false;
    for (const QString& piece : path.split(u'/')) {
        if (piece == QLatin1String(".") || piece == QLatin1String("..")) return false;
    }
    return true;
}

void check(const WatcherRuntimeManifest& manifest) {
    if (!manifest.isValid() || !isName(manifest.key) || manifest.parts.empty()) __builtin_trap();
    for (const auto& part : manifest.parts) {
        if (!isName(part.name) || !isDigest(part.sha256) || part.size <= 0 || part.urls.empty()) __builtin_trap();
        for (const QString& url : part.urls) {
            if (!url.startsWith(QLatin1String("https:")) || QUrl(url).host().isEmpty()) __builtin_trap();
        }
        if (!staysInside(part.from, true) || !staysInside(part.to, false)) __builtin_trap();
        for (const QString& marker : part.markers.value_or(std::vector<QString>{})) {
            if (!staysInside(marker, false)) __builtin_trap();
        }
    }
    // What it writes back decodes to itself.
    const auto again = WatcherRuntimeManifest::decode(QJsonDocument(manifest.toJson()).toJson());
    if (!again || !(*again == manifest)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const auto manifest = WatcherRuntimeManifest::decode(bytes)) check(*manifest);

    // The checks alone, on the raw text.
    const QString text = fuzz::text(data, size);
    if (WatcherRuntimeManifest::isSafeName(text) != isName(text)) __builtin_trap();
    for (const bool allowRoot : {true, false}) {
        if (WatcherRuntimeManifest::isSafeRelativePath(text, allowRoot) && !staysInside(text, allowRoot))
            __builtin_trap();
    }
    return 0;
}
