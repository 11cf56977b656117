// Vertex layouts of the flexible vertex formats that meshes accept.
#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {

FvfLayout layoutOf(DWORD fvf) {
    constexpr DWORD kKnownBits = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
    FvfLayout layout;
    // Only XYZ positions; the high bits (texture coordinate sizes) must be
    // zero, which means two floats per set.
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || (fvf & ~kKnownBits) != 0) return layout;
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCount > 8) return layout;
    UINT offset = 12;
    if (fvf & D3DFVF_NORMAL) {
        layout.normal = static_cast<int>(offset);
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.specular = static_cast<int>(offset);
        offset += 4;
    }
    if (texCount > 0) layout.texCoords = static_cast<int>(offset);
    layout.texCount = texCount;
    offset += texCount * 8;
    layout.stride = offset;
    layout.valid = true;
    return layout;
}

std::size_t MeshContent::vertexCount() const {
    const FvfLayout layout = layoutOf(fvf);
    return layout.valid ? vertices.size() / layout.stride : 0;
}

}  // namespace lensora::d3dx9
