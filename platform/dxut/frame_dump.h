// The frame dump for end-to-end checks: LENSORA_DUMP="N:DIR" writes, after
// frame N has been rendered and before it is presented, the back buffer as
// DIR/backbuffer.png and the frame's off-screen render target, when the frame
// drew into one, as DIR/rendertarget.png: 8-bit RGB from X8R8G8B8 surfaces,
// RGBA from A8R8G8B8 ones. DIR is made when missing. A value that does not
// parse, or files that cannot be written, are reported on stderr and the run
// goes on; a file that cannot be written over stays as it was.
#pragma once

#include <string>

#include "platform/d3d9/d3d9.h"

namespace lensora::dxut {

struct FrameDumpRequest {
    UINT frame = 0;  // 0: no dump
    std::string directory;
};

// "N:DIR" with N a whole number from 1 on and DIR not empty; false otherwise.
bool ParseFrameDumpRequest(const char* value, FrameDumpRequest* pRequest);

// Called with the number (from 1) of the frame about to be presented.
void DumpFrameIfRequested(IDirect3DDevice9* pDevice, UINT frame);

}  // namespace lensora::dxut
