// The source tree keeps to its layers: no include points up, folders of one layer never include
// each other in a circle, page models leave failures to runPageCall, only the root files reach the
// root, and the Linux backends stay inside platform/.
#include "Layering.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs the checker on the real tree with the real table and allow-list, so a stale allowance fails
// it as a broken rule does. The source directory macro must be a string literal, as it is joined
// to "/src" at compile time. On failure the whole list of problems is printed.
TEST(Layering, SourceTreeKeepsToItsLayers) {
    const QStringList problems = layering::violations(QStringLiteral(ORVANTA_SOURCE_DIR "/src"),
                                                      layering::layers(), layering::allowances());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// A small tree of files, each with its include lines.
struct PlantedFile {
    // Relative to the temporary root, which stands for src/, so it starts with core/ for the
    // folders below that.
    const char* path;
    // The whole content of the file; its \n count decides the line numbers that the expected
    // fragments name.
    const char* text;
};

// One tree and what the checker must say about it. The folders are judged by the real layer table,
// so a case about includes has to use folders listed there, unless the missing folder is its
// point.
struct PlantedCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters
    // and digits.
    const char* name;
    std::vector<PlantedFile> files;
    std::vector<const char*> expected;  // a fragment of each expected problem, in order
    // Empty unless a case sets it; the allowances of the real tree play no part here.
    std::vector<layering::Allowance> allowed = {};
};

class PlantedTree : public testing::TestWithParam<PlantedCase> {};

// Writes the case's files into a fresh temporary folder, runs violations on it and compares the
// problems one by one with the expected fragments.
TEST_P(PlantedTree, ReportsEveryBrokenRuleWithItsFileAndLine) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const PlantedFile& planted : GetParam().files) {
        const QString path = root.filePath(QString::fromUtf8(planted.path));
        // Opening a file for writing does not create its folders, so they are made first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // Lives for one turn of the loop: its destructor flushes and closes the file before
        // violations reads the tree.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(planted.text);
    }
    const QStringList problems = layering::violations(root.path(), layering::layers(), GetParam().allowed);
    // The exact count catches problems nobody expected, and as an assertion it stops the test
    // before the loop below could index past the end of a shorter list.
    ASSERT_EQ(problems.size(), qsizetype(GetParam().expected.size())) << problems.join(u'\n').toStdString();
    for (size_t index = 0; index < GetParam().expected.size(); ++index) {
        // A fragment is enough, so a case need not repeat the full wording. The order has to
        // match: file by file in sorted order, then stale allowances, then cycles.
        EXPECT_TRUE(problems[qsizetype(index)].contains(QString::fromUtf8(GetParam().expected[index])))
            << problems[qsizetype(index)].toStdString();
    }
}

// The last case shows how allowances are matched. The ShellView.cpp entry names the right rule, so
// its call is silent. The entry for NativeZPageModel.cpp names catches while the file calls
// pageErrorDescription, which gives two problems: the call itself and the unused entry.
// NativeWPageModel.cpp is not planted at all, so its entry is the third. Several other cases also
// plant a file that must stay silent, such as a call named only in a comment or string, or a page
// that is no page model; the exact count of problems is what checks those.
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
                     "core/tools/T.cpp:1: includes \"gadgets/G.h\" from folder \"core/gadgets\", which is in "
                     "no layer"}},
        PlantedCase{"PageModelWritesItsOwnFailureText",
                    {{"core/tools/NativeXPageModel.cpp",
                      "// pageErrorDescription(error) is runPageCall's job\n"
                      "void f() {\n    failure = pageErrorDescription(error);\n}\n"},
                     {"core/tools/NativeXPage.cpp", "void g() { label = pageErrorDescription(error); }\n"}},
                    {"core/tools/NativeXPageModel.cpp:3: calls pageErrorDescription"}},
        PlantedCase{"PageModelCatchesAServiceError",
                    {{"core/profile/NativeYPageModel.cpp",
                      "void f() {\n"
                      "    try { load(); } catch (const NativeAPIClientError& error) { show(error); }\n"
                      "    try { load(); } catch (const std::exception&) { }\n"
                      "    try { load(); } catch (platform::TextRecognitionError& error) { }\n"
                      "    text = \"catch (const TransportError&)\";\n"
                      "}\n"}},
                    {"core/profile/NativeYPageModel.cpp:2: catches NativeAPIClientError",
                     "core/profile/NativeYPageModel.cpp:4: catches platform::TextRecognitionError"}},
        PlantedCase{
            "RootReachedFromBelowIt",
            {{"core/app/App.cpp", "void f() { AppDelegate::shared()->show(); }\n"},
             {"core/app/AppDelegate.cpp", "AppDelegate* AppDelegate::shared() {\n    return s_shared;\n}\n"},
             {"core/app/ShellController.cpp",
              "ShellController* ShellController::shared() {\n    return s_shared;\n}\n"},
             {"core/app/ShellView.cpp",
              "/* AppDelegate::shared() is the root's\n   alone */\n"
              "void f() {\n    if (AppDelegate* app = AppDelegate::shared()) app->launchOverlay();\n}\n"},
             {"core/overlay/O.cpp",
              "void g() { log(\"ShellController::shared()\"); ShellController::shared()->load(); }\n"}},
            {"core/app/ShellView.cpp:4: calls AppDelegate::shared()",
             "core/overlay/O.cpp:1: calls ShellController::shared()"}},
        PlantedCase{
            "LinuxBackendIncludedFromOutsidePlatform",
            {{"core/app/App.cpp",
              "#include \"platform/Services.h\"\n#include \"platform/linux/X11Connection.h\"\n"},
             {"core/platform/linux/X11Connection.cpp", "#include \"platform/linux/X11Connection.h\"\n"},
             {"core/platform/linux/X11WindowSystem.cpp",
              "#include \"platform/WindowSystem.h\"\n#include \"platform/linux/X11Connection.h\"\n"}},
            {"core/app/App.cpp:2: includes \"platform/linux/X11Connection.h\", a Linux backend"}},
        PlantedCase{
            "AllowListLetsThroughWhatItNamesAndNoMore",
            {{"core/app/ShellView.cpp", "void f() { AppDelegate::shared()->launchOverlay(); }\n"},
             {"core/study/NativeZPageModel.cpp", "void f() { failure = pageErrorDescription(error); }\n"}},
            {"core/study/NativeZPageModel.cpp:1: calls pageErrorDescription",
             "core/study/NativeZPageModel.cpp:1: is on the allow-list for catches of named errors",
             "core/tools/NativeWPageModel.cpp:1: is on the allow-list for catches of named errors but has none "
             "left: take it off the list"},
            {{QStringLiteral("core/app/ShellView.cpp"), layering::Rule::rootSingletonCall},
             {QStringLiteral("core/study/NativeZPageModel.cpp"), layering::Rule::pageCatchesError},
             {QStringLiteral("core/tools/NativeWPageModel.cpp"), layering::Rule::pageCatchesError}}}),
    [](const testing::TestParamInfo<PlantedCase>& param) { return std::string(param.param.name); });

}  // namespace
