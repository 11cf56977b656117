// The flush: the dirty groups the draw or clear needs go to their owners
// (framebuffer, viewport, raster, textures, program, vertex input), then the
// draw or the clear. Nothing here allocates but the first draw with a
// fixed-function stage setting, which builds its program.
#include <algorithm>

#include "platform/d3d9/device.h"
#include "platform/d3d9/gl/render_states.h"

namespace lensora::d3d9 {

// Checks draw and clear calls against the shadow state, brings GL up to date and then issues the
// work. The four draw methods test their own arguments, share prepareDraw for the scene, shape and
// position checks and the state flush, then hand the vertices to m_input and finish in afterDraw.
// Clear needs no scene and applies only the framebuffer group before it clears one clipped
// rectangle at a time. A group that one call does not need stays marked for a later one. The
// framebuffer comes first, because attaching it marks the viewport again.
HRESULT Device::applyFramebuffer(const char* call) {
    if (m_dirty & kDirtyFramebuffer) {
        m_dirty &= ~kDirtyFramebuffer;
        m_target.attach(m_state.renderTargets, m_state.depthStencil, m_backBuffer, m_autoDepth);
        m_dirty |= kDirtyViewport;  // its rows count from the other end in the window
    }
    // Binding happens on every call, not just after a change, so each draw and clear learns
    // whether the framebuffer is usable.
    if (!m_target.bind()) return Report(LogItem::INCOMPLETE_FRAMEBUFFER, call);
    return D3D_OK;
}

void Device::applyViewport() {
    if (!(m_dirty & kDirtyViewport)) return;
    m_target.viewport(m_state.viewport);
    // The program owner needs the same rectangle as the draw target, so both are updated under one
    // dirty bit.
    m_programs->setViewport(m_state.viewport);
    m_dirty &= ~kDirtyViewport;
}

void Device::applyRaster() {
    if (!(m_dirty & kDirtyRaster)) return;
    m_dirty &= ~kDirtyRaster;
    const DWORD* rs = m_state.renderStates;
    DWORD fill = rs[D3DRS_FILLMODE];
    // The wireframe view replaces solid fill only: point fill stays as set, and vertices already
    // in screen space (XYZRHW), typically 2D overlays, stay filled. Because of this test a change
    // of FVF has to mark the raster group too.
    if (m_wireframeView && fill == D3DFILL_SOLID && (m_state.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW)
        fill = D3DFILL_WIREFRAME;
    const Surface* ds = m_state.depthStencil;
    // Depth and stencil are reported separately, since a depth surface may have a format without
    // stencil bits.
    ApplyRenderStates(m_cache, rs, fill, ds != nullptr, ds && ds->format()->stencil);
}

void Device::applyTextures(bool fixedFunction) {
    // A fixed-function draw visits only its own stages; the dirty bits of higher samplers wait for
    // a draw with a program.
    const int stages = fixedFunction ? kFixedFunctionStages : kMaxSamplers;
    for (int stage = 0; stage < stages; ++stage) {
        Texture* texture = m_state.textures[stage];
        // One bit per sampler in an unsigned, so kMaxSamplers must not exceed 32.
        const unsigned bit = 1u << stage;
        m_units->bind(stage, texture, m_state.samplerStates[stage], (m_dirtySamplers & bit) != 0);
        // With no texture the bit stays set, so the sampler's settings are applied once a texture
        // is bound there.
        if (texture) m_dirtySamplers &= ~bit;
    }
}

FixedFunctionSetting Device::currentFixedFunctionSetting() const {
    FixedFunctionSetting setting = {};
    for (int stage = 0; stage < kFixedFunctionStages; ++stage) {
        const DWORD* ts = m_state.stageStates[stage];
        // Each stage takes four slots, of which three are filled: stage 1 writes slots 4, 5 and 6,
        // and slot 7 keeps the zero from the initializer.
        setting.colorOps[stage * 4 + 0] = static_cast<int>(ts[D3DTSS_COLOROP]);
        setting.colorOps[stage * 4 + 1] = static_cast<int>(ts[D3DTSS_COLORARG1]);
        setting.colorOps[stage * 4 + 2] = static_cast<int>(ts[D3DTSS_COLORARG2]);
        setting.alphaOps[stage * 4 + 0] = static_cast<int>(ts[D3DTSS_ALPHAOP]);
        setting.alphaOps[stage * 4 + 1] = static_cast<int>(ts[D3DTSS_ALPHAARG1]);
        setting.alphaOps[stage * 4 + 2] = static_cast<int>(ts[D3DTSS_ALPHAARG2]);
        // Only the presence of a texture counts, so swapping one texture for another gives the
        // same setting.
        setting.textureBound[stage] = m_state.textures[stage] ? 1 : 0;
    }
    // With the alpha test disabled the stored function is left out. Changing it then gives an
    // equal setting, not one that would call for another program.
    setting.alphaFunc = m_state.renderStates[D3DRS_ALPHATESTENABLE]
                            ? static_cast<int>(m_state.renderStates[D3DRS_ALPHAFUNC])
                            : kAlphaTestOff;
    return setting;
}

HRESULT Device::applyProgram(const char* call) {
    if (m_state.program) {
        m_programs->useEffect(*m_state.program);
        return D3D_OK;
    }
    // While an effect is in use the dirty bit is left alone, so stage changes made meanwhile are
    // picked up by the next fixed-function draw. The second test covers the case where no
    // fixed-function program has been selected yet.
    if ((m_dirty & kDirtyFixedFunction) || !m_programs->hasFixedFunction()) {
        const HRESULT hr = m_programs->selectFixedFunction(call, currentFixedFunctionSetting());
        if (FAILED(hr)) return hr;
        // Cleared only after success, so a failed selection is tried again by the next draw.
        m_dirty &= ~kDirtyFixedFunction;
    }
    // Texture factor and alpha reference are passed on every draw and are not part of the setting;
    // changing them needs no new program.
    m_programs->useFixedFunction(m_state.renderStates[D3DRS_TEXTUREFACTOR], m_state.renderStates[D3DRS_ALPHAREF]);
    return D3D_OK;
}

// The checks come before makeCurrent, so a call they refuse leaves GL and the dirty bits
// untouched. After that the order matters: the framebuffer may mark the viewport, and the program
// comes last, with its failure as the result.
HRESULT Device::prepareDraw(const char* call, D3DPRIMITIVETYPE type, UINT primitiveCount, DrawShape* pShape) {
    if (!m_inScene) return Report(LogItem::NO_SCENE, call);
    if (!ShapeOf(type, primitiveCount, pShape)) return Report(LogItem::BAD_PRIMITIVE, call);
    const DWORD position = m_state.fvf & D3DFVF_POSITION_MASK;
    ShaderProgram* program = m_state.program;
    if (position == 0) return Report(LogItem::NO_POSITION, call);
    // A program may lack a vertex shader, but then only XYZRHW vertices can be drawn, since their
    // positions need no transform.
    if (position != D3DFVF_XYZRHW && (!program || !program->hasVertexShader())) {
        return Report(LogItem::TRANSFORMED_WITHOUT_SHADER, call);
    }
    makeCurrent();
    const HRESULT hr = applyFramebuffer(call);
    if (FAILED(hr)) return hr;
    applyViewport();
    // The scissor has no dirty bit here; it is handed over for every draw.
    m_target.scissor(m_state.renderStates[D3DRS_SCISSORTESTENABLE] != FALSE, m_state.scissor);
    applyRaster();
    applyTextures(program == nullptr);
    return applyProgram(call);
}

void Device::afterDraw() {
    ++m_frames.current.drawCalls;
    markTargetsRendered();
}

void Device::markTargetsRendered() {
    for (Surface* rt : m_state.renderTargets) {
        if (rt) rt->markRendered();
    }
    // Drawing to the back buffer does not overwrite the remembered target. The pointer is stored
    // without a reference, and forgetFrameRenderTarget drops it when the surface goes.
    if (m_state.renderTargets[0] != m_backBuffer) m_frames.renderTarget = m_state.renderTargets[0];
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawPrimitive");
    if (!m_state.stream || m_state.streamStride == 0) return Report(LogItem::NO_VERTICES, kCall);
    // An empty draw succeeds without flushing any state, but still has to be inside a scene.
    if (PrimitiveCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    DrawShape shape;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, PrimitiveCount, &shape);
    if (FAILED(hr)) return hr;
    // The end of the last vertex in bytes, computed in 64 bits so that start plus count cannot
    // wrap. Offset 16, start 2, count 12 and stride 20 give 16 + 14 * 20 = 296, which a buffer of
    // 296 bytes just satisfies.
    const uint64_t end =
        m_state.streamOffset +
        (static_cast<uint64_t>(StartVertex) + static_cast<uint64_t>(shape.count)) * m_state.streamStride;
    if (end > m_state.stream->length()) return Report(LogItem::DRAW_PAST_BUFFER, kCall);
    m_input->draw(shape, *m_state.stream, m_state.streamOffset, m_state.streamStride, m_state.fvf, StartVertex);
    afterDraw();
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                     UINT NumVertices, UINT startIndex, UINT primCount) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawIndexedPrimitive");
    (void)MinVertexIndex;
    (void)NumVertices;
    if (!m_state.stream || m_state.streamStride == 0) return Report(LogItem::NO_VERTICES, kCall);
    if (!m_state.indices) return Report(LogItem::NO_INDICES, kCall);
    if (primCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    DrawShape shape;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, primCount, &shape);
    if (FAILED(hr)) return hr;
    const UINT indexSize = m_state.indices->format() == D3DFMT_INDEX32 ? 4 : 2;
    // Counts from the start of the index buffer; the stream offset plays no part. Start 6 and
    // count 36 with 16-bit indices need 42 * 2 = 84 bytes.
    if ((static_cast<uint64_t>(startIndex) + static_cast<uint64_t>(shape.count)) * indexSize >
        m_state.indices->length()) {
        return Report(LogItem::DRAW_PAST_BUFFER, kCall);
    }
    m_input->drawIndexed(shape, *m_state.stream, m_state.streamOffset, m_state.streamStride, m_state.fvf,
                         *m_state.indices, startIndex, BaseVertexIndex);
    afterDraw();
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                                UINT VertexStreamZeroStride) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawPrimitiveUP");
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0) return Report(LogItem::NO_VERTICES, kCall);
    if (PrimitiveCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    DrawShape shape;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, PrimitiveCount, &shape);
    if (FAILED(hr)) return hr;
    const uint64_t size = static_cast<uint64_t>(shape.count) * VertexStreamZeroStride;
    // The limit also makes the narrowing cast to UINT below lossless.
    if (size > 0x7FFFFFFF) return Report(LogItem::BAD_PRIMITIVE, kCall, "more vertex data than 2 GB");
    m_input->drawUserPointer(shape, pVertexStreamZeroData, static_cast<UINT>(size), VertexStreamZeroStride,
                             m_state.fvf);
    afterDraw();
    // Direct3D 9 leaves stream 0 unset after a user-pointer draw, so the application has to set it
    // again before DrawPrimitive. Draws that failed above do not get here and keep their stream.
    unbindUserPointerStreams(false);
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                       UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                       const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::DrawIndexedPrimitiveUP");
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0 || NumVertices == 0) {
        return Report(LogItem::NO_VERTICES, kCall);
    }
    if (!pIndexData) return Report(LogItem::NO_INDICES, kCall);
    if (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) {
        return Report(LogItem::BAD_INDEX_FORMAT, kCall);
    }
    if (PrimitiveCount == 0) return m_inScene ? D3D_OK : Report(LogItem::NO_SCENE, kCall);
    DrawShape shape;
    HRESULT hr = prepareDraw(kCall, PrimitiveType, PrimitiveCount, &shape);
    if (FAILED(hr)) return hr;
    const UINT indexSize = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    // Indices count from the start of the caller's array, so the vertices before MinVertexIndex
    // are included: minimum 10, 4 vertices and stride 20 give 14 * 20 = 280 bytes, not 80.
    const uint64_t vertexBytes = (static_cast<uint64_t>(MinVertexIndex) + NumVertices) * VertexStreamZeroStride;
    const uint64_t indexBytes = static_cast<uint64_t>(shape.count) * indexSize;
    if (vertexBytes > 0x7FFFFFFF || indexBytes > 0x7FFFFFFF) {
        return Report(LogItem::BAD_PRIMITIVE, kCall, "more vertex or index data than 2 GB");
    }
    m_input->drawIndexedUserPointer(shape, pVertexStreamZeroData, static_cast<UINT>(vertexBytes),
                                    VertexStreamZeroStride, m_state.fvf, pIndexData, static_cast<UINT>(indexBytes),
                                    indexSize);
    afterDraw();
    // An indexed user-pointer draw leaves the index buffer unset as well as stream 0.
    unbindUserPointerStreams(true);
    return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    LENSORA_D3D9_CALL("IDirect3DDevice9::Clear");
    constexpr DWORD kAll = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // Flags must name at least one known buffer and nothing else. A null rectangle pointer is
    // accepted only with a count of zero.
    if ((Flags & ~kAll) || !(Flags & kAll) || (Count > 0 && !pRects)) return Report(LogItem::BAD_CLEAR_FLAGS, kCall);
    const Surface* ds = m_state.depthStencil;
    // One missing buffer refuses the whole call, so a colour clear requested along with it does
    // not happen either.
    if (((Flags & D3DCLEAR_ZBUFFER) && !ds) || ((Flags & D3DCLEAR_STENCIL) && (!ds || !ds->format()->stencil))) {
        return Report(LogItem::NO_DEPTH_STENCIL, kCall);
    }
    makeCurrent();
    const HRESULT hr = applyFramebuffer(kCall);
    if (FAILED(hr)) return hr;
    // Clears honour the viewport and, when enabled, the scissor rectangle,
    // but no write mask.
    m_target.beginClear(Flags, Color, Z, Stencil);
    // beginClear changes state that belongs to the raster group, such as the write masks, so the
    // next draw has to apply that group again.
    m_dirty |= kDirtyRaster;
    const D3DVIEWPORT9& v = m_state.viewport;
    RECT bounds = {static_cast<LONG>(v.X), static_cast<LONG>(v.Y), static_cast<LONG>(v.X + v.Width),
                   static_cast<LONG>(v.Y + v.Height)};
    // The clear region is an intersection. Viewport (0,0)-(640,480), scissor (100,100)-(200,200)
    // and rectangle (150,50)-(300,150) leave (150,100)-(200,150).
    if (m_state.renderStates[D3DRS_SCISSORTESTENABLE]) {
        const RECT& s = m_state.scissor;
        bounds = {std::max(bounds.left, s.left), std::max(bounds.top, s.top), std::min(bounds.right, s.right),
                  std::min(bounds.bottom, s.bottom)};
    }
    // Without rectangles the loop runs once, over the whole bounds.
    const DWORD rectCount = Count > 0 ? Count : 1;
    for (DWORD i = 0; i < rectCount; ++i) {
        RECT r = bounds;
        if (Count > 0) {
            r = {std::max(r.left, pRects[i].x1), std::max(r.top, pRects[i].y1), std::min(r.right, pRects[i].x2),
                 std::min(r.bottom, pRects[i].y2)};
        }
        // Rectangles wholly outside the bounds come out empty or inverted and are skipped; the
        // call still succeeds and is counted.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        m_target.clear(Flags, r);
    }
    ++m_frames.current.clears;
    // A clear of depth or stencil alone does not count as rendering to the colour targets.
    if (Flags & D3DCLEAR_TARGET) markTargetsRendered();
    return D3D_OK;
}

}  // namespace lensora::d3d9
