// GL names that count themselves live in the context that made them. They
// are made with that context current and deleted when they go, which must
// be with it current too: their owner makes it current and lets them go
// before the context.
#pragma once

#include <array>

#include "platform/d3d9/gl/gl_context.h"

namespace lensora::d3d9 {

enum class GlKind { Framebuffer, VertexArray, Sampler, Buffer, Texture };

void GenerateGlNames(GlKind kind, GLsizei count, GLuint* names);
void DeleteGlNames(GlKind kind, GLsizei count, const GLuint* names);

template <GlKind Kind, int Count = 1>
class GlNames {
public:
    explicit GlNames(GlContext& context) : m_context(context) {
        GenerateGlNames(Kind, Count, m_names.data());
        m_context.noteCreated(Count);
    }
    ~GlNames() {
        DeleteGlNames(Kind, Count, m_names.data());
        m_context.noteDeleted(Count);
    }
    GlNames(const GlNames&) = delete;
    GlNames& operator=(const GlNames&) = delete;

    GLuint get(int index = 0) const { return m_names[index]; }

private:
    GlContext& m_context;
    std::array<GLuint, Count> m_names = {};
};

}  // namespace lensora::d3d9
