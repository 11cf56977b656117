// Effect source parser: turns the text of an effect file into declarations
// (parameters, samplers, GLSL blocks, techniques) with every name resolved.
// Pure: no device, no GL, so it is tested and fuzzed on its own.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace lensora::d3dx9 {

enum class ParamType { Float, Float2, Float3, Float4, Float4x4, Int, Bool, Texture };

// How many floats a parameter of this type holds (0 for a texture).
int ParamFloatCount(ParamType type);

struct ParamDecl {
    std::string name;
    ParamType type;
    // Initial value: values for the float types, intValue for int and bool.
    std::array<float, 16> values{};
    int intValue = 0;
    int line;
};

struct SamplerDecl {
    std::string name;
    int textureParam;  // index into EffectDesc::params, always a Texture
    std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> states;
    int line;
};

struct CodeBlock {
    std::string name;
    std::string text;  // between the braces
    int line;          // line of the opening brace, where text starts
};

struct PassDecl {
    std::string name;
    int vertexBlock;  // index into EffectDesc::blocks, -1 for the pre-transformed stage
    int pixelBlock;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
    int line;
};

struct TechniqueDecl {
    std::string name;
    std::vector<PassDecl> passes;
    int line;
};

struct EffectDesc {
    std::vector<ParamDecl> params;
    std::vector<SamplerDecl> samplers;
    std::vector<CodeBlock> blocks;
    std::vector<TechniqueDecl> techniques;
};

struct ParseError {
    int line = 0;
    std::string message;
    bool overLimit = false;  // the source is sound but asks for more than the limits below
};

// Every pass becomes a linked GL program when the effect is created. Far more
// than any real effect has; an effect at the limits starts within about a
// second on llvmpipe, where thousands of passes took minutes.
constexpr std::size_t kMaxPassesPerTechnique = 64;
constexpr std::size_t kMaxPasses = 128;
// Every stage of every pass declares every parameter and sampler, and the
// driver's compiler slows down faster than their number grows: at the
// limits an effect still builds in a few seconds.
constexpr std::size_t kMaxUniforms = 1024;

// Returns false and fills *pError (1-based line) on the first error.
bool ParseEffect(std::string_view source, EffectDesc* pDesc, ParseError* pError);

enum class Stage { Vertex, Pixel };

// The GLSL 330 source of one stage: a uniform for every non-texture parameter
// and every sampler of the effect, then the block, with #line directives that
// keep driver messages at the effect file's lines.
std::string BuildStageSource(const EffectDesc& desc, const CodeBlock& block, Stage stage);

}  // namespace lensora::d3dx9
