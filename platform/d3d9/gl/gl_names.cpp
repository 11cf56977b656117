#include "platform/d3d9/gl/gl_names.h"

namespace lensora::d3d9 {

void GenerateGlNames(GlKind kind, GLsizei count, GLuint* names) {
    switch (kind) {
        case GlKind::Framebuffer:
            glGenFramebuffers(count, names);
            return;
        case GlKind::VertexArray:
            glGenVertexArrays(count, names);
            return;
        case GlKind::Sampler:
            glGenSamplers(count, names);
            return;
        case GlKind::Buffer:
            glGenBuffers(count, names);
            return;
        case GlKind::Texture:
            glGenTextures(count, names);
            return;
    }
}

void DeleteGlNames(GlKind kind, GLsizei count, const GLuint* names) {
    switch (kind) {
        case GlKind::Framebuffer:
            glDeleteFramebuffers(count, names);
            return;
        case GlKind::VertexArray:
            glDeleteVertexArrays(count, names);
            return;
        case GlKind::Sampler:
            glDeleteSamplers(count, names);
            return;
        case GlKind::Buffer:
            glDeleteBuffers(count, names);
            return;
        case GlKind::Texture:
            glDeleteTextures(count, names);
            return;
    }
}

}  // namespace lensora::d3d9
