// Fuzz target: image files through the helper library's texture loader and
// the upload to a texture; texture_decode reaches the decoders far faster.
#include "fuzz/readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return lensora::fuzz::SharedDevice() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lensora::fuzz::ReadTexture(data, size);
    return 0;
}
