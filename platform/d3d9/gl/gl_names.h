// GL names that own themselves: made in a context, counted live while they
// exist, deleted when they go. A name can outlive its context (the
// application may hold a resource past its device): destroying the context
// frees every name it made and writes them off, so a name that goes after
// it makes no GL call and counts nothing.
#pragma once

#include <array>
#include <memory>

#include "platform/d3d9/gl/gl_context.h"

namespace lensora::d3d9 {

class StateCache;

enum class GlKind { Framebuffer, VertexArray, Sampler, Buffer, Texture, Renderbuffer, Program };

// Every GL name of the process that is live (LiveGlObjectCount).
long GlobalLiveGlNames();
// The context is going: its names are freed with it.
void WriteOffGlNames(GlNameLedger& ledger);

// Both make the ledger's context current. Deleting does nothing once the
// context is gone; else a cache given drops the names from its shadow first,
// so that a name GL hands out again is not taken for the one it had bound.
void GenerateGlNames(GlKind kind, int count, GLuint* names, GlNameLedger& ledger);
void DeleteGlNames(GlKind kind, int count, const GLuint* names, GlNameLedger& ledger, StateCache* cache);

template <GlKind Kind, int Count = 1>
class GlNames {
public:
    // cache: the state cache that may hold the names bound, or null when the
    // names live as long as the context.
    explicit GlNames(GlContext& context, StateCache* cache = nullptr) : m_ledger(context.nameLedger()), m_cache(cache) {
        GenerateGlNames(Kind, Count, m_names.data(), *m_ledger);
    }
    ~GlNames() { DeleteGlNames(Kind, Count, m_names.data(), *m_ledger, m_cache); }
    GlNames(const GlNames&) = delete;
    GlNames& operator=(const GlNames&) = delete;

    GLuint get(int index = 0) const { return m_names[index]; }

private:
    std::shared_ptr<GlNameLedger> m_ledger;
    StateCache* m_cache;
    std::array<GLuint, Count> m_names = {};
};

using GlProgram = GlNames<GlKind::Program>;

}  // namespace lensora::d3d9
