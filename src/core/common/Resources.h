#pragma once

#include <QString>

namespace common {

// The app's resource folder: share/orvanta beside the executable's bin/ folder. The build
// tree has the same layout as an install, so both find their resources alike.
class Resources {
public:
    [[nodiscard]] static QString directory();
    // The path of a resource, whether or not it exists.
    [[nodiscard]] static QString path(const QString& relativePath);
};

}  // namespace common
