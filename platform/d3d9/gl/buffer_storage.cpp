/*
 * Fills a buffer's GL storage, whole or in part; offsets and sizes pass to GL unchecked, and only
 * allocate reports failure.
 */
#include "platform/d3d9/gl/buffer_storage.h"

namespace lensora::d3d9 {

bool BufferStorage::allocate(UINT length, const BYTE* data, bool dynamic) {
    // Errors left by earlier calls are discarded first, so the result reflects this allocation
    // alone.
    DrainGlErrors();
    glBindBuffer(GL_COPY_WRITE_BUFFER, name());
    glBufferData(GL_COPY_WRITE_BUFFER, length, data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return !DrainGlErrors();
}

void BufferStorage::write(UINT offset, UINT size, const BYTE* data) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, name());
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
}

void BufferStorage::replace(UINT length, const BYTE* data) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, name());
    glBufferData(GL_COPY_WRITE_BUFFER, length, data, GL_DYNAMIC_DRAW);
}

}  // namespace lensora::d3d9
