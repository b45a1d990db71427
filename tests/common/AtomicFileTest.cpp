// Replacing files on real file systems: the test's home, and a small tmpfs (or a file-size
// limit) made full.
#include "FullDisk.h"
#include "TestHome.h"
#include "common/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

namespace {

using common::AtomicFile;

// A random name for each call keeps leftovers of one test out of the directory listings of
// another.
QString freshFolder() {
    const QString folder = testsupport::testHome() + QStringLiteral("/atomic-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
}

// The marker makes a file that cannot be opened differ from an empty one in a comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opening for writing truncates, so this also resets a file from an earlier round. A failed ASSERT
// leaves just this helper; the calling test goes on, marked as failed.
void writePlain(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// Hidden and system entries are included so that a temporary file left behind is seen, whatever
// its name. Sorting by name makes lists comparable.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

mode_t modeOf(const QString& path) {
    // Zeroed first, so a failed stat gives mode 0 and not a random value. The mask drops the file
    // type and keeps the permission and special bits.
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheContentWithExactlyTheModeAsked) {
    const QString folder = freshFolder();
    // Under this umask a newly created file asked to be 0644 would end up as 0600, so the second
    // case passes only if the mode is set explicitly. The umask belongs to the whole process and
    // is put back afterwards.
    const mode_t previous = ::umask(077);
    const struct {
        QFileDevice::Permissions permissions;
        mode_t mode;
    } cases[] = {{AtomicFile::privateFile, 0600}, {AtomicFile::readableFile, 0644}};
    for (const auto& c : cases) {
        const QString path = folder + QStringLiteral("/file.json");
        // Longer than the new content, so writing over it in place without truncating would leave
        // a tail.
        writePlain(path, "old content that is longer");
        QString error;
        ASSERT_TRUE(AtomicFile::write(path, "new", c.permissions, &error)) << error.toStdString();
        EXPECT_EQ(readFile(path), QByteArray("new"));
        EXPECT_EQ(modeOf(path), c.mode);
        EXPECT_EQ(entries(folder), QStringList{"file.json"});
    }
    ::umask(previous);
    // A name near the file system's limit still gets its new file.
    const QString longName = folder + QLatin1Char('/') + QString(250, QLatin1Char('n'));
    // Where names may have 255 bytes, 250 leaves five to spare. A temporary name made by adding a
    // longer suffix to this one would be refused.
    EXPECT_TRUE(AtomicFile::write(longName, "long", AtomicFile::privateFile));
    EXPECT_EQ(readFile(longName), QByteArray("long"));
}

TEST(AtomicFile, AFolderInTheWayIsAFailureThatLeavesNothingBehind) {
    const QString folder = freshFolder();
    // A folder that is not empty cannot be replaced by renaming a file onto it, so the write has
    // to fail at its last step.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/key.pem/inside")));
    QString error;
    EXPECT_FALSE(AtomicFile::write(folder + QStringLiteral("/key.pem"), "x", AtomicFile::privateFile, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(entries(folder), QStringList{"key.pem"});
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/key.pem/inside")).isDir());

    // A file staged but never committed goes with its object.
    {
        AtomicFile staged(folder + QStringLiteral("/other"), AtomicFile::privateFile);
        ASSERT_TRUE(staged.open());
        ASSERT_TRUE(staged.write("abc"));
        ASSERT_TRUE(staged.finish());
        // The folder from above and the staged file, which already lies beside its target. Leaving
        // the block destroys the object, and the file goes with it.
        EXPECT_EQ(entries(folder).size(), 2);
    }
    EXPECT_EQ(entries(folder), QStringList{"key.pem"});
}

TEST(AtomicFile, OnAFullDiskAWriteFailsAndKeepsTheOldFile) {
    // Outside the child this only starts the child run and returns; the body below runs there,
    // where the small disk is available.
    if (!testsupport::FullDisk::inChild()) return testsupport::FullDisk::runThisTestInChild();
    const QString folder = testsupport::FullDisk::folder();
    const QString path = folder + QStringLiteral("/essay.doc");
    ASSERT_TRUE(AtomicFile::write(path, "the old draft", AtomicFile::privateFile));
    // The old draft has to be written first, while there is still room for it.
    testsupport::FullDisk::fill();
    // Small enough to sit in a write buffer until the end.
    const QByteArray content(testsupport::FullDisk::roomAfterFill() + 100, 'n');
    QString error;
    // The content is 100 bytes more than fits. A buffered write may accept it and report the error
    // only on flushing, so success may not be claimed before that.
    EXPECT_FALSE(AtomicFile::write(path, content, AtomicFile::privateFile, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("the old draft"));
    QStringList left = entries(folder);
    left.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(left, QStringList{"essay.doc"});
}

TEST(AtomicFile, MovesAFileInWithinAndAcrossFileSystems) {
    if (!testsupport::FullDisk::inChild()) return testsupport::FullDisk::runThisTestInChild();
    const QString home = freshFolder();
    const QString disk = testsupport::FullDisk::folder();
    // A rename works only within one file system. The second target can force a copy followed by
    // removing the source, yet both must end alike.
    const struct {
        const char* label;
        QString target;
    } cases[] = {{"same file system", home + QStringLiteral("/draft.docx")},
                 {"other file system", disk + QStringLiteral("/draft.docx")}};
    for (const auto& c : cases) {
        writePlain(c.target, "old");
        const QString source = home + QStringLiteral("/converted.docx");
        writePlain(source, "converted");
        QString error;
        ASSERT_TRUE(AtomicFile::moveInto(source, c.target, AtomicFile::privateFile, &error))
            << c.label << ": " << error.toStdString();
        EXPECT_EQ(readFile(c.target), QByteArray("converted")) << c.label;
        EXPECT_EQ(modeOf(c.target), mode_t(0600)) << c.label;
        EXPECT_FALSE(QFileInfo::exists(source)) << c.label;
        // Filtered, because the folder may hold unrelated files. A temporary file with the
        // target's name in it would still show up.
        EXPECT_EQ(entries(QFileInfo(c.target).path()).filter(QStringLiteral("draft")),
                  QStringList{"draft.docx"})
            << c.label;
    }

    // Without a mode asked, the file keeps its own.
    const QString source = home + QStringLiteral("/download.bin");
    writePlain(source, "bytes");
    // Set explicitly, so the expected 0644 does not depend on the umask. A move that has to copy
    // must carry this mode over to the new file.
    ASSERT_TRUE(QFile::setPermissions(source, AtomicFile::readableFile));
    ASSERT_TRUE(AtomicFile::moveInto(source, disk + QStringLiteral("/download.bin"), std::nullopt));
    EXPECT_EQ(modeOf(disk + QStringLiteral("/download.bin")), mode_t(0644));

    // A folder in the way, then a full disk: the moved file stays where it was, and so does
    // the one it would have replaced.
    ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/folder.docx")));
    writePlain(source, "kept");
    EXPECT_FALSE(AtomicFile::moveInto(source, disk + QStringLiteral("/folder.docx"), std::nullopt));
    EXPECT_EQ(readFile(source), QByteArray("kept"));
    // Under a file-size limit the source could not be written either.
    if (!testsupport::FullDisk::separateFileSystem()) return;
    // Fills the target's file system only; the source lies on the home one and can still be
    // written.
    testsupport::FullDisk::fill();
    writePlain(source, QByteArray(100, 'k'));
    QString error;
    EXPECT_FALSE(AtomicFile::moveInto(source, disk + QStringLiteral("/draft.docx"), std::nullopt, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(source), QByteArray(100, 'k'));
    // This is what the second case of the loop moved there; the failed move must not have touched
    // it.
    EXPECT_EQ(readFile(disk + QStringLiteral("/draft.docx")), QByteArray("converted"));
    EXPECT_EQ(entries(disk).filter(QStringLiteral("draft")), QStringList{"draft.docx"});
}

}  // namespace
