// The names the overlay shows for a window class, from desktop entries in real folders.
#include "platform/DesktopEntries.h"

#include "BoundedRun.h"
#include "OddFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class DesktopEntries : public ::testing::Test {
protected:
    void write(const QString& folder, const QString& file, const QByteArray& contents) {
        QDir().mkpath(m_dir.path() + u'/' + folder);
        QFile f(m_dir.path() + u'/' + folder + u'/' + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    [[nodiscard]] std::optional<QString> name(const QString& windowClass,
                                              const char* locale = "en_US") const {
        return platform::desktopEntryName(windowClass, {m_dir.path() + "/user", m_dir.path() + "/system"},
                                          QLocale(QString::fromLatin1(locale)));
    }

    QTemporaryDir m_dir;
};

TEST_F(DesktopEntries, FindsTheEntryByItsWindowClassOrFileNameInTheCurrentLocale) {
    write("system", "libreoffice-writer.desktop",
          "[Desktop Entry]\nType=Application\nName=LibreOffice Writer\nName[de]=LibreOffice Writer DE\n"
          "Name[pt_BR]=LibreOffice Writer BR\nName[pt]=LibreOffice Writer PT\n"
          "[Desktop Action NewDocument]\nName=New Document\n");
    // The file name differs from the class; StartupWMClass says which windows are its own.
    write("system", "org.gnome.Terminal.desktop",
          "[Desktop Entry]\nName=Terminal\nStartupWMClass=Gnome-terminal\n");
    write("system/kde", "firefox-esr.desktop",
          "[Desktop Entry]\nName=Firefox ESR\nStartupWMClass=firefox-esr\n");

    EXPECT_EQ(name("libreoffice-writer"), "LibreOffice Writer");
    EXPECT_EQ(name("libreoffice-writer", "de_DE"), "LibreOffice Writer DE");
    EXPECT_EQ(name("libreoffice-writer", "pt_BR"), "LibreOffice Writer BR");
    EXPECT_EQ(name("libreoffice-writer", "pt_PT"), "LibreOffice Writer PT");
    EXPECT_EQ(name("Gnome-terminal"), "Terminal");
    EXPECT_EQ(name("firefox-esr"), "Firefox ESR");  // in a sub-folder
    EXPECT_EQ(name("Abiword"), std::nullopt);
    EXPECT_EQ(name(""), std::nullopt);
    // A class is another program's word: it never leads out of the folders.
    EXPECT_EQ(name("../system/libreoffice-writer"), std::nullopt);
}

TEST_F(DesktopEntries, TheUsersOwnEntryAndADeclaredClassWin) {
    write("system", "writer.desktop", "[Desktop Entry]\nName=System Writer\n");
    write("user", "writer.desktop", "[Desktop Entry]\nName=My Writer\n");
    EXPECT_EQ(name("writer"), "My Writer");
    // An entry that declares the class beats one that only shares its file name.
    write("system", "essay.desktop", "[Desktop Entry]\nName=Essay Viewer\n");
    write("system", "org.example.Essay.desktop", "[Desktop Entry]\nName=Essay\nStartupWMClass=essay\n");
    EXPECT_EQ(name("essay"), "Essay");
    // Hidden entries are deleted ones.
    write("user", "hidden.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
    EXPECT_EQ(name("hidden"), std::nullopt);
}

// Links in the user's applications folder that another program put there, to /dev/zero and to a
// FIFO: the front application's name is looked up in a process of its own, as the app's window
// thread looks it up, for the class the link is named after and for a class with an entry of its
// own. Each answers, from the entry alone, without waiting on the link or filling the memory, and
// the process ends.
TEST(DesktopEntryLinks, ToADeviceOrAFifoCostTheLookupNothing) {
    struct Row {
        const char* name;
        bool fifo;  // else /dev/zero
    };
    for (const Row& row : {Row{"a link to /dev/zero", false}, Row{"a link to a FIFO", true}}) {
        QTemporaryDir dir;
        const QString user = dir.path() + QStringLiteral("/data/applications");
        const QString system = dir.path() + QStringLiteral("/system/applications");
        QDir().mkpath(user);
        QDir().mkpath(system);
        QFile entry(user + QStringLiteral("/writer.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=My Writer\n");
        entry.close();
        testsupport::Fifo fifo;
        ASSERT_TRUE(fifo.made());
        ASSERT_TRUE(testsupport::makeLink(user + QStringLiteral("/odd.desktop"),
                                          row.fifo ? fifo.path() : QStringLiteral("/dev/zero")));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), dir.path() + QStringLiteral("/system"));
        const testsupport::BoundedRun run = testsupport::runWithinMemory(
            QCoreApplication::applicationDirPath() + QStringLiteral("/desktop_entry_name"),
            {QStringLiteral("writer"), QStringLiteral("odd")}, environment, qint64(1) << 30);

        EXPECT_FALSE(run.overMemory) << row.name;
        EXPECT_TRUE(run.ended) << row.name;
        EXPECT_EQ(run.exitCode, 0) << row.name;
        EXPECT_EQ(run.output, QByteArray("writer=My Writer\nodd=\n")) << row.name;
        EXPECT_FALSE(fifo.wasOpenedForReading()) << row.name;
        // Said once, although the link was met twice.
        EXPECT_EQ(run.errors.count("odd.desktop is not read: not a plain file"), 1)
            << row.name << "\n"
            << run.errors.toStdString();
    }
}

}  // namespace
