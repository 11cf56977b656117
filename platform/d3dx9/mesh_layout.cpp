// Vertex layouts of the flexible vertex formats that meshes accept: the
// device's decoding, XYZ positions only.
#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {

FvfLayout layoutOf(DWORD fvf) {
    const FvfLayout layout = d3d9::DecodeFvf(fvf);
    return layout.valid && layout.positionSize == 3 ? layout : FvfLayout{};
}

std::size_t MeshContent::vertexCount() const {
    const FvfLayout layout = layoutOf(fvf);
    return layout.valid ? vertices.size() / layout.stride : 0;
}

}  // namespace lensora::d3dx9
