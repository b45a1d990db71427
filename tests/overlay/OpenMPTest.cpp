/*
 * Checks a program's OpenMP start-up by running openmp_probe as a child process and comparing the
 * lines it prints. libgomp reads OMP_THREAD_LIMIT when a process starts, so each case runs a new
 * process with its own environment. A "started" line stands for one start of the program, which is
 * how a restart becomes visible.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct ProbeRun {
    QStringList lines;
};

ProbeRun runProbe(const std::optional<QString>& limit, const QStringList& arguments = {}) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, so that a limit in the environment of the test run cannot reach the probe
    // when none is asked for.
    environment.remove("OMP_THREAD_LIMIT");
    if (limit) environment.insert("OMP_THREAD_LIMIT", *limit);
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationDirPath() + "/openmp_probe", arguments);
    // EXPECT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitCode(), 0);
    return {QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}

TEST(SingleThreadedOpenMP, WithoutTheLimitTheProgramStartsAgainOnceWithIt) {
    // The arguments have to survive the restart unchanged: the one with a space stays whole and
    // the empty one is still passed.
    const ProbeRun run = runProbe(std::nullopt, {"two words", "--flag", ""});
    EXPECT_EQ(run.lines,
              (QStringList{"started", "started", "env=1 runtime=1", "arg=two words", "arg=--flag", "arg="}));
}

TEST(SingleThreadedOpenMP, AnotherLimitIsReplaced) {
    const ProbeRun run = runProbe(QStringLiteral("8"));
    EXPECT_EQ(run.lines, (QStringList{"started", "started", "env=1 runtime=1"}));
}

TEST(SingleThreadedOpenMP, WithTheLimitInPlaceNothingHappens) {
    const ProbeRun run = runProbe(QStringLiteral("1"));
    EXPECT_EQ(run.lines, (QStringList{"started", "env=1 runtime=1"}));
}

// Inline, every section of every level runs once and libgomp never sees the region; handed back,
// libgomp runs the same regions to the same results.
TEST(InlineOpenMPRegions, RunEverySectionOnceOnTheCallingThreadUnlessHandedBack) {
    for (const auto& [mode, inlined] : {std::pair{"--regions", "1"}, std::pair{"--regions-libgomp", "0"}}) {
        // The limit is already 1, so no restart adds a second "started" line.
        const ProbeRun run = runProbe(QStringLiteral("1"), {QString::fromLatin1(mode)});
        EXPECT_EQ(run.lines, (QStringList{"started", "env=1 runtime=1",
                                          QStringLiteral("sections=abcxy sum=10100 inline=%1 interposed=1")
                                              .arg(QLatin1String(inlined))}))
            << mode;
    }
}

}  // namespace
