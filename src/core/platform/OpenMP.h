#pragma once

namespace platform {

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when it is loaded, and without a limit
// of one thread a region handed to libgomp burns several cores for nothing and parallel engines
// crawl. Setting the variable in main() is too late, so the program re-executes itself once with
// the variable set. Only a program that hands regions back to libgomp needs it (the recognition
// bench, to compare): with regions inline (below) libgomp never starts a thread, limit or not.
// Call first thing in main(); returns only when the limit is in place (or when re-executing
// failed, in which case the program goes on as it is).
void ensureSingleThreadedOpenMP(int argc, char** argv);

// Tesseract's line recogniser opens an OpenMP parallel region for every time step of every
// line, tens of thousands a page. Even with a team of one, libgomp builds the team and ends it
// with a futex wake each time: about a quarter of the reading time. Our engines already have a
// core each, so every executable linking this file runs those regions inline on the calling
// thread, in place of libgomp's own entry points. Off hands them back to libgomp, as it comes.
void setOpenMPRegionsInline(bool inlined);

}  // namespace platform
