// Fuzz target: image files through the decoders alone (BMP, PNG, JPEG, and
// the refusal of TGA and the rest), many thousands a second; the texture
// target drives the same bytes through the upload.
#include "fuzz/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lensora::fuzz::DecodeImage(data, size);
    return 0;
}
