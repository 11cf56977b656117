/*
 * Makes and deletes GL names, a switch on the kind picking the GL call, and keeps two counts in
 * step: the ledger of the context that made them and the total for the process. Both calls leave
 * the ledger's context current. Once a context is written off, its ledger points at none, and a
 * later delete returns before touching GL or the counts.
 */
#include "platform/d3d9/gl/gl_names.h"

#include "platform/d3d9/gl/state_cache.h"

namespace lensora::d3d9 {
namespace {

long g_liveGlNames = 0;

void count(GlNameLedger& ledger, long names) {
    ledger.live += names;
    g_liveGlNames += names;
}

}  // namespace

long GlobalLiveGlNames() { return g_liveGlNames; }

void WriteOffGlNames(GlNameLedger& ledger) {
    // With 5 names live here and 12 in the process, this leaves 0 and 7, so names deleted later
    // must not be subtracted again.
    count(ledger, -ledger.live);
    ledger.context = nullptr;
}

void GenerateGlNames(GlKind kind, int count, GLuint* names, GlNameLedger& ledger) {
    ledger.context->makeCurrent();
    switch (kind) {
        case GlKind::Framebuffer:
            glGenFramebuffers(count, names);
            break;
        case GlKind::VertexArray:
            glGenVertexArrays(count, names);
            break;
        case GlKind::Sampler:
            glGenSamplers(count, names);
            break;
        case GlKind::Buffer:
            glGenBuffers(count, names);
            break;
        case GlKind::Texture:
            glGenTextures(count, names);
            break;
        case GlKind::Renderbuffer:
            glGenRenderbuffers(count, names);
            break;
        case GlKind::Program:
            // glCreateProgram gives one name a call, so programs need a loop where the glGen
            // functions take the whole array.
            for (int i = 0; i < count; ++i) names[i] = glCreateProgram();
            break;
    }
    // Qualified because the parameter count hides the function of that name.
    lensora::d3d9::count(ledger, count);
}

void DeleteGlNames(GlKind kind, int count, const GLuint* names, GlNameLedger& ledger, StateCache* cache) {
    if (!ledger.context) return;
    ledger.context->makeCurrent();
    for (int i = 0; cache && i < count; ++i) {
        if (kind == GlKind::Texture) cache->forgetTexture(names[i]);
        if (kind == GlKind::Buffer) cache->forgetBuffer(names[i]);
        if (kind == GlKind::Program) cache->forgetProgram(names[i]);
    }
    switch (kind) {
        case GlKind::Framebuffer:
            glDeleteFramebuffers(count, names);
            break;
        case GlKind::VertexArray:
            glDeleteVertexArrays(count, names);
            break;
        case GlKind::Sampler:
            glDeleteSamplers(count, names);
            break;
        case GlKind::Buffer:
            glDeleteBuffers(count, names);
            break;
        case GlKind::Texture:
            glDeleteTextures(count, names);
            break;
        case GlKind::Renderbuffer:
            glDeleteRenderbuffers(count, names);
            break;
        case GlKind::Program:
            for (int i = 0; i < count; ++i) glDeleteProgram(names[i]);
            break;
    }
    lensora::d3d9::count(ledger, -count);
}

}  // namespace lensora::d3d9
