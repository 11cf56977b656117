#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora under fuzz/corpus/: small inputs of
our own that reach deep into each reader (valid files of every kind it takes,
plus a few near misses, named bad_*: those must fail cleanly)."""

import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# [SECTION] .x meshes

TEXT_QUAD = """xof 0303txt 0032
// A textured quad of two triangles, with normals and one material.
Mesh Quad {
 4;
 -1.0;-1.0;0.0;,
 1.0;-1.0;0.0;,
 1.0;1.0;0.0;,
 -1.0;1.0;0.0;;
 2;
 3;0,1,2;,
 3;0,2,3;;
 MeshNormals {
  1;
  0.0;0.0;-1.0;;
  2;
  3;0,0,0;,
  3;0,0,0;;
 }
 MeshTextureCoords {
  4;
  0.0;1.0;,
  1.0;1.0;,
  1.0;0.0;,
  0.0;0.0;;
 }
 MeshMaterialList {
  1;
  2;
  0,
  0;;
  Material {
   1.0;1.0;1.0;1.0;;
   8.0;
   0.1;0.1;0.1;;
   0.0;0.0;0.0;;
   TextureFilename { "quad.bmp"; }
  }
 }
}
"""

TEXT_FRAMED = """xof 0303txt 0032
// A tetrahedron without normals inside a frame with a transform, and a quad
// face split by the loader.
Frame Root {
 FrameTransformMatrix {
  1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,2.0,1.0;;
 }
 Mesh Tetra {
  5;
  0.0;1.0;0.0;,
  -1.0;-1.0;-1.0;,
  1.0;-1.0;-1.0;,
  0.0;-1.0;1.0;,
  0.0;-2.0;0.0;;
  3;
  3;0,1,2;,
  3;0,2,3;,
  4;1,3,4,2;;
  MeshTextureCoords {
   5;
   0.5;0.0;,
   0.0;1.0;,
   1.0;1.0;,
   0.5;1.0;,
   0.5;0.5;;
  }
 }
}
"""


def binary_x():
    """The text quad's geometry in the binary encoding: WORD tokens, lists
    with a DWORD count, 32-bit floats."""
    name, string, integer, int_list, float_list = 1, 2, 3, 6, 7
    obrace, cbrace = 10, 11
    out = bytearray(b"xof 0303bin 0032")

    def tok(t):
        out.extend(struct.pack("<H", t))

    def word(s):
        tok(name)
        out.extend(struct.pack("<I", len(s)))
        out.extend(s.encode())

    def ints(values):
        tok(int_list)
        out.extend(struct.pack("<I", len(values)))
        out.extend(struct.pack("<%dI" % len(values), *values))

    def floats(values):
        tok(float_list)
        out.extend(struct.pack("<I", len(values)))
        out.extend(struct.pack("<%df" % len(values), *values))

    word("Mesh")
    word("Quad")
    tok(obrace)
    ints([4])
    floats([-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0])
    ints([2, 3, 0, 1, 2, 3, 0, 2, 3])
    word("MeshTextureCoords")
    tok(obrace)
    ints([4])
    floats([0, 1, 1, 1, 1, 0, 0, 0])
    tok(cbrace)
    tok(cbrace)
    return bytes(out)


# [SECTION] Images

def bmp(width, height, bits, pixel, palette=None, top_down=False, masks=None):
    """An uncompressed BMP; pixel(x, y) gives a palette index or (r, g, b, a)."""
    row_bytes = ((width * bits + 31) // 32) * 4
    rows = []
    for y in range(height):
        bitsrow = 0
        nbits = 0
        row = bytearray()
        for x in range(width):
            p = pixel(x, y)
            if bits <= 8:
                bitsrow = (bitsrow << bits) | p
                nbits += bits
                while nbits >= 8:
                    row.append((bitsrow >> (nbits - 8)) & 0xFF)
                    nbits -= 8
            elif bits == 16:
                r, g, b, _ = p
                row.extend(struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)))
            elif bits == 24:
                r, g, b, _ = p
                row.extend(bytes((b, g, r)))
            else:
                r, g, b, a = p
                row.extend(bytes((b, g, r, a)))
        if nbits:
            row.append((bitsrow << (8 - nbits)) & 0xFF)
        row.extend(b"\0" * (row_bytes - len(row)))
        rows.append(bytes(row))
    if not top_down:
        rows.reverse()
    pixels = b"".join(rows)
    colours = b"".join(bytes((b, g, r, 0)) for (r, g, b) in (palette or []))
    compression = 3 if masks else 0
    extra = b"".join(struct.pack("<I", m) for m in masks) if masks else b""
    header_size = 40
    offset = 14 + header_size + len(extra) + len(colours)
    info = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bits,
                       compression, len(pixels), 2835, 2835, len(palette or []), 0)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return file_header + info + extra + colours + pixels


def checker(x, y):
    return (255, 255, 255, 255) if (x + y) % 2 else (200, 40, 20, 128)


def png(width, height):
    raw = b"".join(b"\0" + b"".join(bytes(checker(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tga(width, height):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    return header + b"".join(bytes((b, g, r, a)) for y in range(height) for x in range(width)
                             for (r, g, b, a) in [checker(x, y)])


# [SECTION] Effects

EFFECT = """// Two techniques: a transformed, textured pass and a pre-transformed one.
float4x4 mWorldViewProjection;
float fScale = 0.5;
float4 vTint = { 1.0, 0.5, 0.25, 1.0 };
int iMode = 2;
bool bFlag = true;
texture DiffuseTexture;

sampler DiffuseSampler = sampler_state
{
    Texture = <DiffuseTexture>;
    MinFilter = Linear;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Wrap;
};

glsl TransformVS
{
in vec4 in_Position;
in vec2 in_TexCoord0;
out vec2 v_TexCoord;
void main()
{
    gl_Position = in_Position * mWorldViewProjection;
    v_TexCoord = in_TexCoord0 * fScale;
}
}

glsl TexturePS
{
in vec2 v_TexCoord;
out vec4 o_Color;
void main()
{
    o_Color = texture(DiffuseSampler, v_TexCoord) * vTint;
}
}

glsl FlatPS
{
in vec2 v_TexCoord0;
out vec4 o_Color;
void main()
{
    o_Color = vec4(v_TexCoord0, float(iMode) * 0.1, bFlag ? 1.0 : 0.0);
}
}

technique Textured
{
    pass P0
    {
        VertexShader = TransformVS;
        PixelShader = TexturePS;
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = CW;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
    }
}

technique Flat
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = FlatPS;
        ZEnable = false;
        CullMode = None;
    }
    pass P1
    {
        VertexShader = NULL;
        PixelShader = FlatPS;
        FillMode = Wireframe;
    }
}
"""


def main():
    write("mesh_x", "quad.txt.x", TEXT_QUAD)
    write("mesh_x", "framed.txt.x", TEXT_FRAMED)
    write("mesh_x", "quad.bin.x", binary_x())
    write("mesh_x", "bad_header_only.x", "xof 0303txt 0032\n")

    grey = [(i * 255 // 15,) * 3 for i in range(16)]
    write("texture", "mono_5x3.bmp", bmp(5, 3, 1, lambda x, y: (x + y) % 2, [(0, 0, 0), (255, 255, 255)]))
    write("texture", "pal4_7x3.bmp", bmp(7, 3, 4, lambda x, y: (x * 3 + y) % 16, grey))
    write("texture", "pal8_3x5_topdown.bmp",
          bmp(3, 5, 8, lambda x, y: x + 3 * y, [(i * 17, 255 - i * 17, i * 5) for i in range(15)], top_down=True))
    write("texture", "rgb555_3x2.bmp", bmp(3, 2, 16, checker))
    write("texture", "rgb24_5x3.bmp", bmp(5, 3, 24, checker))
    write("texture", "argb32_4x4.bmp", bmp(4, 4, 32, checker))
    write("texture", "bitfields32_2x2.bmp",
          bmp(2, 2, 32, checker, masks=[0x00FF0000, 0x0000FF00, 0x000000FF]))
    write("texture", "rgba_3x3.png", png(3, 3))
    write("texture", "rgba_3x2.tga", tga(3, 2))

    write("effect", "two_techniques.fx", EFFECT)
    write("effect", "empty.fx", "")
    write("effect", "bad_unknown_state.fx",
          "texture T;\nsampler S = sampler_state { Texture = <T>; MinFilter = Cubic; };\n"
          "technique T { pass P { PixelShader = Missing; } }\n")
    write("effect", "minimal.fx",
          "glsl PS\n{\nout vec4 o_Color;\nvoid main() { o_Color = vec4(1.0); }\n}\n"
          "technique T { pass P { VertexShader = NULL; PixelShader = PS; } }\n")

    write("command_line", "sizes", "-width:800\0-height:600\0-quitafterframe:3\0-constantframetime")
    write("command_line", "devices", "/forceref\0/FORCEHAL\0-adapter:0\0-forcevsync:1\0-forceswvp")
    write("command_line", "flags", "-windowed -noerrormsgboxes -nostats -automation\0-relaunchmce")
    write("command_line", "values", "-startx:-20\0-starty:+40\0-constantframetime:0.5\0-width:abc\0-adapterx:1")


if __name__ == "__main__":
    main()
