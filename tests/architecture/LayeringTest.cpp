// The source tree keeps to its layers: no include points up, and folders of one layer never
// include each other in a circle.
#include "Layering.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(Layering, SourceTreeKeepsToItsLayers) {
    const QStringList problems =
        layering::violations(QStringLiteral(ORVANTA_SOURCE_DIR "/src"), layering::layers());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// A small tree of files, each with its include lines.
struct PlantedFile {
    const char* path;
    const char* text;
};

struct PlantedCase {
    const char* name;
    std::vector<PlantedFile> files;
    std::vector<const char*> expected;  // a fragment of each expected problem, in order
};

class PlantedTree : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedTree, ReportsEveryBrokenRuleWithItsFileAndLine) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const PlantedFile& planted : GetParam().files) {
        const QString path = root.filePath(QString::fromUtf8(planted.path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(planted.text);
    }
    const QStringList problems = layering::violations(root.path(), layering::layers());
    ASSERT_EQ(problems.size(), qsizetype(GetParam().expected.size())) << problems.join(u'\n').toStdString();
    for (size_t index = 0; index < GetParam().expected.size(); ++index) {
        EXPECT_TRUE(problems[qsizetype(index)].contains(QString::fromUtf8(GetParam().expected[index])))
            << problems[qsizetype(index)].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedTree,
    testing::Values(
        PlantedCase{"DownwardAndOwnFolder",
                    {{"core/app/AppDelegate.cpp", "#include \"app/AppDelegate.h\"\n#include \"overlay/A.h\"\n"},
                     {"core/overlay/A.h", "#include \"A2.h\"\n#include \"appcore/KeyStore.h\"\n"},
                     {"core/common/Text.h", "#include <QString>\n"}},
                    {}},
        PlantedCase{"UpwardInclude",
                    {{"core/service/Client.cpp",
                      "#include \"service/Client.h\"\n\n#include \"app/AppDelegate.h\"\n"}},
                    {"core/service/Client.cpp:3: includes \"app/AppDelegate.h\" upward"}},
        PlantedCase{"PlatformReachingIntoBrand",
                    {{"core/platform/X.cpp", "  #  include \"brand/BrandTheme.h\"\n"}},
                    {"core/platform/X.cpp:1: includes \"brand/BrandTheme.h\" upward"}},
        PlantedCase{"CycleBetweenSubsystems",
                    {{"core/overlay/A.cpp", "#include \"dispatch/B.h\"\n"},
                     {"core/dispatch/B.cpp", "// one\n#include \"overlay/A.h\"\n"}},
                    {"closes a cycle between folders: core/dispatch -> core/overlay (core/dispatch/B.cpp:2), "
                     "core/overlay -> core/dispatch (core/overlay/A.cpp:1)"}},
        PlantedCase{"FolderInNoLayer",
                    {{"core/gadgets/G.cpp", "#include \"common/Text.h\"\n"},
                     {"core/tools/T.cpp", "#include \"gadgets/G.h\"\n"}},
                    {"core/gadgets/G.cpp:1: folder \"core/gadgets\" is in no layer",
                     "core/tools/T.cpp:1: includes \"gadgets/G.h\" from folder \"core/gadgets\", which is in no layer"}}),
    [](const testing::TestParamInfo<PlantedCase>& param) { return std::string(param.param.name); });

}  // namespace
