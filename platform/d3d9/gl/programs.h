// The programs draws run with: an effect's program when one is set, else the
// fixed-function program of the texture stages' setting, built when first
// drawn with; and the uniforms of the device's own stages (the viewport
// transform, the texture factor, the alpha reference), each sent when it
// changed for the program in use.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9/gl/gl_names.h"
#include "platform/d3d9/gl/state_cache.h"
#include "platform/d3d9/objects.h"
#include "platform/d3d9/state_table.h"

namespace lensora::d3d9 {

// What a fixed-function program compiles in: the operations of the texture
// stages it combines, which stages have a texture, and the alpha test.
constexpr int kAlphaTestOff = 0;  // no D3DCMPFUNC has it
struct FixedFunctionSetting {
    int colorOps[4 * kFixedFunctionStages];  // per stage: op, arg1, arg2, 0
    int alphaOps[4 * kFixedFunctionStages];
    int textureBound[kFixedFunctionStages];
    int alphaFunc;  // D3DCMPFUNC, or kAlphaTestOff
    bool operator==(const FixedFunctionSetting&) const = default;
};

class Programs {
public:
    // Let go with the context current.
    Programs(GlContext& context, StateCache& cache) : m_context(context), m_cache(cache) {}
    Programs(const Programs&) = delete;
    Programs& operator=(const Programs&) = delete;

    void setViewport(const D3DVIEWPORT9& viewport);
    void useEffect(ShaderProgram& program);
    bool hasFixedFunction() const { return !m_fixedFunction.empty(); }
    // Selects the program of setting, built when first met; the report of
    // its failure under call.
    HRESULT selectFixedFunction(const char* call, const FixedFunctionSetting& setting);
    // The selected one, with the texture factor (D3DCOLOR) and the alpha
    // reference (0 to 255) of the render states.
    void useFixedFunction(DWORD textureFactor, DWORD alphaRef);

private:
    // A fixed-function program and the uniform values it last received.
    struct FixedFunction {
        FixedFunctionSetting setting;
        std::unique_ptr<GlProgram> program;
        GLint textureFactor = -1, alphaRef = -1, viewport = -1;
        DWORD textureFactorValue = 0;
        bool textureFactorSet = false;
        float alphaRefValue = -1.0f;
        float viewportValue[4] = {};
    };

    GlContext& m_context;
    StateCache& m_cache;
    // Oldest first; at most kMaxFixedFunctionPrograms.
    std::vector<FixedFunction> m_fixedFunction;
    size_t m_current = 0;
    float m_viewportTransform[4] = {};  // (X, Y, 2 / Width, 2 / Height)
};

}  // namespace lensora::d3d9
