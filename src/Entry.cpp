#include "app/App.h"

int main(int argc, char** argv) {
    TutorlensOverlayApp::run(argc, argv);
    return 0;
}
