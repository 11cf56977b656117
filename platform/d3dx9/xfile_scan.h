// Internal to the helper library: the safety check every .x file passes before
// Assimp sees it. Assimp 5.2's .x reader trusts the file (compressed variants,
// overlong tokens, counts the file cannot hold, indices past the end), so this
// walks the token stream itself, text or binary, and refuses all of those.
#pragma once

#include <cstddef>
#include <string>

namespace lensora::d3dx9 {

// The limits the check enforces; real meshes stay far inside them.
constexpr std::size_t kMaxXTokenLength = 512;
constexpr int kMaxXNesting = 32;
// Assimp's triangulation of a polygon grows faster than its corner count.
constexpr unsigned kMaxXFaceCorners = 256;

// True when the bytes are an uncompressed .x file whose mesh data is
// consistent: every declared count is met by the data that follows, every
// face, normal, colour, weight and material index lies within its table, and
// every number it reads is finite and fits a float, in text and binary alike.
// False with a one-line reason otherwise.
bool scanXFile(const unsigned char* data, std::size_t size, std::string* reason);

}  // namespace lensora::d3dx9
