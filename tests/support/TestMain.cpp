// The main of every test executable: a private HOME with XDG folders, the offscreen
// platform unless the test asks for xcb, rendering as the app chooses it, and one QApplication for the
// whole run.
#include "appcore/AppIdentity.h"
#include "brand/BrandTheme.h"
#include "common/ImageLoader.h"
#include "platform/AudioRecorder.h"
#include "platform/Rendering.h"
#include "platform/Services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

std::string makeTemporaryHome() {
    std::string pattern =
        (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/orvanta-test-XXXXXX");
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void setEnvironment(const std::string& home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    // Qt insists on a private runtime folder.
    const std::string runtime = home + "/.runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Tests that need real windows set ORVANTA_TEST_PLATFORM=xcb (they run under Xvfb).
    const char* platform = std::getenv("ORVANTA_TEST_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    // The web engine's Chromium refuses root with its sandbox on (CI runs as root).
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string home = makeTemporaryHome();
    setEnvironment(home);
    platform::preferAacEncoder();                   // as the app does, before anything starts GStreamer
    platform::preferSoftwareRenderingWithoutGpu();  // windows draw as the app's do

    int result = 0;
    {
        QApplication app(argc, argv);
        AppIdentity::apply();
        common::ImageLoader::installAllocationLimit();  // as the app does at start-up
        Brand::install();  // widgets render as in the app
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        platform::Services::instance().shutdown();  // as the app does before it exits
    }
    QDir(QString::fromStdString(home)).removeRecursively();
    return result;
}
