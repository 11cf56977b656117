// Internal to the helper library: the safety check every .x file passes before
// Assimp sees it. Assimp 5.2's .x reader trusts the file (compressed variants,
// overlong tokens, counts the file cannot hold, indices past the end), so this
// walks the token stream itself, text or binary, and refuses all of those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lensora::d3dx9 {

// The limits the check enforces; real meshes stay far inside them.
constexpr std::size_t kMaxXTokenLength = 512;
constexpr int kMaxXNesting = 32;
// Assimp's triangulation of a polygon grows faster than its corner count.
constexpr unsigned kMaxXFaceCorners = 256;
// What a compressed file may inflate to: the cap on a file read as it is.
constexpr std::size_t kMaxXInflatedBytes = 64u << 20;

// The bytes Assimp is to read: the file's own, or (owned) the file inflated,
// or with the tokens Assimp reads otherwise than the format respelt.
struct XFileBytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::vector<unsigned char> owned;
    // What the meshes Assimp reads declare, for the loader's budget: their
    // vertices, the triangles their faces become, and the most materials
    // one mesh lists.
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    std::uint64_t materials = 0;
};

// True when the bytes are a .x file whose mesh data is
// consistent: every declared count is met by the data that follows, every
// face, normal, colour, weight and material index lies within its table, and
// every number it reads is finite and fits a float, in text and binary alike.
// False with a one-line reason otherwise. A compressed file is inflated
// first; a text file's strings are read as the format spells them (spaces,
// braces, comment marks and \-escapes inside quotes), as are GUIDs beside
// names and in references.
bool prepareXFile(const unsigned char* data, std::size_t size, XFileBytes* file, std::string* reason);
// The same check alone.
bool scanXFile(const unsigned char* data, std::size_t size, std::string* reason);

}  // namespace lensora::d3dx9
