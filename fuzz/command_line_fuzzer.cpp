// Fuzz target: the framework's command-line parser; arguments are separated
// by NUL bytes or newlines.
#include "fuzz/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lensora::fuzz::ReadCommandLine(data, size);
    return 0;
}
