#pragma once

#include <QString>

// A folder whose file system can be made full, for tests of what a failed write leaves behind.
// The test runs itself again in a child process: as root in a private mount namespace with a
// small tmpfs on the folder (filled on demand), otherwise with a small file-size limit
// (RLIMIT_FSIZE, SIGXFSZ ignored), under which a write fails the same way.
//
//   TEST(X, Y) {
//       if (!testsupport::FullDisk::inChild()) return testsupport::FullDisk::runThisTestInChild();
//       … testsupport::FullDisk::folder() … testsupport::FullDisk::fill(); …
//   }
namespace testsupport::FullDisk {

// Whether this process is the child that holds the folder.
[[nodiscard]] bool inChild();
// In the parent: runs the current test in the child and expects it to pass there.
void runThisTestInChild();
// In the child: the folder (empty at the start).
[[nodiscard]] QString folder();
// Whether the folder is a file system of its own (tmpfs), so a rename from elsewhere crosses file systems.
[[nodiscard]] bool separateFileSystem();
// In the child: from now on, no file in the folder can grow past what it holds (a few KiB at
// most, with a file-size limit).
void fill();
// The size up to which a new file can still be written after fill() (0 on a full tmpfs).
[[nodiscard]] qint64 roomAfterFill();

}  // namespace testsupport::FullDisk
