// Every D3DFORMAT fact the device layer uses: GL storage, upload format,
// swizzle, size and what the format can be used for. One table serves
// textures, surfaces, CheckDeviceFormat and read-back.
#pragma once

#include <epoxy/gl.h>

#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

// Rows name what a format has; what they leave out is false, 0, or the
// identity swizzle.
struct FormatInfo {
    D3DFORMAT format;
    const char* name;
    GLenum internalFormat;
    GLenum glFormat;  // client-side layout of a locked or read-back row
    GLenum glType;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    UINT bytesPerPixel;
    bool texture = false;     // may be sampled
    bool renderable = false;  // may be a colour render target
    bool blendable = false;   // GL blends into it (post-pixel-shader blending)
    bool depth = false;
    bool stencil = false;
    bool lockable = false;
    bool backBuffer = false;  // may be a back-buffer / display format
    UINT depthBits = 0;       // of a depth format's depth channel
};

// Null for a format this platform does not know.
const FormatInfo* FindFormat(D3DFORMAT format);

// Symbolic name for traces ("D3DFMT_A8R8G8B8"), or "D3DFMT_<number>" text
// kept in a static buffer for unknown values.
const char* FormatName(D3DFORMAT format);

}  // namespace lensora::d3d9
