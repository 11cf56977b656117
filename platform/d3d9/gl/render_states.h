// What the render states make of GL's depth test, faces, fill, blending,
// write masks and stencil test.
#pragma once

#include "platform/d3d9/gl/state_cache.h"

namespace lensora::d3d9 {

// renderStates: the device's, by D3DRENDERSTATETYPE. fillMode: the one the
// draw has (the wireframe view may differ from D3DRS_FILLMODE). The depth
// and stencil tests run only where the bound depth-stencil surface has
// depth, and stencil.
void ApplyRenderStates(StateCache& cache, const DWORD* renderStates, DWORD fillMode, bool depthBound,
                       bool stencilBound);

}  // namespace lensora::d3d9
