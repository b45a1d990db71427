#include "common/FileRemoval.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names go to the file system as raw bytes: some are not UTF-8 and have no QString form.
void makeFolder(const QByteArray& path, mode_t mode = 0700) {
    ASSERT_EQ(::mkdir(path.constData(), mode), 0) << path.constData();
}

void makeFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
}

bool present(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// A folder as an archive may leave it: names that are not UTF-8, a folder without write
// permission, and links to things outside that must stay untouched.
void fillTree(const QByteArray& root, const QByteArray& outside) {
    makeFolder(root);
    makeFile(root + "/plain.txt");
    makeFile(root + "/\xff\xfe-latin1-\xe9.txt");
    makeFolder(root + "/\xc3\x28-folder");
    makeFile(root + "/\xc3\x28-folder/\x80inner");
    makeFolder(root + "/\xc3\x28-folder/deeper");
    makeFile(root + "/\xc3\x28-folder/deeper/\xed\xa0\x80surrogate");
    makeFolder(root + "/locked");
    makeFile(root + "/locked/\xfflocked");
    ASSERT_EQ(::chmod((root + "/locked").constData(), 0500), 0);
    ASSERT_EQ(::symlink(outside.constData(), (root + "/link-to-folder").constData()), 0);
    ASSERT_EQ(::symlink((outside + "/kept.txt").constData(), (root + "/link-to-file").constData()), 0);
}

TEST(FileRemoval, FoldersGoWithNamesThatAreNotUtf8AndLinksAreNeverFollowed) {
    const std::pair<const char*, std::function<void(const QString&)>> removers[] = {
        {"removeEntry", [](const QString& path) { common::removeEntry(path); }},
        {"FolderRemoval", [](const QString& path) { const common::FolderRemoval removal(path); }},
    };
    for (const auto& [name, remove] : removers) {
        QTemporaryDir temporary;
        const QByteArray base = QFile::encodeName(temporary.path());
        const QByteArray outside = base + "/outside";
        makeFolder(outside);
        makeFile(outside + "/kept.txt");
        makeFile(outside + "/\xfekept");
        const QByteArray root = base + "/.partial-1";
        fillTree(root, outside);

        remove(QFile::decodeName(root));

        EXPECT_FALSE(present(root)) << name;
        EXPECT_TRUE(present(outside + "/kept.txt")) << name;
        EXPECT_TRUE(present(outside + "/\xfekept")) << name;
        common::removeEntry(QFile::decodeName(outside));
    }
}

TEST(FileRemoval, ALinkIsRemovedItselfAndAFileOnItsOwn) {
    QTemporaryDir temporary;
    const QByteArray base = QFile::encodeName(temporary.path());
    makeFolder(base + "/target");
    makeFile(base + "/target/kept.txt");
    ASSERT_EQ(::symlink("target", (base + "/link").constData()), 0);
    makeFile(base + "/file");

    common::removeEntry(QFile::decodeName(base + "/link"));
    common::removeEntry(QFile::decodeName(base + "/file"));
    common::removeEntry(QFile::decodeName(base + "/never-was"));

    EXPECT_FALSE(present(base + "/link"));
    EXPECT_FALSE(present(base + "/file"));
    EXPECT_TRUE(present(base + "/target/kept.txt"));
}

}  // namespace
