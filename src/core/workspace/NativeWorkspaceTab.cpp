/*
 * Keeps one constant table that gives each workspace page its raw name and its title, and answers
 * the lookups in both directions from it. Going from a page to its texts indexes straight into the
 * table, while going from a name to a page scans the rows. The list of pages is copied out of the
 * same table once, so its order is the table's order.
 */
#include "workspace/NativeWorkspaceTab.h"

namespace NativeWorkspaceTabs {

namespace {

struct TabInfo {
    NativeWorkspaceTab tab;
    const char* raw;
    const char* title;
};

// A row's position counts: `today` has the value 1, so row 1 must be its row. A new page needs a
// row at the matching place, and the 24 here and in allCases raised with it.
constexpr std::array<TabInfo, 24> table{{
    {NativeWorkspaceTab::dashboard, "dashboard", "Progress"},
    {NativeWorkspaceTab::today, "today", "Today"},
    {NativeWorkspaceTab::todo, "todo", "To-do"},
    {NativeWorkspaceTab::week, "week", "Your week"},
    {NativeWorkspaceTab::reminders, "reminders", "Reminders"},
    {NativeWorkspaceTab::progress, "progress", "Draft progress"},
    {NativeWorkspaceTab::yourIB, "yourIB", "Your IB"},
    {NativeWorkspaceTab::toolsInbox, "toolsInbox", "Inbox"},
    {NativeWorkspaceTab::toolsCAS, "toolsCAS", "CAS"},
    {NativeWorkspaceTab::toolsCASProject, "toolsCASProject", "CAS project"},
    {NativeWorkspaceTab::toolsPractice, "toolsPractice", "Quick practice"},
    {NativeWorkspaceTab::toolsZevezeda, "toolsZevezeda", "Dave dev Edor"},
    {NativeWorkspaceTab::lexory, "lexory", "Lexory"},
    {NativeWorkspaceTab::toolsCamera, "toolsCamera", "Camera feedback"},
    {NativeWorkspaceTab::toolsAudio, "toolsAudio", "Audio to notes"},
    {NativeWorkspaceTab::toolsScrivane, "toolsScrivane", "Scrivane"},
    {NativeWorkspaceTab::draftEditor, "draftEditor", "Draft editor"},
    {NativeWorkspaceTab::study, "study", "Study"},
    {NativeWorkspaceTab::profile, "profile", "Profile"},
    {NativeWorkspaceTab::account, "account", "Account"},
    {NativeWorkspaceTab::schoolConnection, "schoolConnection", "School connection"},
    {NativeWorkspaceTab::customization, "customization", "Customization"},
    {NativeWorkspaceTab::sync, "sync", "Sync phone"},
    {NativeWorkspaceTab::settings, "settings", "Settings"},
}};

const TabInfo& infoOf(NativeWorkspaceTab tab) {
    // The table is in declaration order, so the enumerator is its index.
    return table[static_cast<size_t>(tab)];
}

}  // namespace

const std::array<NativeWorkspaceTab, 24>& allCases() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::array<NativeWorkspaceTab, 24> cases = [] {
        std::array<NativeWorkspaceTab, 24> result{};
        for (size_t i = 0; i < table.size(); ++i) result[i] = table[i].tab;
        return result;
    }();
    return cases;
}

QString rawValue(NativeWorkspaceTab tab) {
    return QString::fromLatin1(infoOf(tab).raw);
}

QString title(NativeWorkspaceTab tab) {
    return QString::fromUtf8(infoOf(tab).title);
}

// Compares with the raw name and not the title: "progress" gives the draft-review page, although
// "Progress" is the title of `dashboard`. Empty or unknown text gives nullopt.
std::optional<NativeWorkspaceTab> fromRawValue(const QString& raw) {
    for (const TabInfo& info : table) {
        if (raw == QLatin1String(info.raw)) return info.tab;
    }
    return std::nullopt;
}

}  // namespace NativeWorkspaceTabs
