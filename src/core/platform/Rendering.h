#pragma once

#include <QString>

namespace platform {

// Without a GPU (no DRM render node: a virtual X server, most remote sessions and virtual
// machines) OpenGL is Mesa's emulation on the CPU. Drawing the web view through it costs about
// 70 MiB (the emulator's shader compiler and buffers) and time, for what Qt Quick's software
// renderer and Chromium's software compositing draw as well. Then the app draws without
// OpenGL; with a render node, or when the user chose a renderer, nothing changes. Call before
// the QApplication exists.
void preferSoftwareRenderingWithoutGpu(const QString& deviceFolder = QStringLiteral("/dev/dri"));

}  // namespace platform
