#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The profile photo as the service keeps it: a data URL of a JPEG.

// The picture of a data URL ("data:image/jpeg;base64,…"): the Base64 after the first ",".
// A null image when there is no value, no ",", bad Base64 or no picture.
[[nodiscard]] QImage profileAvatarImage(const std::optional<QString>& value);

// The file's picture as the photo to upload: its centre square at 256 × 256 pixels, JPEG at
// quality 72, as "data:image/jpeg;base64,…" on one line. Nothing when the file is no
// readable picture. Heavy: run it off the main thread.
[[nodiscard]] std::optional<QString> profileAvatarDataURL(const QString& path);

// The square taken from a picture of this size: centred, side the shorter edge.
[[nodiscard]] QRect profileAvatarSourceSquare(QSize size);
