#include "platform/d3d9/gl/render_states.h"

#include "platform/d3d9/gl/translation.h"

namespace lensora::d3d9 {

void ApplyRenderStates(StateCache& cache, const DWORD* rs, DWORD fillMode, bool depthBound, bool stencilBound) {
    cache.enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE && depthBound);
    cache.depthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);
    cache.depthFunc(Lookup(kCompareFunctions, rs[D3DRS_ZFUNC]));
    // GL decides facing in its window coordinates, y counted up from row 0;
    // row 0 is Direct3D's top row (in the window, by the upper-left origin),
    // so Direct3D's front faces (clockwise on a y-down screen) turn
    // counter-clockwise there.
    cache.frontFace(GL_CCW);
    const GLenum culled = Lookup(kCullModes, rs[D3DRS_CULLMODE]);
    cache.enable(GL_CULL_FACE, culled != GL_NONE);
    if (culled != GL_NONE) cache.cullFace(culled);
    cache.polygonMode(Lookup(kFillModes, fillMode));
    cache.enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != FALSE);
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE;
        const GLenum src = Lookup(kBlendFactors, rs[D3DRS_SRCBLEND]);
        const GLenum dst = Lookup(kBlendFactors, rs[D3DRS_DESTBLEND]);
        cache.blendFunc(src, dst, separate ? Lookup(kBlendFactors, rs[D3DRS_SRCBLENDALPHA]) : src,
                        separate ? Lookup(kBlendFactors, rs[D3DRS_DESTBLENDALPHA]) : dst);
        const GLenum op = Lookup(kBlendOperations, rs[D3DRS_BLENDOP]);
        cache.blendEquation(op, separate ? Lookup(kBlendOperations, rs[D3DRS_BLENDOPALPHA]) : op);
    }
    cache.colorMask(rs[D3DRS_COLORWRITEENABLE]);
    // The window's framebuffer may have a stencil buffer that no bound surface has.
    cache.enable(GL_STENCIL_TEST, rs[D3DRS_STENCILENABLE] != FALSE && stencilBound);
}

}  // namespace lensora::d3d9
