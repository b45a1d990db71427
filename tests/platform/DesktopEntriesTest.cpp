// The names the overlay shows for a window class, from desktop entries in real folders.
#include "platform/DesktopEntries.h"

#include <gtest/gtest.h>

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

}  // namespace
