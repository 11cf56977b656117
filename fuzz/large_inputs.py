#!/usr/bin/env python3
"""Hostile but well-formed inputs whose work once grew faster than their size:
a repeated triangle, many vertices in one weld cell, a long binary strip,
many effect parameters, a PNG whose image stream goes on past its last row.
bench/run_input_bench times them at growing sizes; run as a script, this
writes the fuzz targets' large seeds (each at most 1 MiB) under DIR/TARGET/,
for tools/fuzz's slow-input phase."""

import array
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def x_text(vertices, faces):
    out = ["xof 0303txt 0032\nMesh Bench {\n", "%d;\n" % len(vertices)]
    out.append(",\n".join("%.9g;%.9g;%.9g;" % v for v in vertices))
    out.append(";\n%d;\n" % len(faces))
    out.append(",\n".join("3;%d,%d,%d;" % f for f in faces))
    out.append(";\n}\n")
    return "".join(out).encode()


def repeated_triangle(n):
    """n copies of one small triangle: every face shares all three edges."""
    return x_text([(0, 0, 0), (0, 0.01, 0), (0.01, 0, 0)], [(0, 1, 2)] * n)


def weld_cell(n):
    """n distinct vertices, all inside one cell of the 1e-6 weld grid."""
    vertices = [(i * 1e-12, 0, 0) for i in range(n)]
    return x_text(vertices, [(i, i + 1, i + 2) for i in range(0, n - 2, 3)])


def strip(n):
    """A binary mesh of n vertices on a zig-zag strip of n - 2 triangles."""
    def name(s):
        return struct.pack("<HI", 1, len(s)) + s

    def ints(values):
        return struct.pack("<HI", 6, len(values)) + values.tobytes()

    def floats(values):
        return struct.pack("<HI", 7, len(values)) + values.tobytes()

    coords = array.array("f", (c for i in range(n) for c in (i // 2 * 0.001, i % 2, 0.0)))
    faces = array.array("I", [n - 2])
    faces.extend(c for i in range(n - 2) for c in ((3, i, i + 1, i + 2) if i % 2 == 0 else (3, i + 1, i, i + 2)))
    return (b"xof 0303bin 0032" + name(b"Mesh") + name(b"Bench") + struct.pack("<H", 10) +
            ints(array.array("I", [n])) + floats(coords) + ints(faces) + struct.pack("<H", 11))


def parameters(n):
    """n float parameters ahead of the program's own effect."""
    with open(os.path.join(ROOT, "media", "main.fx"), "rb") as f:
        effect = f.read()
    return "".join("float a%d;\n" % i for i in range(n)).encode() + effect


def png_trailing(mib):
    """A 64 x 64 RGB PNG whose image stream inflates to mib MiB past its rows."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    z = zlib.compressobj(9)
    parts = [z.compress(b"\0" + b"\x80" * 192) for _ in range(64)]
    block = b"\0" * (1 << 20)
    parts += [z.compress(block) for _ in range(mib)]
    parts.append(z.flush())
    header = struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b"")


# target: (file name, bytes) for the slow-input phase of tools/fuzz
def fuzz_seeds():
    return {
        "mesh_x": [("triangle_40000.x", repeated_triangle(40000)), ("weld_30000.x", weld_cell(30000)),
                   ("strip_30000.bin.x", strip(30000))],
        "effect": [("parameters_1000.fx", parameters(1000)), ("parameters_2000.fx", parameters(2000))],
        "texture_decode": [("trailing_256.png", png_trailing(256))],
    }


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: fuzz/large_inputs.py DIR")
    for target, seeds in fuzz_seeds().items():
        os.makedirs(os.path.join(sys.argv[1], target), exist_ok=True)
        for name, data in seeds:
            with open(os.path.join(sys.argv[1], target, name), "wb") as f:
                f.write(data)
