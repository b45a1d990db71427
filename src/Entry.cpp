#include "app/App.h"
#include "platform/AudioRecorder.h"
#include "platform/OpenMP.h"

int main(int argc, char** argv) {
    platform::ensureSingleThreadedOpenMP(argc, argv);
    platform::preferAacEncoder();
    return TutorlensOverlayApp::run(argc, argv);
}
