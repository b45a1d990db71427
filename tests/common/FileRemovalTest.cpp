#include "common/FileRemoval.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <QDir>

#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// A trailing slash would make the system follow a link to the folder it names: the name is
// still the entry itself, a link or a folder alike.
TEST(FileRemoval, ANameEndingInASlashIsTheEntryItself) {
    for (const char* slashes : {"/", "//"}) {
        SCOPED_TRACE(slashes);
        QTemporaryDir temporary;
        const QByteArray base = QFile::encodeName(temporary.path());
        makeFolder(base + "/target");
        makeFile(base + "/target/kept.txt");
        makeFolder(base + "/target/inner");
        makeFile(base + "/target/inner/kept-too.txt");
        ASSERT_EQ(::symlink("target", (base + "/link").constData()), 0);
        ASSERT_EQ(::symlink((base + "/target").constData(), (base + "/absolute-link").constData()), 0);
        makeFolder(base + "/folder");
        makeFile(base + "/folder/gone.txt");

        common::removeEntry(QFile::decodeName(base + "/link" + slashes));
        common::removeEntry(QFile::decodeName(base + "/absolute-link" + slashes));
        common::removeEntry(QFile::decodeName(base + "/folder" + slashes));

        EXPECT_FALSE(present(base + "/link"));
        EXPECT_FALSE(present(base + "/absolute-link"));
        EXPECT_FALSE(present(base + "/folder"));
        EXPECT_TRUE(present(base + "/target/kept.txt"));
        EXPECT_TRUE(present(base + "/target/inner/kept-too.txt"));
    }
}

// "." and ".." name the folder itself or its parent, never an entry of it: nothing is removed,
// neither in the working folder nor beside the named one.
TEST(FileRemoval, ANameEndingInADotOrTwoRemovesNothing) {
    QTemporaryDir temporary;
    const QByteArray base = QFile::encodeName(temporary.path());
    makeFolder(base + "/dir");
    makeFile(base + "/dir/kept.txt");
    makeFile(base + "/beside.txt");
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QFile::decodeName(base + "/dir")));
    for (const QByteArray& name : {QByteArray("."), QByteArray(".."), QByteArray("./"), QByteArray("../"),
                                   base + "/dir/..", base + "/dir/../", base + "/dir/.", base + "/dir/./",
                                   QByteArray("../dir/.")}) {
        SCOPED_TRACE(name.constData());
        common::removeEntry(QFile::decodeName(name));
        EXPECT_TRUE(present(base + "/dir/kept.txt"));
        EXPECT_TRUE(present(base + "/beside.txt"));
    }
    QDir::setCurrent(working);
}

// Root reads and enters any folder whatever its mode: for the scope's length this thread runs
// as the folders' owner does, without the capabilities that override permissions (they are
// per thread, and given back at the end). Nothing to drop when the tests run as a user.
class AsTheOwner {
public:
    AsTheOwner() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~AsTheOwner() {
        if (m_dropped) ::syscall(SYS_capset, &m_header, m_saved);
    }
    AsTheOwner(const AsTheOwner&) = delete;
    AsTheOwner& operator=(const AsTheOwner&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

// As tar --no-same-owner leaves an archive's folders: some the owner cannot read, enter or change.
TEST(FileRemoval, FoldersGoWhateverTheirModes) {
    QTemporaryDir temporary;
    const QByteArray root = QFile::encodeName(temporary.path()) + "/runtime";
    makeFolder(root);
    for (const mode_t mode : {mode_t(0300), mode_t(0100), mode_t(0000), mode_t(0500), mode_t(0600)}) {
        const QByteArray folder = root + "/mode-" + QByteArray::number(mode, 8);
        makeFolder(folder);
        makeFile(folder + "/inside.js");
        makeFolder(folder + "/nested");
        makeFile(folder + "/nested/deeper.js");
        ASSERT_EQ(::chmod((folder + "/nested").constData(), mode), 0);
        ASSERT_EQ(::chmod(folder.constData(), mode), 0);
    }
    ASSERT_EQ(::chmod(root.constData(), 0300), 0);
    {
        const AsTheOwner owner;
        // The test itself cannot look inside now, as the app could not before.
        EXPECT_LT(::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
        common::removeEntry(QFile::decodeName(root));
    }
    EXPECT_FALSE(present(root));
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// A chain of folders deeper than the open-file limit, with a path longer than PATH_MAX.
TEST(FileRemoval, AChainDeeperThanTheDescriptorLimitGoes) {
    QTemporaryDir temporary;
    const QByteArray root = QFile::encodeName(temporary.path()) + "/deep";
    makeFolder(root);
    const int depth = 600;
    int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(folder, "a-level-folder", 0700), 0) << level;
        if (level % 100 == 0) {
            const int file = ::openat(folder, "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(file, 0);
            ::close(file);
        }
        const int child = ::openat(folder, "a-level-folder", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(child, 0) << level;
        folder = child;
    }
    ::close(folder);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for a few descriptors beyond those open now: far fewer than the chain's levels.
    const rlim_t lowered = rlim_t(openDescriptors() + 16);
    ASSERT_LT(lowered, rlim_t(depth));
    rlimit limit = saved;
    limit.rlim_cur = lowered;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    common::removeEntry(QFile::decodeName(root));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(present(root));
}

}  // namespace
