#pragma once

#include <QString>

#include <optional>

namespace common {

// Whose are the temporary entries the app leaves when it ends in the middle of something (a
// conversion's folders, a half-written file)? Their names carry the tag of the run that made
// them, and each run holds a lock on its tag's file for as long as it lives: in the private
// temporary folder, and in every other folder of locks it makes entries beside, so that every
// instance that sees an entry sees its lock, whatever its own cache folder. The kernel drops a
// lock however the process ends, a crash and a kill included, and a second running instance
// holds its own. A later start removes what ended runs left.
class RunOwner {
public:
    // This run's tag, 16 lower-case hexadecimal digits; its lock is taken on first use.
    [[nodiscard]] static QString tag();
    // "<prefix>-<tag>-", the start of the names this run makes for `prefix`.
    [[nodiscard]] static QString namePrefix(const QString& prefix);
    // The tag in a name that starts with "<prefix>-<tag>-"; nothing for any other name.
    [[nodiscard]] static std::optional<QString> tagIn(const QString& name, const QString& prefix);
    // Whether the run of `tag` has ended: its lock is free, or it has none.
    [[nodiscard]] static bool hasEnded(const QString& tag);
    // Holds this run's lock in the folder of locks `folder` too (made, owner-only, when missing),
    // before the run makes entries that it guards; taken again should its file have gone.
    // Whether it is held.
    static bool holdLockIn(const QString& folder);
    // Whether the run of `tag` has ended as the locks in `folder` tell.
    [[nodiscard]] static bool hasEnded(const QString& tag, const QString& folder);
    // Whether an entry called `name`, made for `prefix`, is a leftover: made by a run that has
    // ended, or untagged (made before names carried their run).
    [[nodiscard]] static bool isLeftover(const QString& name, const QString& prefix);
    // Drops the lock files of runs that have ended (in the temporary folder, or in `folder`).
    static void forgetEndedRuns();
    static void forgetEndedRuns(const QString& folder);
};

}  // namespace common
