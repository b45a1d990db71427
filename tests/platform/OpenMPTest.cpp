#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <limits>

namespace {

struct ProbeRun {
    QStringList lines;
};

ProbeRun runProbe(const std::optional<QString>& limit, const QStringList& arguments = {}) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("OMP_THREAD_LIMIT");
    if (limit) environment.insert("OMP_THREAD_LIMIT", *limit);
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationDirPath() + "/openmp_probe", arguments);
    EXPECT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(probe.exitCode(), 0);
    return {QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}

TEST(SingleThreadedOpenMP, WithoutTheLimitTheProgramStartsAgainOnceWithIt) {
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
        const ProbeRun run = runProbe(QStringLiteral("1"), {QString::fromLatin1(mode)});
        EXPECT_EQ(run.lines,
                  (QStringList{"started", "env=1 runtime=1",
                               QStringLiteral("sections=abcxy sum=10100 inline=%1 interposed=1 threads=1")
                                   .arg(QLatin1String(inlined))}))
            << mode;
    }
}

// The app sets no limit: inline, its regions never start a libgomp thread all the same, where
// libgomp's own handling of the same regions does.
TEST(InlineOpenMPRegions, NeedNoThreadLimit) {
    const QString unlimited = QStringLiteral("env= runtime=%1").arg(std::numeric_limits<int>::max());
    const ProbeRun inlined =
        runProbe(std::nullopt, {QStringLiteral("--as-the-app"), QStringLiteral("--regions")});
    EXPECT_EQ(inlined.lines, (QStringList{"started", unlimited,
                                          "sections=abcxy sum=10100 inline=1 interposed=1 threads=1"}));
    const ProbeRun handedBack =
        runProbe(std::nullopt, {QStringLiteral("--as-the-app"), QStringLiteral("--regions-libgomp")});
    ASSERT_EQ(handedBack.lines.size(), 3);
    EXPECT_EQ(handedBack.lines.at(1), unlimited);
    const QString threads = handedBack.lines.at(2).section(QStringLiteral("threads="), 1);
    EXPECT_GT(threads.toInt(), 1) << handedBack.lines.at(2).toStdString();
}

// Every program of ours links the inline entry points, the app included, though it calls
// nothing else of them.
TEST(InlineOpenMPRegions, AreInTheApp) {
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"),
              QCoreApplication::applicationDirPath() + QStringLiteral("/TutorlensOverlay")});
    ASSERT_TRUE(nm.waitForFinished(60000));
    const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
    for (const char* entry :
         {"GOMP_parallel", "GOMP_parallel_sections", "GOMP_sections_next", "GOMP_sections_end_nowait"}) {
        EXPECT_TRUE(symbols.contains(QStringLiteral(" T %1\n").arg(QLatin1String(entry)))) << entry;
    }
}

}  // namespace
