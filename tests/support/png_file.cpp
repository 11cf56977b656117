// PNG reading through libpng's simplified API.
#include "tests/support/png_file.h"

#include <png.h>

namespace lensora::test {

bool ReadPng(const std::string& path, Image* image, int* pChannels, std::string* pReason) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        *pReason = png.message;
        return false;
    }
    // An exact match on the format, so grey, palette and 16-bit files are refused.
    const bool rgb = png.format == PNG_FORMAT_RGB, rgba = png.format == PNG_FORMAT_RGBA;
    if (!rgb && !rgba) {
        // Releases what the begin call allocated, since the finishing read that would otherwise do
        // so is not reached.
        png_image_free(&png);
        *pReason = "not an 8-bit RGB or RGBA file";
        return false;
    }
    *pChannels = rgb ? 3 : 4;
    // Asks libpng to expand to four channels, matching Rgba's layout; the file's own channel count
    // was taken before this.
    png.format = PNG_FORMAT_RGBA;
    image->width = png.width;
    image->height = png.height;
    image->pixels.resize(static_cast<size_t>(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        *pReason = png.message;
        return false;
    }
    return true;
}

}  // namespace lensora::test
