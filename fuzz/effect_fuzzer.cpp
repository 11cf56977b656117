// Fuzz target: effect sources through the parser and the effect compiler's
// front end; the driver's GLSL compiler sees one parsed input in sixteen.
#include "fuzz/readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return lensora::fuzz::SharedDevice() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lensora::fuzz::ReadEffect(data, size, lensora::fuzz::CompileGlslFor(data, size));
    return 0;
}
