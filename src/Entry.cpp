/*
 * Runs the set-up that must precede the app, then hands it control; its return value becomes the
 * exit status.
 */
#include "app/App.h"
#include "app/ProbeTrace.h"
#include "common/Clock.h"
#include "platform/AudioRecorder.h"

int main(int argc, char** argv) {
    // Before any thread reads the environment.
    common::Clock::settleTimeZoneSetting();
    ProbeTrace::mark("main");
    platform::preferAacEncoder();
    return TutorlensOverlayApp::run(argc, argv);
}
