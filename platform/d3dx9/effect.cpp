// The effect object: a parsed effect compiled into one device program per
// pass, and the Begin / BeginPass / End runtime on the device's state.
#include "platform/d3dx9/effect.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/call.h"
#include "platform/base/ref_counted.h"
#include "platform/d3d9/gl/shader_program.h"
#include "platform/d3dx9/effect_parser.h"
#include "platform/d3dx9/log.h"
#include "platform/d3dx9/read_file.h"
#include "platform/d3dx9/utf8.h"

namespace lensora::d3dx9 {
namespace {

using d3d9::IShaderProgram;

// Turns effect source into an object that drives the device pass by pass. Both creation functions
// end in createEffect, which parses the source, builds one program per pass and hands the object
// out only if every pass built. At run time the order is Begin, then BeginPass and EndPass for
// each pass, then End, tracked by m_begun and m_activePass. The parameter setters only store
// values; BeginPass and CommitChanges send them to the device. Begin saves the state the
// technique's passes touch and End puts it back, unless the flags given to Begin say otherwise.
constexpr std::size_t kMaxSourceBytes = 4u << 20;
// Direct3D 9's pixel shaders see 16 samplers.
constexpr DWORD kMaxSamplerStages = 16;

// SetMatrix copies 64 bytes straight out of a D3DXMATRIX into a parameter's values, so its size
// has to match exactly.
static_assert(sizeof(D3DXMATRIX) == 16 * sizeof(float), "matrices are uploaded as 16 floats");
static_assert(sizeof(D3DXVECTOR4) == 4 * sizeof(float), "vectors are uploaded as 4 floats");

// [SECTION] Driver messages

// Parses "0:12(5): error: text" (Mesa) and "0(12) : error C1008: text"
// (other drivers) into line, kind and text.
bool parseDriverLine(std::string_view text, int* pLine, std::string_view* pKind, std::string_view* pMessage) {
    size_t p = 0;
    // Moves p past a run of digits and tells whether there was at least one.
    const auto digits = [&] {
        const size_t start = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
        return p > start;
    };
    while (p < text.size() && text[p] == ' ') ++p;
    // The first number is the driver's index of the source string; it is checked for and then
    // dropped.
    if (!digits()) return false;
    if (p >= text.size() || (text[p] != ':' && text[p] != '(')) return false;
    // The character after the first number decides the form: a colon means "0:12(5)", a
    // parenthesis "0(12)".
    const bool mesa = text[p] == ':';
    ++p;
    const size_t lineStart = p;
    if (!digits()) return false;
    int line = 0;
    // Stops taking digits once line reaches 1000000, so a long run cannot overflow the int. The
    // largest result is 999999 * 10 + 9 = 9999999.
    for (size_t i = lineStart; i < p && line < 1000000; ++i) line = line * 10 + (text[i] - '0');
    if (mesa) {
        // Skips the column and leaves p on the closing parenthesis. If there is none, p reaches
        // the end and the search for a colon below fails.
        if (p >= text.size() || text[p] != '(') return false;
        while (p < text.size() && text[p] != ')') ++p;
    } else if (p >= text.size() || text[p] != ')') {
        return false;
    }
    const size_t colon = text.find(':', p);
    if (colon == text.npos) return false;
    std::string_view rest = text.substr(colon + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    const bool warning = rest.rfind("warning", 0) == 0;
    if (!warning && rest.rfind("error", 0) != 0) return false;
    // The next colon ends the kind and any code after it, so "error C1008: text" yields "text".
    // Without one the whole rest is kept as the message.
    const size_t textColon = rest.find(':');
    *pKind = warning ? "warning" : "error";
    *pMessage = textColon == rest.npos ? rest : rest.substr(textColon + 1);
    while (!pMessage->empty() && pMessage->front() == ' ') pMessage->remove_prefix(1);
    *pLine = line;
    return true;
}

// Rewrites the driver's log in the effect file's terms. Lines without a
// position (link errors) are put at the pass.
std::string translateLog(const std::string& log, const std::string& file, const PassDecl& pass) {
    // For a file a.fx, "fragment shader: 0:12(5): error: bad type" becomes "a.fx(12): error: bad
    // type". The line number is passed on as it stands, so the stage source has to number its
    // lines as the effect file does.
    std::string out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // A last line without a line break ends at the end of the log; start then moves past the
        // size and the loop stops.
        if (end == std::string::npos) end = log.size();
        std::string_view text(log.data() + start, end - start);
        start = end + 1;
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\0'))
            text.remove_suffix(1);
        // The device opens each stage's log with its name.
        for (const std::string_view stage : {"vertex shader: ", "fragment shader: "})
            if (text.rfind(stage, 0) == 0) text.remove_prefix(stage.size());
        if (text.empty()) continue;
        int line = 0;
        std::string_view kind, message;
        if (parseDriverLine(text, &line, &kind, &message)) {
            out += file + "(" + std::to_string(line) + "): " + std::string(kind) + ": " + std::string(message) + "\n";
        } else {
            // Removes the driver's own "error: ", since the rewritten line brings one.
            if (text.rfind("error: ", 0) == 0) text.remove_prefix(7);
            out += file + "(" + std::to_string(pass.line) + "): error: pass '" + pass.name + "': " + std::string(text) +
                   "\n";
        }
    }
    // A failure with an empty or blank log still yields one message, so the broken pass is named.
    if (out.empty())
        out = file + "(" + std::to_string(pass.line) + "): error: pass '" + pass.name + "' does not link\n";
    return out;
}

// [SECTION] Effect object

struct Param {
    // A short name may be stored inside the string object itself, so moving a Param can change its
    // handle.
    std::string name;  // its c_str() is the parameter's handle
    ParamType type;
    // Only the leading floats the type needs are used: one for a Float, all sixteen for a
    // Float4x4.
    float values[16];
    int intValue;  // int and bool parameters
    IDirect3DBaseTexture9* texture = nullptr;
};

// A sampler declaration shared by the passes. textureParam is an index into m_params, and the
// device stage is chosen separately for each pass.
struct Sampler {
    int textureParam;
    std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> states;
};

// Links an index in m_params to a uniform of this pass's program; another pass may have the same
// parameter at another uniform.
struct PassUniform {
    int param;
    int uniform;
};

struct PassSampler {
    int sampler;
    DWORD stage;
};

struct Pass {
    // The pass owns a reference, which the effect's destructor releases; null if the program could
    // not be created.
    IShaderProgram* program = nullptr;
    std::vector<PassUniform> uniforms;
    std::vector<PassSampler> samplers;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
};

struct SavedSamplerState {
    DWORD stage;
    D3DSAMPLERSTATETYPE type;
    DWORD value;
};

struct SavedTexture {
    DWORD stage;
    IDirect3DBaseTexture9* texture;
};

struct Technique {
    std::string name;  // its c_str() is the technique's handle
    std::vector<Pass> passes;
    // Everything any pass sets, gathered at creation; Begin fills the values.
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> savedRenderStates;
    // The stages are fixed at creation. The texture pointers hold references only from Begin until
    // releaseSaved.
    std::vector<SavedTexture> savedTextures;
    std::vector<SavedSamplerState> savedSamplerStates;
};

class Effect final : public RefCounted<ID3DXEffect> {
public:
    // The effect keeps its own reference to the device, so the device outlives the programs and
    // textures released in the destructor.
    explicit Effect(IDirect3DDevice9* device) : m_device(device) { m_device->AddRef(); }

    // Builds every pass's program; messages are appended to *pErrors.
    HRESULT build(const EffectDesc& desc, const std::string& file, std::string* pErrors);

    D3DXHANDLE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) override {
        // Parameters have no members here, so a lookup below a parent handle finds nothing.
        if (hParameter || !pName) return nullptr;
        for (const Param& p : m_params)
            if (p.name == pName) return p.name.c_str();
        return nullptr;
    }

    D3DXHANDLE GetTechniqueByName(LPCSTR pName) override {
        if (!pName) return nullptr;
        for (const Technique& t : m_techniques)
            if (t.name == pName) return t.name.c_str();
        return nullptr;
    }

    HRESULT SetTechnique(D3DXHANDLE hTechnique) override {
        LENSORA_CALL("ID3DXEffect::SetTechnique");
        // End restores the technique that m_current selects. Switching in between would make it
        // write back values that Begin never saved.
        if (m_begun) return Report(LogItem::CALL_ORDER, kCall, "inside Begin and End");
        m_current = findTechnique(hTechnique);
        return m_current < 0 ? Report(LogItem::UNKNOWN_PARAMETER, kCall) : S_OK;
    }

    // m_current is -1 when the effect has no techniques or the last SetTechnique did not find its
    // handle.
    D3DXHANDLE GetCurrentTechnique() override { return m_current < 0 ? nullptr : m_techniques[m_current].name.c_str(); }

    HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) override {
        LENSORA_CALL("ID3DXEffect::SetMatrix");
        Param* p = findParam(hParameter);
        if (!pMatrix) return Report(LogItem::NULL_ARGUMENT, kCall);
        if (!p || p->type != ParamType::Float4x4) return Report(LogItem::UNKNOWN_PARAMETER, kCall);
        std::memcpy(p->values, pMatrix, sizeof p->values);
        return S_OK;
    }

    HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) override {
        LENSORA_CALL("ID3DXEffect::SetFloat");
        Param* p = findParam(hParameter);
        if (!p || p->type != ParamType::Float) return Report(LogItem::UNKNOWN_PARAMETER, kCall);
        p->values[0] = f;
        return S_OK;
    }

    HRESULT SetInt(D3DXHANDLE hParameter, INT n) override {
        LENSORA_CALL("ID3DXEffect::SetInt");
        Param* p = findParam(hParameter);
        if (!p || (p->type != ParamType::Int && p->type != ParamType::Bool)) {
            return Report(LogItem::UNKNOWN_PARAMETER, kCall);
        }
        // A Bool parameter is reduced to 0 or 1, so 7 is stored as 1; an Int parameter keeps the
        // 7.
        p->intValue = p->type == ParamType::Bool ? (n != 0) : n;
        return S_OK;
    }

    HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) override {
        LENSORA_CALL("ID3DXEffect::SetBool");
        Param* p = findParam(hParameter);
        if (!p || (p->type != ParamType::Bool && p->type != ParamType::Int)) {
            return Report(LogItem::UNKNOWN_PARAMETER, kCall);
        }
        p->intValue = b != FALSE;
        return S_OK;
    }

    HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) override {
        LENSORA_CALL("ID3DXEffect::SetVector");
        Param* p = findParam(hParameter);
        if (!pVector) return Report(LogItem::NULL_ARGUMENT, kCall);
        if (!p || (p->type != ParamType::Float && p->type != ParamType::Float2 && p->type != ParamType::Float3 &&
                   p->type != ParamType::Float4)) {
            return Report(LogItem::UNKNOWN_PARAMETER, kCall);
        }
        // Copies only as many components as the parameter has, so a Float3 takes x, y and z and
        // ignores w.
        std::memcpy(p->values, pVector, ParamFloatCount(p->type) * sizeof(float));
        return S_OK;
    }

    HRESULT SetTexture(D3DXHANDLE hParameter, IDirect3DBaseTexture9* pTexture) override {
        LENSORA_CALL("ID3DXEffect::SetTexture");
        Param* p = findParam(hParameter);
        if (!p || p->type != ParamType::Texture) return Report(LogItem::UNKNOWN_PARAMETER, kCall);
        // The new reference is taken before the old one is dropped. If the same texture is set
        // again and the effect holds its last reference, the other order would destroy it.
        if (pTexture) pTexture->AddRef();
        if (p->texture) p->texture->Release();
        p->texture = pTexture;
        return S_OK;
    }

    HRESULT Begin(UINT* pPasses, DWORD Flags) override {
        // Cleared before any check, so a caller that loops up to the pass count does nothing after
        // a failed Begin.
        if (pPasses) *pPasses = 0;
        LENSORA_CALL("ID3DXEffect::Begin");
        if (m_begun) return Report(LogItem::CALL_ORDER, kCall);
        if (m_current < 0) return Report(LogItem::UNKNOWN_PARAMETER, kCall, "no technique");
        // Kept for End, which has to skip the same groups of state that Begin skipped.
        m_beginFlags = Flags;
        // Saving comes before m_begun is set. If it fails, the effect stays outside Begin and
        // holds no saved references.
        const HRESULT hr = saveState(m_techniques[m_current]);
        if (FAILED(hr)) return hr;
        m_begun = true;
        m_activePass = -1;
        if (pPasses) *pPasses = static_cast<UINT>(m_techniques[m_current].passes.size());
        return S_OK;
    }

    HRESULT BeginPass(UINT iPass) override {
        LENSORA_CALL("ID3DXEffect::BeginPass");
        // Passes do not nest: the active one has to be closed by EndPass first.
        if (!m_begun || m_activePass >= 0) return Report(LogItem::CALL_ORDER, kCall);
        if (iPass >= m_techniques[m_current].passes.size()) return Report(LogItem::BAD_ARGUMENT, kCall, "iPass");
        const Pass& pass = m_techniques[m_current].passes[iPass];
        // From here hr runs as a chain in which the first failure skips the remaining steps. The
        // pass does not become active then, but state already set stays on the device for End to
        // restore.
        HRESULT hr = d3d9::SetShaderProgram(m_device, pass.program);
        for (const auto& [state, value] : pass.renderStates) {
            if (SUCCEEDED(hr)) hr = m_device->SetRenderState(state, value);
        }
        if (SUCCEEDED(hr)) hr = applySamplerStates(pass);
        if (SUCCEEDED(hr)) hr = applyParameters(pass);
        if (FAILED(hr)) return hr;
        m_activePass = static_cast<int>(iPass);
        return S_OK;
    }

    HRESULT CommitChanges() override {
        LENSORA_CALL("ID3DXEffect::CommitChanges");
        if (m_activePass < 0) return Report(LogItem::CALL_ORDER, kCall);
        // Sends textures and uniforms again. Render and sampler states are fixed by the effect's
        // source, so they need no second round.
        return applyParameters(m_techniques[m_current].passes[m_activePass]);
    }

    HRESULT EndPass() override {
        LENSORA_CALL("ID3DXEffect::EndPass");
        if (m_activePass < 0) return Report(LogItem::CALL_ORDER, kCall);
        // Leaves the device as it is. If pass 0 sets a render state that pass 1 does not mention,
        // pass 1 draws with the value from pass 0.
        m_activePass = -1;
        return S_OK;
    }

    HRESULT End() override {
        LENSORA_CALL("ID3DXEffect::End");
        if (!m_begun) return Report(LogItem::CALL_ORDER, kCall);
        // The markers are cleared before the restore, so the effect can begin again even when a
        // setter fails. A pass still open is closed here too.
        m_begun = false;
        m_activePass = -1;
        return restoreState(m_techniques[m_current]);
    }

    HRESULT OnLostDevice() override {
        LENSORA_CALL("ID3DXEffect::OnLostDevice");
        // The device refuses Reset while default-pool resources live, so the
        // effect lets go of those its parameters hold; the caller sets them
        // anew after the reset.
        for (Param& p : m_params) {
            if (p.texture && p.texture->GetPool() == D3DPOOL_DEFAULT) {
                p.texture->Release();
                p.texture = nullptr;
            }
        }
        return S_OK;
    }

    HRESULT OnResetDevice() override {
        LENSORA_CALL("ID3DXEffect::OnResetDevice");
        return S_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        LENSORA_CALL("ID3DXEffect::GetDevice");
        if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, kCall);
        // The caller receives a reference of its own and has to release it.
        m_device->AddRef();
        *ppDevice = m_device;
        return S_OK;
    }

private:
    // releaseSaved covers an effect destroyed between Begin and End; it drops the references
    // without restoring the state. The device goes last, after everything created on it.
    ~Effect() override {
        for (Technique& t : m_techniques) {
            releaseSaved(&t);
            for (Pass& pass : t.passes)
                if (pass.program) pass.program->Release();
        }
        for (Param& p : m_params)
            if (p.texture) p.texture->Release();
        m_device->Release();
    }

    // A handle is one of our name pointers or, failing that, a name.
    Param* findParam(D3DXHANDLE h) {
        if (!h) return nullptr;
        // Pointers are compared first, which is exact and cheap. Only then is the handle read as a
        // zero-terminated name, so a plain string literal works as well as a handle from
        // GetParameterByName.
        for (Param& p : m_params)
            if (h == p.name.c_str()) return &p;
        for (Param& p : m_params)
            if (p.name == h) return &p;
        return nullptr;
    }

    // Searches as findParam does but returns an index, because m_current is one; -1 means not
    // found.
    int findTechnique(D3DXHANDLE h) const {
        if (!h) return -1;
        for (size_t i = 0; i < m_techniques.size(); ++i)
            if (h == m_techniques[i].name.c_str()) return static_cast<int>(i);
        for (size_t i = 0; i < m_techniques.size(); ++i)
            if (m_techniques[i].name == h) return static_cast<int>(i);
        return -1;
    }

    HRESULT applySamplerStates(const Pass& pass) {
        for (const PassSampler& ps : pass.samplers) {
            for (const auto& [type, value] : m_samplers[ps.sampler].states) {
                const HRESULT hr = m_device->SetSamplerState(ps.stage, type, value);
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }

    HRESULT applyParameters(const Pass& pass) {
        for (const PassSampler& ps : pass.samplers) {
            // textureParam is used unchecked, so each sampler must name a valid entry of m_params.
            // A parameter with no texture passes null for its stage.
            const HRESULT hr = m_device->SetTexture(ps.stage, m_params[m_samplers[ps.sampler].textureParam].texture);
            if (FAILED(hr)) return hr;
        }
        for (const PassUniform& u : pass.uniforms) {
            const Param& p = m_params[u.param];
            // Int and Bool parameters live in intValue, the others in values. Textures do not get
            // here, since buildPass keeps them out of the uniform list.
            const HRESULT hr = (p.type == ParamType::Int || p.type == ParamType::Bool)
                                   ? pass.program->SetInt(u.uniform, p.intValue)
                                   : pass.program->SetFloats(u.uniform, p.values, ParamFloatCount(p.type));
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT saveState(Technique& t) {
        // This flag covers everything, including the program and sampler groups that have flags of
        // their own.
        if (m_beginFlags & D3DXFX_DONOTSAVESTATE) return S_OK;
        HRESULT hr = S_OK;
        for (auto& [state, value] : t.savedRenderStates)
            if (SUCCEEDED(hr)) hr = m_device->GetRenderState(state, &value);
        if (!(m_beginFlags & D3DXFX_DONOTSAVESHADERSTATE) && SUCCEEDED(hr))
            hr = d3d9::GetShaderProgram(m_device, &m_savedProgram);
        if (!(m_beginFlags & D3DXFX_DONOTSAVESAMPLERSTATE)) {
            for (SavedTexture& s : t.savedTextures)
                if (SUCCEEDED(hr)) hr = m_device->GetTexture(s.stage, &s.texture);
            for (SavedSamplerState& s : t.savedSamplerStates)
                if (SUCCEEDED(hr)) hr = m_device->GetSamplerState(s.stage, s.type, &s.value);
        }
        // A getter may fail after others have already returned references. Releasing them here
        // leaves nothing held, since no End will follow.
        if (FAILED(hr)) releaseSaved(&t);
        return hr;
    }

    HRESULT restoreState(Technique& t) {
        if (m_beginFlags & D3DXFX_DONOTSAVESTATE) return S_OK;
        HRESULT result = S_OK;
        // Remembers the first failure but lets the later setters run, so one refused value does
        // not leave the rest of the state unrestored.
        const auto keep = [&](HRESULT hr) {
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        };
        for (const auto& [state, value] : t.savedRenderStates) keep(m_device->SetRenderState(state, value));
        if (!(m_beginFlags & D3DXFX_DONOTSAVESHADERSTATE)) keep(d3d9::SetShaderProgram(m_device, m_savedProgram));
        if (!(m_beginFlags & D3DXFX_DONOTSAVESAMPLERSTATE)) {
            for (const SavedTexture& s : t.savedTextures) keep(m_device->SetTexture(s.stage, s.texture));
            for (const SavedSamplerState& s : t.savedSamplerStates)
                keep(m_device->SetSamplerState(s.stage, s.type, s.value));
        }
        // Comes after the setters: the saved references keep the old program and textures alive
        // until the device has been given them back.
        releaseSaved(&t);
        return result;
    }

    // The device's getters add a reference, as Direct3D's do.
    void releaseSaved(Technique* t) {
        // Clearing each pointer after its release makes repeated calls harmless, as when the
        // destructor calls this once per technique.
        if (m_savedProgram) m_savedProgram->Release();
        m_savedProgram = nullptr;
        for (SavedTexture& s : t->savedTextures) {
            if (s.texture) s.texture->Release();
            s.texture = nullptr;
        }
    }

    HRESULT buildPass(const EffectDesc& desc, const PassDecl& decl, const std::string& file, Pass* pPass,
                      std::string* pErrors);
    void gatherSavedState(Technique* t);

    IDirect3DDevice9* m_device;
    std::vector<Param> m_params;
    std::vector<Sampler> m_samplers;
    std::vector<Technique> m_techniques;
    int m_current = -1;
    bool m_begun = false;
    int m_activePass = -1;
    DWORD m_beginFlags = 0;
    IShaderProgram* m_savedProgram = nullptr;
};

HRESULT Effect::buildPass(const EffectDesc& desc, const PassDecl& decl, const std::string& file, Pass* pPass,
                          std::string* pErrors) {
    // Each pass needs a pixel block, since its index is used unchecked. A negative vertexBlock
    // means the pass has none, and the device is then given a null vertex source.
    const std::string fragment = BuildStageSource(desc, desc.blocks[decl.pixelBlock], Stage::Pixel);
    const std::string vertex =
        decl.vertexBlock >= 0 ? BuildStageSource(desc, desc.blocks[decl.vertexBlock], Stage::Vertex) : "";
    std::string log;
    const HRESULT hr = d3d9::CreateShaderProgram(m_device, decl.vertexBlock >= 0 ? vertex.c_str() : nullptr,
                                                 fragment.c_str(), &pPass->program, &log);
    if (FAILED(hr)) {
        pPass->program = nullptr;
        *pErrors += translateLog(log, file, decl);
        // E_FAIL marks a fault in the effect's source, which createEffect reports as a bad pass.
        // Other results go through unchanged.
        return hr == D3DERR_INVALIDCALL ? E_FAIL : hr;
    }
    pPass->renderStates = decl.renderStates;
    for (size_t i = 0; i < m_params.size(); ++i) {
        // Textures reach the program through the samplers below, not through a uniform of their
        // own.
        if (m_params[i].type == ParamType::Texture) continue;
        const int uniform = pPass->program->FindUniform(m_params[i].name.c_str());
        // A parameter the program has no uniform for is left out, so applying the pass uploads
        // only what it uses.
        if (uniform >= 0) pPass->uniforms.push_back({static_cast<int>(i), uniform});
    }
    for (size_t i = 0; i < desc.samplers.size(); ++i) {
        const int uniform = pPass->program->FindUniform(desc.samplers[i].name.c_str());
        if (uniform < 0) continue;
        // Stages are handed out in order to the samplers this pass uses. With A, B and C declared
        // and only A and C used, A gets stage 0 and C stage 1, and the limit of 16 counts those
        // two alone.
        const DWORD stage = static_cast<DWORD>(pPass->samplers.size());
        if (stage >= kMaxSamplerStages) {
            *pErrors += file + "(" + std::to_string(decl.line) + "): error: pass '" + decl.name + "' uses more than " +
                        std::to_string(kMaxSamplerStages) + " samplers\n";
            return E_FAIL;
        }
        // The stage is written into the sampler uniform once, at creation; later calls only change
        // the texture bound to that stage.
        const HRESULT set = pPass->program->SetInt(uniform, static_cast<int>(stage));
        if (FAILED(set)) return set;
        pPass->samplers.push_back({static_cast<int>(i), stage});
    }
    return S_OK;
}

// Collects the union over the passes, each state once. If both passes set ZEnable and the second
// also CullMode, two render states are saved. It reads the sampler lists that buildPass fills, so
// it has to run after the passes are built.
void Effect::gatherSavedState(Technique* t) {
    for (const Pass& pass : t->passes) {
        for (const auto& [state, value] : pass.renderStates) {
            bool known = false;
            for (const auto& saved : t->savedRenderStates) known = known || saved.first == state;
            if (!known) t->savedRenderStates.emplace_back(state, 0);
        }
        for (const PassSampler& ps : pass.samplers) {
            bool known = false;
            for (const SavedTexture& saved : t->savedTextures) known = known || saved.stage == ps.stage;
            // The stage is recorded even for a sampler without states, because applying the pass
            // replaces its texture.
            if (!known) t->savedTextures.push_back({ps.stage, nullptr});
            for (const auto& [type, value] : m_samplers[ps.sampler].states) {
                bool stateKnown = false;
                for (const SavedSamplerState& saved : t->savedSamplerStates)
                    stateKnown = stateKnown || (saved.stage == ps.stage && saved.type == type);
                if (!stateKnown) t->savedSamplerStates.push_back({ps.stage, type, 0});
            }
        }
    }
}

HRESULT Effect::build(const EffectDesc& desc, const std::string& file, std::string* pErrors) {
    // Sized once: handles point into these records for the effect's lifetime.
    m_params.reserve(desc.params.size());
    for (const ParamDecl& decl : desc.params) {
        Param p{decl.name, decl.type, {}, decl.intValue, nullptr};
        // Copies all sixteen floats whatever the type, so the declaration has to hold that many.
        std::memcpy(p.values, decl.values.data(), sizeof p.values);
        m_params.push_back(std::move(p));
    }
    for (const SamplerDecl& decl : desc.samplers) m_samplers.push_back({decl.textureParam, decl.states});
    m_techniques.resize(desc.techniques.size());
    HRESULT result = S_OK;
    for (size_t t = 0; t < desc.techniques.size(); ++t) {
        Technique& tech = m_techniques[t];
        tech.name = desc.techniques[t].name;
        // Sized before the loop, so the pass pointers given to buildPass stay valid.
        tech.passes.resize(desc.techniques[t].passes.size());
        for (size_t p = 0; p < tech.passes.size(); ++p) {
            // Go on after a failure so that every broken pass is reported at once.
            const HRESULT hr = buildPass(desc, desc.techniques[t].passes[p], file, &tech.passes[p], pErrors);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        gatherSavedState(&tech);
    }
    // The first technique is selected from the start, so Begin works without a SetTechnique.
    m_current = m_techniques.empty() ? -1 : 0;
    return result;
}

// [SECTION] Creation

// The messages into *ppErrors (when asked for) alone.
void keepErrors(const std::string& messages, ID3DXBuffer** ppErrors) {
    if (!ppErrors) return;
    ID3DXBuffer* buffer = nullptr;
    // The extra byte carries the terminating zero, so the caller can read the buffer as a C
    // string. If the allocation fails, *ppErrors keeps the null set on entry.
    if (SUCCEEDED(D3DXCreateBuffer(static_cast<DWORD>(messages.size() + 1), &buffer))) {
        std::memcpy(buffer->GetBufferPointer(), messages.c_str(), messages.size() + 1);
        *ppErrors = buffer;
    }
}

void report(const std::string& messages, ID3DXBuffer** ppErrors) {
    std::fputs(messages.c_str(), stderr);
    keepErrors(messages, ppErrors);
}

HRESULT createEffect(const char* call, IDirect3DDevice9* pDevice, std::string_view source, const std::string& file,
                     const D3DXMACRO* pDefines, ID3DXInclude* pInclude, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                     ID3DXBuffer** ppErrors) {
    // These are refused even if the source would not need them, rather than being silently
    // ignored.
    if (pDefines || pInclude || pPool) {
        return Report(LogItem::NOT_IMPLEMENTED, call, "macros, include handlers and effect pools");
    }
    // The limit is inclusive: a source of exactly 4194304 bytes is still parsed.
    if (source.size() > kMaxSourceBytes) {
        report(file + ": error: effect source larger than " + std::to_string(kMaxSourceBytes) + " bytes\n", ppErrors);
        return Report(LogItem::BAD_EFFECT_SOURCE, call);
    }
    EffectDesc desc;
    ParseError error;
    if (!ParseEffect(source, &desc, &error)) {
        const std::string where = file + "(" + std::to_string(error.line) + ")";
        if (error.overLimit) {
            // The text goes into the report below, so it is not written to stderr here as well.
            keepErrors(where + ": error: " + error.message + "\n", ppErrors);
            return Report(LogItem::OVER_LIMIT, call, (where + ": " + error.message).c_str());
        }
        report(where + ": error: " + error.message + "\n", ppErrors);
        return Report(LogItem::BAD_EFFECT_SOURCE, call);
    }
    Effect* effect = new Effect(pDevice);
    std::string messages;
    const HRESULT hr = effect->build(desc, file, &messages);
    if (FAILED(hr)) {
        // Dropping the reference also frees the programs of the passes that did build, so a failed
        // creation hands nothing out.
        effect->Release();
        report(messages, ppErrors);
        // E_FAIL: a pass of the source did not build; anything else is the device's own item.
        return hr == E_FAIL ? Report(LogItem::BAD_EFFECT_PASS, call) : hr;
    }
    *ppEffect = effect;
    return S_OK;
}

}  // namespace
}  // namespace lensora::d3dx9

HRESULT D3DXCreateEffect(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         ID3DXInclude* pInclude, DWORD /*Flags*/, ID3DXEffectPool* pPool, ID3DXEffect** ppEffect,
                         ID3DXBuffer** ppCompilationErrors) {
    // Cleared ahead of the checks, so an early return does not leave the caller with a stale
    // pointer.
    if (ppEffect) *ppEffect = nullptr;
    if (ppCompilationErrors) *ppCompilationErrors = nullptr;
    using lensora::d3dx9::LogItem;
    using lensora::d3dx9::Report;
    LENSORA_CALL("D3DXCreateEffect");
    // A null source is accepted with length 0 and parsed as empty text.
    if (!pDevice || !ppEffect || (!pSrcData && SrcDataLen > 0)) return Report(LogItem::NULL_ARGUMENT, kCall);
    try {
        const std::string_view source(static_cast<const char*>(pSrcData), pSrcData ? SrcDataLen : 0);
        return lensora::d3dx9::createEffect(kCall, pDevice, source, "(memory)", pDefines, pInclude, pPool, ppEffect,
                                            ppCompilationErrors);
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, kCall);
    }
}

HRESULT D3DXCreateEffectFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                  ID3DXInclude* pInclude, DWORD /*Flags*/, ID3DXEffectPool* pPool,
                                  ID3DXEffect** ppEffect, ID3DXBuffer** ppCompilationErrors) {
    if (ppEffect) *ppEffect = nullptr;
    if (ppCompilationErrors) *ppCompilationErrors = nullptr;
    using lensora::d3dx9::LogItem;
    using lensora::d3dx9::Report;
    LENSORA_CALL("D3DXCreateEffectFromFileW");
    if (!pDevice || !pSrcFile || !ppEffect) return Report(LogItem::NULL_ARGUMENT, kCall);
    try {
        const std::string path = lensora::d3dx9::toUtf8(pSrcFile);
        std::vector<unsigned char> bytes;
        std::string reason;
        const HRESULT hr = lensora::d3dx9::readWholeFile(path, lensora::d3dx9::kMaxSourceBytes, &bytes, &reason);
        // Running out of memory says nothing about the file, so it is kept apart from the read
        // errors reported below.
        if (hr == E_OUTOFMEMORY) return Report(LogItem::OUT_OF_MEMORY, kCall, path.c_str());
        if (FAILED(hr)) {
            lensora::d3dx9::report(path + ": error: " + reason + "\n", ppCompilationErrors);
            return Report(LogItem::BAD_EFFECT_SOURCE, kCall);
        }
        // The view points into bytes, which has to stay alive and unchanged until createEffect
        // returns.
        const std::string_view source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return lensora::d3dx9::createEffect(kCall, pDevice, source, path, pDefines, pInclude, pPool, ppEffect,
                                            ppCompilationErrors);
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, kCall);
    }
}
