#include "app/App.h"
#include "app/StartupTrace.h"
#include "platform/AudioRecorder.h"
#include "platform/OpenMP.h"

int main(int argc, char** argv) {
    StartupTrace::mark("main");
    platform::ensureSingleThreadedOpenMP(argc, argv);
    platform::preferAacEncoder();
    return TutorlensOverlayApp::run(argc, argv);
}
