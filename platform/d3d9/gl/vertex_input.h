// What draws read their vertices and indices from, and the draw calls: the
// device's vertex array, the values attributes a vertex format lacks read,
// and the two reused GL buffers that user-pointer draws stream through.
#pragma once

#include "platform/d3d9/gl/gl_names.h"
#include "platform/d3d9/gl/state_cache.h"
#include "platform/d3d9/objects.h"

namespace lensora::d3d9 {

// A draw's GL mode and its count of vertices (or indices).
struct DrawShape {
    GLenum mode;
    GLsizei count;
};
// False for a primitive type Direct3D does not have, or a count past its limit.
bool ShapeOf(D3DPRIMITIVETYPE type, UINT primitives, DrawShape* shape);

class VertexInput {
public:
    // With context current; binds the vertex array for good.
    VertexInput(GlContext& context, StateCache& cache);
    VertexInput(const VertexInput&) = delete;
    VertexInput& operator=(const VertexInput&) = delete;

    // Vertices of fvf every stride bytes from offset in stream.
    void draw(const DrawShape& shape, const VertexBuffer& stream, UINT offset, UINT stride, DWORD fvf,
              UINT startVertex);
    void drawIndexed(const DrawShape& shape, const VertexBuffer& stream, UINT offset, UINT stride, DWORD fvf,
                     const IndexBuffer& indices, UINT startIndex, INT baseVertex);
    // Vertices (and indices, indexSize bytes each) from the caller's memory.
    void drawUserPointer(const DrawShape& shape, const void* vertices, UINT vertexBytes, UINT stride, DWORD fvf);
    void drawIndexedUserPointer(const DrawShape& shape, const void* vertices, UINT vertexBytes, UINT stride, DWORD fvf,
                                const void* indices, UINT indexBytes, UINT indexSize);

private:
    struct Stream {
        Stream(GlContext& context, GLenum target) : buffer(context), target(target) {}
        GlNames<GlKind::Buffer> buffer;
        GLenum target;
        UINT capacity = 0;
        UINT cursor = 0;
    };
    // Appends data to the stream's buffer, bound, orphaning it when full;
    // returns the byte offset of the data, aligned to alignment.
    static UINT append(Stream& stream, const void* data, UINT size, UINT alignment);

    StateCache& m_cache;
    GlNames<GlKind::VertexArray> m_vertexArray;
    Stream m_vertices;
    Stream m_indices;
};

}  // namespace lensora::d3d9
