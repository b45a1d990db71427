#pragma once

#include <QString>
#include <QtGlobal>

// Tightening the mode of the app's own files and folders. A mode change through a path follows a
// link to wherever it points (a device, another user's file, as root even /dev/zero) and lands
// on files the app's readers refuse; these change only the entry itself, through a descriptor
// opened without following a link or waiting on a FIFO.
namespace common::OwnerOnly {

// A plain file of at most `limit` bytes becomes readable and writable by its owner alone;
// anything else at `path` (a link, a FIFO, a device, a larger file) is left as it is. Whether
// the file is now the owner's alone.
bool file(const QString& path, qint64 limit);

// A folder (not a link to one) becomes the owner's alone (0700). Whether it is now.
bool folder(const QString& path);

}  // namespace common::OwnerOnly
