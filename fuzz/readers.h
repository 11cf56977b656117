// The readers of outside input, each driven the way the program drives it,
// for the fuzz targets and for the regression cases of the test suite. Every
// function checks its own invariants and aborts with a message when one is
// broken, so that a fuzzer sees the fault as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace lensora::fuzz {

// One headless HAL device for the whole process (SDL's offscreen driver
// unless SDL_VIDEODRIVER says otherwise). Null when none can be made.
IDirect3DDevice9* SharedDevice();

// .x bytes through D3DXLoadMeshFromXInMemory, then what the program does with
// a loaded mesh: normals for a mesh without them, adjacency, vertex-cache
// order. Returns the load's result.
HRESULT ReadMesh(const std::uint8_t* data, std::size_t size);

// Image bytes through the texture loader's decoders alone, without a device.
HRESULT DecodeImage(const std::uint8_t* data, std::size_t size);

// Image bytes through D3DXCreateTextureFromFileInMemory, then a read of the
// first and the last level.
HRESULT ReadTexture(const std::uint8_t* data, std::size_t size);

// Effect source through the parser; sources that parse are compiled into an
// effect (the driver's GLSL compiler only when compileGlsl) and every
// technique is begun and its passes applied.
HRESULT ReadEffect(const std::uint8_t* data, std::size_t size, bool compileGlsl);

// Whether ReadEffect should hand this input to the driver's compiler: one
// input in kGlslOneIn, chosen by the bytes, so a run stays reproducible.
constexpr unsigned kGlslOneIn = 16;
bool CompileGlslFor(const std::uint8_t* data, std::size_t size);

// Arguments separated by NUL bytes (and newlines) through the framework's
// command-line parser. Returns how many arguments were refused.
std::size_t ReadCommandLine(const std::uint8_t* data, std::size_t size);

}  // namespace lensora::fuzz
