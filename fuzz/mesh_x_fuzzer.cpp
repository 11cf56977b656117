// Fuzz target: .x files through the helper library's mesh loader.
#include "fuzz/readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return lensora::fuzz::SharedDevice() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lensora::fuzz::ReadMesh(data, size);
    return 0;
}
