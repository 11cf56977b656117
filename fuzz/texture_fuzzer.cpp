// Fuzz target: image files (BMP first, then PNG, TGA, JPEG) through the
// helper library's texture loader.
#include "fuzz/readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return lensora::fuzz::SharedDevice() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lensora::fuzz::ReadTexture(data, size);
    return 0;
}
