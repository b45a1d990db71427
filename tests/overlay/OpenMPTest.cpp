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

}  // namespace
