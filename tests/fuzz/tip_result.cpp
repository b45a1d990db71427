// The tip's parsing from whatever text the model sent.
#include "FuzzInput.h"
#include "overlay/TipResult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)TipResult::parse(fuzz::text(data, size));
    return 0;
}
