#pragma once

namespace platform {

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when it is loaded, and without a limit
// of one thread every recognition burns several cores for nothing and parallel engines crawl.
// Setting the variable in main() is too late, so the program re-executes itself once with the
// variable set. Call first thing in main(); returns only when the limit is in place (or when
// re-executing failed, in which case the program goes on as it is).
void ensureSingleThreadedOpenMP(int argc, char** argv);

}  // namespace platform
