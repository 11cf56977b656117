// GL storage of a vertex or index buffer. Written through the copy-write
// target, which leaves the state cache's array and element bindings alone.
#pragma once

#include "platform/d3d9/gl/gl_names.h"

namespace lensora::d3d9 {

class BufferStorage {
public:
    BufferStorage(GlContext& context, StateCache& cache) : m_buffer(context, &cache) {}

    // length bytes from data; false when GL refuses the storage.
    bool allocate(UINT length, const BYTE* data, bool dynamic);
    GLuint name() const { return m_buffer.get(); }
    void write(UINT offset, UINT size, const BYTE* data);
    // New storage of length bytes from data, so that draws still reading the
    // old contents need not be waited for.
    void replace(UINT length, const BYTE* data);

private:
    GlNames<GlKind::Buffer> m_buffer;
};

}  // namespace lensora::d3d9
