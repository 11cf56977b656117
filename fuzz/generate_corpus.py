#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora under fuzz/corpus/: small inputs of
our own that reach deep into each reader (valid files of every kind it takes,
plus a few near misses, named bad_*: those must fail cleanly)."""

import math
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


TEXT_SPELLING = """xof 0303txt 0032
# Strings with spaces, braces and escapes, GUIDs beside names and in a
# reference, a comma ending a list, a texture name with a blank before its ;.
KeyValuePair { "date"; "2008-05-15 15:37:55"; }
Material Red <3D82AB4D-62DA-11CF-AB39-0020AF71E433> {
 1.0;0.0;0.0;1.0;; 8.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;;
 TextureFilename { "my {texture} // file.bmp" ; }
}
Mesh Quad <3D82AB44-62DA-11CF-AB39-0020AF71E433> {
 4; -1.0;-1.0;0.0;, 1.0;-1.0;0.0;, 1.0;1.0;0.0;, -1.0;1.0;0.0;;
 2; 3;0,1,2;, 3;0,2,3;;
 Note { "say \\"hi\\" # {"; }
 MeshMaterialList { 1; 2; 0, 0;, { Red <3D82AB4D-62DA-11CF-AB39-0020AF71E433> } }
}
"""


def mszip(kind, plain):
    """plain (a whole .x file) compressed as MSZIP blocks of 32 KiB, each
    deflated with the block before it as its dictionary."""
    payload = plain[16:]
    out = bytearray(plain[:8] + kind + plain[12:16])
    out.extend(struct.pack("<I", len(payload) + 16))
    for at in range(0, len(payload), 32768):
        block = payload[at:at + 32768]
        z = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=payload[max(0, at - 32768):at]) if at else \
            zlib.compressobj(9, zlib.DEFLATED, -15)
        data = z.compress(block) + z.flush()
        out.extend(struct.pack("<HH", len(block), len(data) + 2) + b"CK" + data)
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


def bmp_raw(header_size, width, height, bits, compression, pixels, palette=b"", masks=()):
    """A BMP of the header size given (12, 16 and 64 as OS/2 writes them),
    with pixels as they are stored (rows or run-length data)."""
    mask_bytes = b"".join(struct.pack("<I", m) for m in masks)
    if header_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    elif header_size == 16:
        info = struct.pack("<IiiHH", 16, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                           len(palette) // (3 if header_size == 12 else 4), 0)
        if header_size == 40:
            info += mask_bytes
        else:
            info += (mask_bytes + bytes(header_size - 40))[:header_size - 40]
    offset = 14 + len(info) + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def checker(x, y):
    return (255, 255, 255, 255) if (x + y) % 2 else (200, 40, 20, 128)


def png(width, height):
    raw = b"".join(b"\0" + b"".join(bytes(checker(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_raw(width, height, colour_type, rows, extra_chunks=b"", trailing=0):
    """A PNG of 8-bit samples from the filtered rows given, the image stream
    going on for trailing zero bytes after them."""
    z = zlib.compressobj(9)
    stream = z.compress(rows) + z.compress(bytes(trailing)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            extra_chunks + png_chunk(b"IDAT", stream) + png_chunk(b"IEND", b""))


def tga(width, height):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    return header + b"".join(bytes((b, g, r, a)) for y in range(height) for x in range(width)
                             for (r, g, b, a) in [checker(x, y)])


# Standard Huffman tables (the luminance ones), code lengths and symbols.
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_SYMBOLS = list(range(12))
AC_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
AC_SYMBOLS = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435"
    "363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798"
    "999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4"
    "f5f6f7f8f9fa")
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7,
          14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46,
          53, 60, 61, 54, 47, 55, 62, 63]
QUANT = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22,
         29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103,
         121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]


def huffman_codes(bits, symbols):
    """Canonical codes: symbol -> (code, length)."""
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # stuffed
                self.acc, self.n = 0, 0

    def flush(self):
        while self.n:
            self.put(1, 1)
        return bytes(self.out)


def quantised_block(plane, width, height, bx, by):
    """The zigzag-ordered quantised DCT of the 8 x 8 block at (bx, by), edges repeated."""
    f = [[plane[min(by * 8 + y, height - 1)][min(bx * 8 + x, width - 1)] - 128 for x in range(8)] for y in range(8)]
    out = []
    for k in ZIGZAG:
        v, u = divmod(k, 8)
        s = sum(f[y][x] * math.cos((2 * x + 1) * u * math.pi / 16) * math.cos((2 * y + 1) * v * math.pi / 16)
                for y in range(8) for x in range(8))
        c = (math.sqrt(0.5) if u == 0 else 1) * (math.sqrt(0.5) if v == 0 else 1) / 4
        out.append(round(s * c / QUANT[k]))
    return out


def put_coefficient(bits, codes, run, value):
    size = abs(value).bit_length()
    symbol = run << 4 | size
    bits.put(*codes[symbol])
    bits.put(value if value >= 0 else value + (1 << size) - 1, size)


def put_ac(bits, codes, block, first, last):
    """A band of AC coefficients; a zero tail is one EOB (in a progressive scan, EOB0: a run of one block)."""
    run = 0
    for value in block[first:last + 1]:
        if value == 0:
            run += 1
            continue
        while run > 15:
            bits.put(*codes[0xF0])
            run -= 16
        put_coefficient(bits, codes, run, value)
        run = 0
    if run:
        bits.put(*codes[0x00])


def jpeg(width, height, planes, sampling, progressive=False):
    """A JPEG of the given 8-bit planes (Y, or Y Cb Cr at full size), Y sampled sampling x sampling and
    the chroma once per MCU. Baseline: one interleaved scan. Progressive (sampling 1 only): the DC of
    every component, then AC bands of one component each."""
    dc, ac = huffman_codes(DC_BITS, DC_SYMBOLS), huffman_codes(AC_BITS, list(AC_SYMBOLS))

    def subsampled(plane):
        return [[sum(plane[min(y * sampling + j, height - 1)][min(x * sampling + i, width - 1)]
                     for j in range(sampling) for i in range(sampling)) / sampling ** 2
                 for x in range((width + sampling - 1) // sampling)] for y in range((height + sampling - 1) // sampling)]

    comps = [(planes[0], width, height, sampling)] + [
        (subsampled(p), (width + sampling - 1) // sampling, (height + sampling - 1) // sampling, 1) for p in planes[1:]]
    mcus_x, mcus_y = -(-width // (8 * sampling)), -(-height // (8 * sampling))

    def blocks_of_mcu(c, mx, my):
        plane, w, h, s = comps[c]
        return [quantised_block(plane, w, h, mx * s + i, my * s + j) for j in range(s) for i in range(s)]

    def segment(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body

    def scan(components, first, last, put_blocks):
        body = bytes([len(components)]) + b"".join(bytes((c + 1, 0x00)) for c in components) + bytes((first, last, 0))
        bits = BitWriter()
        put_blocks(bits)
        return segment(0xDA, body) + bits.flush()

    def interleaved(with_ac):
        def put(bits):
            predictions = [0] * len(comps)
            for my in range(mcus_y):
                for mx in range(mcus_x):
                    for c in range(len(comps)):
                        for block in blocks_of_mcu(c, mx, my):
                            put_coefficient(bits, dc, 0, block[0] - predictions[c]) if block[0] != predictions[c] \
                                else bits.put(*dc[0])
                            predictions[c] = block[0]
                            if with_ac:
                                put_ac(bits, ac, block, 1, 63)
        return put

    def band(c, first, last):
        def put(bits):
            for my in range(mcus_y):
                for mx in range(mcus_x):
                    put_ac(bits, ac, blocks_of_mcu(c, mx, my)[0], first, last)
        return put

    bands = ((1, 5), (6, 63))
    frame = bytes((8,)) + struct.pack(">HH", height, width) + bytes([len(comps)]) + b"".join(
        bytes((c + 1, (comps[c][3] << 4) | comps[c][3], 0)) for c in range(len(comps)))
    out = b"\xff\xd8" + segment(0xDB, bytes((0,)) + bytes(QUANT[k] for k in ZIGZAG))
    out += segment(0xC2 if progressive else 0xC0, frame)
    out += segment(0xC4, b"\x00" + bytes(DC_BITS) + bytes(DC_SYMBOLS) + b"\x10" + bytes(AC_BITS) + AC_SYMBOLS)
    if progressive:
        out += scan(list(range(len(comps))), 0, 0, interleaved(False))
        out += b"".join(scan([c], first, last, band(c, first, last)) for c in range(len(comps)) for first, last in bands)
    else:
        out += scan(list(range(len(comps))), 0, 63, interleaved(True))
    return out + b"\xff\xd9"


def ycbcr(width, height, rgb):
    """Y, Cb, Cr planes of rgb(x, y)."""
    planes = [[[0] * width for _ in range(height)] for _ in range(3)]
    for y in range(height):
        for x in range(width):
            r, g, b = rgb(x, y)
            planes[0][y][x] = 0.299 * r + 0.587 * g + 0.114 * b
            planes[1][y][x] = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b
            planes[2][y][x] = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b
    return planes


def stripes(x, y):
    return ((x * 16) % 256, (y * 16) % 256, 255 - ((x + y) * 8) % 256)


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
    write("mesh_x", "spelling.txt.x", TEXT_SPELLING)
    write("mesh_x", "quad.tzip.x", mszip(b"tzip", TEXT_QUAD.encode()))
    write("mesh_x", "quad.bzip.x", mszip(b"bzip", binary_x()))
    write("mesh_x", "bad_block_past_declared.tzip.x",
          mszip(b"tzip", TEXT_FRAMED.encode())[:16] + struct.pack("<I", 100) + mszip(b"tzip", TEXT_FRAMED.encode())[20:])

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
    grey4 = b"".join(bytes((i * 85, i * 85, i * 85, 0)) for i in range(4))
    grey16 = b"".join(bytes((i * 17, i * 17, i * 17, 0)) for i in range(16))
    write("texture", "rle8_5x4.bmp", bmp_raw(40, 5, 4, 8, 1, bytes((5, 1, 0, 0, 0, 3, 0, 2, 3, 0, 2, 1, 0, 0,
                                                                    1, 2, 0, 2, 2, 1, 2, 3, 0, 1)), grey4 * 64))
    write("texture", "rle4_os2_7x2.bmp", bmp_raw(64, 7, 2, 4, 2, bytes((7, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x7F, 0,
                                                                        2, 0xF0, 0, 1)), grey16))
    write("texture", "bad_rle8_run_past_row.bmp", bmp_raw(40, 5, 4, 8, 1, bytes((6, 1, 0, 1)), grey4 * 64))
    write("texture", "fields32_unusual_5x3.bmp",
          bmp_raw(40, 5, 3, 32, 3, b"".join(struct.pack("<I", (x * 50) << 24 | (0x33 + x) << 16 | (y * 70) << 4)
                                            for y in range(3) for x in range(5)),
                  masks=(0xFF000000, 0x00000FF0, 0x00FF0000)))
    write("texture", "argb4444_4x2.bmp",
          bmp_raw(56, 4, 2, 16, 3, b"".join(struct.pack("<H", (x * 4 + y) << 12 | 0x0A50 | x) for y in range(2)
                                            for x in range(4)), masks=(0x0F00, 0x00F0, 0x000F, 0xF000)))
    write("texture", "os2_short_2bit_5x3.bmp",
          bmp_raw(16, 5, 3, 2, 0, bytes((0b00011011, 0b00000000, 0, 0)) * 3, grey4))
    write("texture", "rgba_3x3.png", png(3, 3))
    rgb_rows = b"".join(b"\0" + b"".join(bytes((x * 30, y * 30, 90)) for x in range(8)) for y in range(8))
    write("texture", "rgb_8x8_stream_goes_on.png", png_raw(8, 8, 2, rgb_rows, trailing=1 << 16))
    palette = png_chunk(b"PLTE", bytes((10, 20, 30, 200, 100, 0, 0, 0, 255)))
    write("texture", "pal_4x2.png", png_raw(4, 2, 3, b"".join(b"\0" + bytes((x + y) % 3 for x in range(4)) for y in range(2)),
                                            palette))
    write("texture", "bad_pal_index_past_end_4x2.png",
          png_raw(4, 2, 3, b"\0\0\1\2\0" + b"\0\0\1\2\3", palette))
    write("texture", "bad_text_chunk_declares_1g.png",
          png_raw(7, 5, 2, b"")[:33] + struct.pack(">I", 1 << 30) + b"tEXt" + b"Title\0some text.")
    # No hardened TGA decoder is at hand: TGA is refused by name.
    write("texture", "bad_rgba_3x2.tga", tga(3, 2))
    write("texture", "grey_13x9.jpg", jpeg(13, 9, [[[(x * 20 + y * 7) % 256 for x in range(13)] for y in range(9)]], 1))
    write("texture", "ycc420_16x16.jpg", jpeg(16, 16, ycbcr(16, 16, stripes), 2))
    write("texture", "progressive_ycc444_12x10.jpg", jpeg(12, 10, ycbcr(12, 10, stripes), 1, progressive=True))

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
