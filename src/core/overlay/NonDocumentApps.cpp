/*
 * Tells whether a running application belongs to the kinds of program in which no student document
 * is looked for. Two fixed tables back the answer: exact window classes, and words that may open a
 * program's display name. The class is tried first and settles the matter when it is listed;
 * otherwise the name decides. Nothing is changed apart from building the tables on first use, so
 * the answer depends only on the class and name passed in.
 */
#include "overlay/NonDocumentApps.h"

#include <QSet>
#include <QStringList>

namespace {

// Window classes (the second WM_CLASS string, lower case) of terminals, code editors, file
// managers and the desktop's own agents: what is in front there is never the student's document.
// The class, not the instance: GNOME Terminal's window is ("gnome-terminal-server", "Gnome-terminal").
const QSet<QString>& nonDocumentAppIds() {
    // Built on the first call and kept for the rest of the run, so later calls cost one hash
    // lookup. Entries must be in lower case and complete: the lookup is exact and has no prefix
    // rule, which is why variants such as "konsole" and "org.kde.konsole" are both listed.
    static const QSet<QString> ids{
        // terminals
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("org.gnome.terminal"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("konsole"),
        QStringLiteral("org.kde.konsole"),
        QStringLiteral("xterm"),
        QStringLiteral("uxterm"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("kitty"),
        QStringLiteral("alacritty"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("foot"),
        QStringLiteral("st-256color"),
        QStringLiteral("tilix"),
        QStringLiteral("com.gexperts.tilix"),
        QStringLiteral("terminator"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminology"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("yakuake"),
        QStringLiteral("warp"),
        QStringLiteral("dev.warp.warp"),
        // code editors
        QStringLiteral("code"),
        QStringLiteral("code-oss"),
        QStringLiteral("code - oss"),
        QStringLiteral("vscodium"),
        QStringLiteral("cursor"),
        QStringLiteral("zed"),
        QStringLiteral("dev.zed.zed"),
        QStringLiteral("sublime_text"),
        QStringLiteral("jetbrains-idea"),
        QStringLiteral("jetbrains-idea-ce"),
        QStringLiteral("jetbrains-pycharm"),
        QStringLiteral("jetbrains-pycharm-ce"),
        QStringLiteral("jetbrains-clion"),
        QStringLiteral("jetbrains-studio"),
        // file managers
        QStringLiteral("org.gnome.nautilus"),
        QStringLiteral("nautilus"),
        QStringLiteral("dolphin"),
        QStringLiteral("org.kde.dolphin"),
        QStringLiteral("thunar"),
        QStringLiteral("nemo"),
        QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"),
        QStringLiteral("caja"),
        // the desktop itself
        QStringLiteral("gnome-shell"),
        QStringLiteral("plasmashell"),
        QStringLiteral("polkit-gnome-authentication-agent-1"),
        QStringLiteral("polkit-kde-authentication-agent-1"),
        QStringLiteral("xfce4-panel"),
        QStringLiteral("xfdesktop"),
        QStringLiteral("gcr-prompter"),
        QStringLiteral("pinentry"),
    };
    return ids;
}

// Names, lower case, that mark the same kinds of program whatever their window class.
const QStringList& nonDocumentNameWords() {
    // Entries are compared with a lower-cased name, so one containing a capital letter would not
    // match. Keep them specific: a short common word also takes in longer names that begin with
    // it.
    static const QStringList words{
        QStringLiteral("cursor"),        QStringLiteral("visual studio code"),
        QStringLiteral("xcode"),         QStringLiteral("terminal"),
        QStringLiteral("iterm"),         QStringLiteral("warp"),
        QStringLiteral("finder"),        QStringLiteral("zed"),
        QStringLiteral("securityagent"), QStringLiteral("security agent"),
        QStringLiteral("konsole"),       QStringLiteral("files"),
        QStringLiteral("console"),
    };
    return words;
}

}  // namespace

bool isNonDocumentApp(const platform::RunningApplication& app) {
    // The class is looked up as it stands, without lower-casing, so the caller has to supply it in
    // lower case. An empty or unlisted class is no verdict and falls through to the name.
    if (!app.bundleIdentifier.isEmpty() && nonDocumentAppIds().contains(app.bundleIdentifier)) return true;
    const QString name = app.localizedName.toLower();
    for (const QString& word : nonDocumentNameWords()) {
        // The word must be the whole name or be followed by a space. "Cursor Settings" matches
        // through "cursor ", while "Zedtown" does not match "zed", and "Profiles" does not match
        // "files".
        if (name == word || name.startsWith(word + QLatin1Char(' '))) return true;
    }
    return false;
}
