// What a page sends over the bridge: paths for the native pages and images as data URLs.
#include "FuzzInput.h"
#include "app/ShellBridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    (void)ShellMessageHandler::isAcceptablePath(text);
    (void)ImageTextHandler::decodeImage(text);
    // The bytes as the picture of a well-formed data URL.
    const QImage image = ImageTextHandler::decodeImage(
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(fuzz::bytes(data, size).toBase64()));
    if (qint64(image.width()) * image.height() > ImageTextHandler::maximumPixels) __builtin_trap();
    return 0;
}
