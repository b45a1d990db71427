#include "app/App.h"
#include "platform/OpenMP.h"

int main(int argc, char** argv) {
    platform::ensureSingleThreadedOpenMP(argc, argv);
    return TutorlensOverlayApp::run(argc, argv);
}
