#include "app/App.h"
#include "app/StartupTrace.h"
#include "platform/AudioRecorder.h"

int main(int argc, char** argv) {
    StartupTrace::mark("main");
    platform::preferAacEncoder();
    return TutorlensOverlayApp::run(argc, argv);
}
