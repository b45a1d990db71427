// A picture file the user chose: PNG, JPEG or HEIC, read as the camera and avatar pages do. Run
// under -malloc_limit_mb: a small file must never make the reader allocate past its limit.
#include "FuzzInput.h"
#include "common/ImageLoader.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    common::ImageLoader::installAllocationLimit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(fuzz::bytes(data, size));
    }
    const common::ImageLoader::Loaded loaded = common::ImageLoader::read(path);
    if (loaded.image.isNull() != loaded.failure.has_value()) __builtin_trap();
    if (!loaded.image.isNull() &&
        common::ImageLoader::exceedsLimit(loaded.image.width(), loaded.image.height()))
        __builtin_trap();
    (void)common::ImageLoader::heifDeclaredSize(fuzz::bytes(data, size));
    return 0;
}
