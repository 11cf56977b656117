// JPEG files through libjpeg-turbo, from memory: grey, colour or CMYK as RGB, at
// most 4096 pixels a side, checked before decoding starts. Its warnings
// (corrupt or missing data, which it would fill in) refuse the file too.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <new>

#include <jpeglib.h>

#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/texture_image.h"

namespace lensora::d3dx9 {
namespace {

// Far more scans than any encoder writes; each scan of a progressive file
// passes over the whole image, so a file of many tiny scans could take minutes.
constexpr int kMaxScans = 500;

struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

JpegErrors& errorsOf(j_common_ptr info) { return *static_cast<JpegErrors*>(info->client_data); }

[[noreturn]] void fail(j_common_ptr info) {
    (*info->err->format_message)(info, errorsOf(info).message);
    std::longjmp(errorsOf(info).jump, 1);
}

void message(j_common_ptr info, int level) {
    if (level < 0) fail(info);  // a warning; trace messages (level >= 0) are dropped
}

void countScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kMaxScans) return;
    std::snprintf(errorsOf(info).message, JMSG_LENGTH_MAX, "more than %d scans", kMaxScans);
    std::longjmp(errorsOf(info).jump, 1);
}

// Every libjpeg call that can fail runs inside this function: its errors
// jump back to the setjmp here, past nothing that has a destructor. The row
// buffer is libjpeg's own, freed with the decompressor; the pixels go into
// the caller's image, which outlives the jump.
HRESULT readJpeg(jpeg_decompress_struct* info, JpegErrors* errors, const unsigned char* data, std::size_t size,
                 Image* image, std::string* reason) {
    if (setjmp(errors->jump)) {
        *reason = std::string("JPEG not decoded: ") + errors->message;
        return D3DXERR_INVALIDDATA;
    }
    jpeg_create_decompress(info);  // keeps err and client_data
    info->progress = &errors->progress;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    if (info->image_width > kMaxImageSide || info->image_height > kMaxImageSide) {
        *reason = "JPEG size " + std::to_string(info->image_width) + "x" + std::to_string(info->image_height) +
                  " outside 1 to " + std::to_string(kMaxImageSide) + " pixels a side";
        return D3DXERR_INVALIDDATA;
    }
    // CMYK as print tools write it (with an Adobe marker): inverted, 255
    // meaning no ink, so a channel is C * K / 255; no colour profile applied.
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(info);
    const int channels = cmyk ? 4 : 3;
    const JDIMENSION width = info->output_width, height = info->output_height;
    try {
        image->pixels.resize(std::size_t{width} * height);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, width * channels, 1);
    const auto ink = [](unsigned c, unsigned k) { return (c * k + 127) / 255; };
    while (info->output_scanline < height) {
        std::uint32_t* out = &image->pixels[std::size_t{info->output_scanline} * width];
        jpeg_read_scanlines(info, row, 1);
        for (const JSAMPLE* p = row[0]; p != row[0] + width * channels; p += channels)
            *out++ = cmyk ? ink(p[0], p[3]) << 16 | ink(p[1], p[3]) << 8 | ink(p[2], p[3])
                          : std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    jpeg_finish_decompress(info);
    image->width = width;
    image->height = height;
    image->alpha = false;
    return S_OK;
}

}  // namespace

HRESULT decodeJpeg(const unsigned char* data, std::size_t size, Image* image, std::string* reason) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = fail;
    errors.manager.emit_message = message;
    errors.progress.progress_monitor = countScans;
    info.client_data = &errors;  // where the handlers find the jump
    const HRESULT hr = readJpeg(&info, &errors, data, size, image, reason);
    jpeg_destroy_decompress(&info);
    if (FAILED(hr)) image->pixels.clear();
    return hr;
}

}  // namespace lensora::d3dx9
