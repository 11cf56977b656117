/*
 * Turns Direct3D draws into GL draw calls. ShapeOf first converts a primitive type and count into
 * a GL mode and vertex count, and a draw method then points the vertex attributes at a buffer and
 * issues the call. Draws from buffer objects use them in place, while draws from caller memory
 * first copy the data into a streaming buffer that fills from front to back and gets new storage
 * when full. Bindings go through the state cache, and a single vertex array stays bound
 * throughout.
 */
#include "platform/d3d9/gl/vertex_input.h"

#include <algorithm>
#include <cstdint>

#include "platform/d3d9/gl/translation.h"
#include "platform/d3d9/vertex_format.h"

namespace lensora::d3d9 {
namespace {

// With a buffer bound, GL reads this pointer parameter as a byte offset into the buffer; widening
// to pointer size first keeps the cast clean on 64-bit builds.
const void* byteOffset(UINT offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

GLenum indexType(UINT indexSize) { return indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }

}  // namespace

// Five triangles take 3 * 5 + 0 = 15 vertices as a list but 1 * 5 + 2 = 7 as a strip. On false,
// shape is left unwritten.
bool ShapeOf(D3DPRIMITIVETYPE type, UINT primitives, DrawShape* shape) {
    // Covers has to come first, as Lookup accepts only values the table has. The limit also keeps
    // the arithmetic in range: 16,777,215 triangles in a list make 50,331,645 vertices, well
    // within GLsizei.
    if (!Covers(kPrimitiveTypes, type) || primitives > 0x00FFFFFF) return false;
    const PrimitiveShape primitive = Lookup(kPrimitiveTypes, type);
    shape->mode = primitive.mode;
    shape->count = static_cast<GLsizei>(primitive.perPrimitive * primitives + primitive.extra);
    return true;
}

VertexInput::VertexInput(GlContext& context, StateCache& cache)
    : m_cache(cache),
      m_vertexArray(context),
      m_vertices(context, GL_ARRAY_BUFFER),
      m_indices(context, GL_ELEMENT_ARRAY_BUFFER) {
    // A core context needs a vertex array bound before attributes can be set up or anything drawn.
    // It also holds the element buffer binding.
    m_cache.bindVertexArray(m_vertexArray.get());
    // Direct3D's white diffuse colour for vertices without one.
    glVertexAttrib4f(kColorAttribute, 1.0f, 1.0f, 1.0f, 1.0f);
    // GL reads these constants wherever an attribute's array is disabled. They belong to the
    // context rather than to the vertex array, so setting them once lasts until something sets
    // them again.
    glVertexAttrib4f(kNormalAttribute, 0.0f, 0.0f, 1.0f, 0.0f);
    glVertexAttrib4f(kTexCoordAttribute, 0.0f, 0.0f, 0.0f, 1.0f);
}

// offset goes into the attribute pointers and startVertex into the draw call, so the first vertex
// read lies at offset + startVertex * stride: 64 + 10 * 24 = byte 304.
void VertexInput::draw(const DrawShape& shape, const VertexBuffer& stream, UINT offset, UINT stride, DWORD fvf,
                       UINT startVertex) {
    m_cache.vertexInput(stream.bufferName(), offset, stride, fvf);
    glDrawArrays(shape.mode, static_cast<GLint>(startVertex), shape.count);
}

// startIndex counts indices, so 100 means byte 200 with 16-bit indices and byte 400 with 32-bit
// ones. baseVertex is added to each index after it is read and may be negative.
void VertexInput::drawIndexed(const DrawShape& shape, const VertexBuffer& stream, UINT offset, UINT stride, DWORD fvf,
                              const IndexBuffer& indices, UINT startIndex, INT baseVertex) {
    const UINT indexSize = indices.format() == D3DFMT_INDEX32 ? 4 : 2;
    m_cache.vertexInput(stream.bufferName(), offset, stride, fvf);
    m_cache.bindElementBuffer(indices.bufferName());
    glDrawElementsBaseVertex(shape.mode, shape.count, indexType(indexSize), byteOffset(startIndex * indexSize),
                             baseVertex);
}

// The buffer must be bound before append, which writes through the binding point and not by name.
// stride must not be 0, as it is both the alignment and a divisor.
void VertexInput::drawUserPointer(const DrawShape& shape, const void* vertices, UINT vertexBytes, UINT stride,
                                  DWORD fvf) {
    m_cache.bindArrayBuffer(m_vertices.buffer.get());
    const UINT offset = append(m_vertices, vertices, vertexBytes, stride);
    // The attributes always start at byte 0 and the draw picks the place instead: data at byte 480
    // with a stride of 24 starts at vertex 20. Successive draws of one format and stride thus ask
    // for the same vertex input, which the cache can skip.
    m_cache.vertexInput(m_vertices.buffer.get(), 0, stride, fvf);
    glDrawArrays(shape.mode, static_cast<GLint>(offset / stride), shape.count);
}

// Vertices and indices are streamed separately, each aligned to its own element size. The
// vertices' place is passed as the base vertex, so the caller's indices, which count from 0, need
// no rewriting, and 16-bit ones still reach data far into the buffer.
void VertexInput::drawIndexedUserPointer(const DrawShape& shape, const void* vertices, UINT vertexBytes, UINT stride,
                                         DWORD fvf, const void* indices, UINT indexBytes, UINT indexSize) {
    m_cache.bindArrayBuffer(m_vertices.buffer.get());
    const UINT vertexOffset = append(m_vertices, vertices, vertexBytes, stride);
    m_cache.bindElementBuffer(m_indices.buffer.get());
    const UINT indexOffset = append(m_indices, indices, indexBytes, indexSize);
    m_cache.vertexInput(m_vertices.buffer.get(), 0, stride, fvf);
    glDrawElementsBaseVertex(shape.mode, shape.count, indexType(indexSize), byteOffset(indexOffset),
                             static_cast<GLint>(vertexOffset / stride));
}

UINT VertexInput::append(Stream& stream, const void* data, UINT size, UINT alignment) {
    // Rounds up to a multiple that need not be a power of two: cursor 100 with alignment 24 gives
    // 123 / 24 = 5, times 24 = 120. The callers' division by stride is exact because of this.
    UINT cursor = (stream.cursor + alignment - 1) / alignment * alignment;
    // Added in 64 bits so that a large size cannot wrap round and seem to fit. The capacity starts
    // at 0, so the first data appended comes through here and creates the storage.
    if (cursor + static_cast<uint64_t>(size) > stream.capacity) {
        // Capacity never shrinks, and grows only when the data alone exceeds it: from 65,536
        // bytes, 200,000 bytes of data lead to 262,144.
        UINT capacity = std::max(stream.capacity, 64u * 1024u);
        while (capacity < size) capacity *= 2;
        // Fresh storage replaces the old even at the same size. Draws already issued keep reading
        // the old contents, so writing can restart at 0 without waiting for them.
        glBufferData(stream.target, capacity, nullptr, GL_STREAM_DRAW);
        stream.capacity = capacity;
        cursor = 0;
    }
    // Writes only beyond what earlier draws were given, so their vertices and indices stay as they
    // were.
    glBufferSubData(stream.target, cursor, size, data);
    stream.cursor = cursor + size;
    return cursor;
}

}  // namespace lensora::d3d9
