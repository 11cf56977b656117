#!/usr/bin/python3
"""Lensora's media generator: the meshes, bitmaps, icons and icon source.

    python3 tools/media/generate.py           writes media/ and program/icon.cpp, then checks them
    python3 tools/media/generate.py --check   checks the committed files only

Standard library only. Everything is drawn procedurally here, so the output is
reproducible byte for byte; media/main.fx is written by hand and not touched.

Conventions the program relies on: Direct3D's left-handed space with y up;
front faces wound clockwise as seen from their front, so that the face normal
(v1 - v0) x (v2 - v0) points out of the front face (the object outward, the
room inward); texture row 0 at the top, u right, v down.
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MEDIA = os.path.join(ROOT, "media")

# Room box before the program's 3.5x scale: 8.4 x 4.9 x 8.4 units after it,
# floor 1.05 units below the camera's eye height, the camera's home position
# (0, 0, 4) 0.2 units in front of the rear wall.
ROOM_HALF_XZ = 1.2
ROOM_FLOOR = -0.3
ROOM_CEILING = 1.1
ROOM_TILE = 0.2          # one grid tile, before scaling
ROOM_TILES_PER_TEXTURE = 8
# The plinth the object turns on, in world units: its top just under the
# object's base (y = -0.32).
PLINTH_HALF = 0.3
PLINTH_TOP = -0.322

ORLO_TEXTURE_SIZE = 512
ROOM_TEXTURE_SIZE = 1024

# [SECTION] Small vector helpers

def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def scale(a, s):
    return (a[0] * s, a[1] * s, a[2] * s)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def normalize(a):
    length = math.sqrt(dot(a, a))
    return scale(a, 1.0 / length)


def lerp(a, b, t):
    return a + (b - a) * t


def clamp(x, lo, hi):
    return lo if x < lo else hi if x > hi else x


def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def catmull_rom(points, per_segment):
    """Samples a Catmull-Rom spline through 2D or 3D points, ends included."""
    dim = len(points[0])
    ext = [tuple(2 * points[0][k] - points[1][k] for k in range(dim))] + list(points) + \
          [tuple(2 * points[-1][k] - points[-2][k] for k in range(dim))]
    out = []
    for i in range(1, len(ext) - 2):
        p0, p1, p2, p3 = ext[i - 1], ext[i], ext[i + 1], ext[i + 2]
        for s in range(per_segment):
            t = s / per_segment
            t2, t3 = t * t, t * t * t
            out.append(tuple(0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * t + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 +
                                    (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3) for k in range(dim)))
    out.append(tuple(points[-1]))
    return out


# [SECTION] Mesh building

class Mesh:
    """Triangles over vertices of position, texture coordinate and optional normal."""

    def __init__(self):
        self.positions = []
        self.uvs = []
        self.normals = []
        self.faces = []

    def vertex(self, p, uv, n=None):
        self.positions.append(p)
        self.uvs.append(uv)
        if n is not None:
            self.normals.append(n)
        return len(self.positions) - 1

    def begin_part(self):
        self._part_start = len(self.faces)

    def end_part(self, outward):
        """Closes a part and winds it so that its faces point outward (or inward)."""
        first = self._part_start
        faces = self.faces[first:]
        volume = signed_volume(self.positions, faces)
        if (volume < 0) == outward:
            self.faces[first:] = [(a, c, b) for a, b, c in faces]

    def quad(self, a, b, c, d):
        # a-b-c-d around the quad; split along the shorter diagonal for even shading.
        pa, pb, pc, pd = (self.positions[i] for i in (a, b, c, d))
        ac, bd = sub(pa, pc), sub(pb, pd)
        if dot(ac, ac) <= dot(bd, bd):
            self.faces += [(a, b, c), (a, c, d)]
        else:
            self.faces += [(a, b, d), (b, c, d)]


def signed_volume(positions, faces):
    total = 0.0
    for a, b, c in faces:
        total += dot(positions[a], cross(positions[b], positions[c]))
    return total / 6.0


def revolve(mesh, runs, segments, u0=0.0):
    """Surface of revolution about y. Each run is a list of (r, y, v) running
    along the profile; runs meet at creases, where vertices are duplicated so
    that computed normals keep the edge sharp. Points with r = 0 are poles."""
    for run in runs:
        rings = []
        for r, y, v in run:
            if r < 1e-9:
                # One pole vertex per segment keeps the texture undistorted.
                rings.append([mesh.vertex((0.0, y, 0.0), (u0 + (i + 0.5) / segments, v)) for i in range(segments)])
                rings[-1].append(None)
            else:
                ring = []
                for i in range(segments + 1):
                    phi = 2.0 * math.pi * i / segments
                    ring.append(mesh.vertex((r * math.cos(phi), y, r * math.sin(phi)), (u0 + i / segments, v)))
                rings.append(ring)
        for j in range(len(rings) - 1):
            top, bottom = rings[j], rings[j + 1]
            for i in range(segments):
                if top[-1] is None:
                    mesh.faces.append((top[i], bottom[i + 1], bottom[i]))
                elif bottom[-1] is None:
                    mesh.faces.append((top[i], top[i + 1], bottom[i]))
                else:
                    mesh.quad(top[i], top[i + 1], bottom[i + 1], bottom[i])


def sweep(mesh, path, radii, segments, v_range, end_caps):
    """Tube along a path in the z = 0 plane with circular cross-sections. The
    ends are closed by fans to a pole set back along the path by end_caps[k]
    (negative: a dimple into the tube), textured at the v given with it."""
    count = len(path)
    rings = []
    for k in range(count):
        p = path[k]
        t = normalize(sub(path[min(k + 1, count - 1)], path[max(k - 1, 0)]))
        b = (0.0, 0.0, 1.0)
        n = cross(b, t)
        v = lerp(v_range[0], v_range[1], k / (count - 1))
        ring = []
        for i in range(segments + 1):
            phi = 2.0 * math.pi * i / segments
            offset = add(scale(n, radii[k] * math.cos(phi)), scale(b, radii[k] * math.sin(phi)))
            ring.append(mesh.vertex(add(p, offset), (i / segments, v)))
        rings.append(ring)
    for k in range(count - 1):
        for i in range(segments):
            mesh.quad(rings[k][i], rings[k][i + 1], rings[k + 1][i + 1], rings[k + 1][i])
    for end, (setback, v_cap) in zip((0, count - 1), end_caps):
        inward = normalize(sub(path[1], path[0]) if end == 0 else sub(path[-2], path[-1]))
        centre = add(path[end], scale(inward, setback))
        ring = rings[end]
        # A ring of its own at the cap keeps the rim crisp and the cap's texture separate.
        rim = [mesh.vertex(mesh.positions[ring[i]], (i / segments, v_cap)) for i in range(segments + 1)]
        for i in range(segments):
            pole = mesh.vertex(centre, ((i + 0.5) / segments, v_cap))
            # The two ends face opposite ways along the tube.
            mesh.faces.append((pole, rim[i], rim[i + 1]) if end else (pole, rim[i + 1], rim[i]))


# [SECTION] The object: a little glazed teapot, spout on +x, handle on -x

# Texture layout of orlo.bmp: v 0..BODY_V holds the body's wrap-around
# decoration, the rows below it the spout and handle glaze and the spout's
# opening.
BODY_V = 0.75
TUBE_V = (0.78, 0.95)
OPENING_V = 0.985
HANDLE_CAP_V = 0.80


def body_runs():
    """The body's profile from the knob's top pole down to the base's centre,
    as runs split at creases, with v running down the arc length."""
    knob = []
    for i in range(9):
        a = math.radians(90 - 130 * i / 8)
        knob.append((0.055 * math.cos(a) if i else 0.0, 0.375 + 0.055 * math.sin(a)))
    knob += [(0.034, 0.333), (0.045, 0.322)]
    lid = catmull_rom([(0.045, 0.322), (0.07, 0.315), (0.13, 0.293), (0.18, 0.255), (0.205, 0.216)], 3)
    lip = catmull_rom([(0.205, 0.216), (0.232, 0.212), (0.238, 0.192), (0.215, 0.18)], 2)
    side = catmull_rom([(0.215, 0.18), (0.275, 0.14), (0.335, 0.06), (0.356, -0.04), (0.352, -0.12),
                        (0.315, -0.22), (0.255, -0.29), (0.20, -0.32)], 4)
    base = [(0.20 * (1 - i / 4), -0.32) for i in range(5)]
    runs, marks = [], []
    length, previous = 0.0, None
    for run in (knob, lid, lip, side, base):
        out = []
        for r, y in run:
            if previous is not None:
                length += math.hypot(r - previous[0], y - previous[1])
            previous = (r, y)
            out.append((r, y, length))
        runs.append(out)
        marks.append(length)
    runs = [[(r, y, BODY_V * s / length) for r, y, s in run] for run in runs]
    return runs, [BODY_V * m / length for m in marks], length


def build_orlo():
    mesh = Mesh()
    runs, marks, profile_length = body_runs()
    mesh.begin_part()
    revolve(mesh, runs, 48)
    mesh.end_part(outward=True)

    spout_path = catmull_rom([(0.16, -0.13, 0.0), (0.32, -0.10, 0.0), (0.43, -0.02, 0.0), (0.50, 0.09, 0.0),
                              (0.56, 0.19, 0.0), (0.615, 0.245, 0.0)], 5)
    n = len(spout_path)
    radii = []
    for k in range(n):
        t = k / (n - 1)
        radii.append(lerp(0.085, 0.036, smoothstep(0.0, 0.85, t)) + 0.012 * smoothstep(0.9, 1.0, t))
    mesh.begin_part()
    sweep(mesh, spout_path, radii, 20, TUBE_V, ((0.0, TUBE_V[0]), (0.025, OPENING_V)))
    mesh.end_part(outward=True)

    handle_path = catmull_rom([(-0.23, 0.12, 0.0), (-0.36, 0.155, 0.0), (-0.475, 0.11, 0.0), (-0.525, 0.0, 0.0),
                               (-0.485, -0.105, 0.0), (-0.38, -0.165, 0.0), (-0.25, -0.175, 0.0)], 5)
    mesh.begin_part()
    sweep(mesh, handle_path, [0.036] * len(handle_path), 14, (TUBE_V[0], TUBE_V[0] + 0.1),
          ((0.0, HANDLE_CAP_V), (0.0, HANDLE_CAP_V)))
    mesh.end_part(outward=True)

    # Belly circumference against profile length: how many texels of u and v
    # one unit of surface takes, so the emblems come out round.
    belly_r = max(r for run in runs for r, _, _ in run)
    layout = {
        "marks": marks,  # v where each profile run ends: knob, lid, lip, side, base
        "u_per_unit": 1.0 / (2 * math.pi * belly_r),
        "v_per_unit": BODY_V / profile_length,
        "belly_v": next(v for run in runs for r, _, v in run if r == belly_r),
    }
    return mesh, layout


# [SECTION] The room: an inward box, each wall a grid of tile-sized quads

def grid_face(mesh, origin, edge_u, edge_v, nu, nv, normal, uv):
    """A flat face split into nu x nv quads, wound to face along normal;
    uv(s, t) gives the texture coordinate at s, t in 0..1 along the edges."""
    grid = []
    for j in range(nv + 1):
        row = []
        for i in range(nu + 1):
            p = add(origin, add(scale(edge_u, i / nu), scale(edge_v, j / nv)))
            row.append(mesh.vertex(p, uv(i / nu, j / nv), normal))
        grid.append(row)
    first = len(mesh.faces)
    for j in range(nv):
        for i in range(nu):
            mesh.quad(grid[j][i], grid[j][i + 1], grid[j + 1][i + 1], grid[j + 1][i])
    for k in range(first, len(mesh.faces)):
        a, b, c = mesh.faces[k]
        pa, pb, pc = mesh.positions[a], mesh.positions[b], mesh.positions[c]
        if dot(cross(sub(pb, pa), sub(pc, pa)), normal) < 0:
            mesh.faces[k] = (a, c, b)


def build_room():
    mesh = Mesh()
    h = ROOM_HALF_XZ
    height = ROOM_CEILING - ROOM_FLOOR
    n_xz = round(2 * h / ROOM_TILE)
    n_y = round(height / ROOM_TILE)
    repeat = ROOM_TILE * ROOM_TILES_PER_TEXTURE

    def tiled(width, tall):
        # Whole textures from each face's top-left corner: tiles line up at every corner.
        return lambda s, t: (s * width / repeat, t * tall / repeat)

    # Each wall: top-left corner as seen from inside, edges along u (right)
    # and v (down), quads along them, inward normal.
    walls = [
        ((-h, ROOM_CEILING, h), (2 * h, 0, 0), (0, -height, 0), n_xz, n_y, (0, 0, -1)),
        ((h, ROOM_CEILING, -h), (-2 * h, 0, 0), (0, -height, 0), n_xz, n_y, (0, 0, 1)),
        ((h, ROOM_CEILING, h), (0, 0, -2 * h), (0, -height, 0), n_xz, n_y, (-1, 0, 0)),
        ((-h, ROOM_CEILING, -h), (0, 0, 2 * h), (0, -height, 0), n_xz, n_y, (1, 0, 0)),
        ((-h, ROOM_FLOOR, h), (2 * h, 0, 0), (0, 0, -2 * h), n_xz, n_xz, (0, 1, 0)),
        ((-h, ROOM_CEILING, -h), (2 * h, 0, 0), (0, 0, 2 * h), n_xz, n_xz, (0, -1, 0)),
    ]
    mesh.begin_part()
    for origin, eu, ev, nu, nv, normal in walls:
        grid_face(mesh, origin, eu, ev, nu, nv, normal,
                  tiled(math.sqrt(dot(eu, eu)), math.sqrt(dot(ev, ev))))
    mesh.end_part(outward=False)

    # A plinth under the object, which stands at (0, 0, -0.5) in the world:
    # in the room's frame (scaled 3.5x, turned by -pi/2 about y) that is x = -0.5 / 3.5.
    cx, half = -0.5 / 3.5, PLINTH_HALF / 3.5
    x0, x1, z0, z1 = cx - half, cx + half, -half, half
    y0, y1 = ROOM_FLOOR - 0.02, PLINTH_TOP / 3.5
    panel = lambda s, t: (s / ROOM_TILES_PER_TEXTURE, t / ROOM_TILES_PER_TEXTURE)  # one bordered tile
    sides = [
        ((x0, y1, z0), (x1 - x0, 0, 0), (0, y0 - y1, 0), (0, 0, -1)),
        ((x1, y1, z1), (x0 - x1, 0, 0), (0, y0 - y1, 0), (0, 0, 1)),
        ((x1, y1, z0), (0, 0, z1 - z0), (0, y0 - y1, 0), (1, 0, 0)),
        ((x0, y1, z1), (0, 0, z0 - z1), (0, y0 - y1, 0), (-1, 0, 0)),
        ((x0, y1, z1), (x1 - x0, 0, 0), (0, 0, z0 - z1), (0, 1, 0)),
        ((x0, y0, z0), (x1 - x0, 0, 0), (0, 0, z1 - z0), (0, -1, 0)),
    ]
    mesh.begin_part()
    for origin, eu, ev, normal in sides:
        grid_face(mesh, origin, eu, ev, 2, 2, normal, panel)
    mesh.end_part(outward=True)
    return mesh


# [SECTION] .x text files

def fmt(x):
    s = "%.6f" % x
    return "0.000000" if s == "-0.000000" else s


def write_x(path, mesh, name, material_name, texture_name, comment):
    lines = ["xof 0303txt 0032", "// " + comment, "", "Mesh %s {" % name, " %d;" % len(mesh.positions)]
    last = len(mesh.positions) - 1
    for i, p in enumerate(mesh.positions):
        lines.append(" %s;%s;%s;%s" % (fmt(p[0]), fmt(p[1]), fmt(p[2]), ";" if i == last else ","))
    lines.append(" %d;" % len(mesh.faces))
    last_face = len(mesh.faces) - 1
    for i, f in enumerate(mesh.faces):
        lines.append(" 3;%d,%d,%d;%s" % (f[0], f[1], f[2], ";" if i == last_face else ","))
    if mesh.normals:
        lines += ["", " MeshNormals {", "  %d;" % len(mesh.normals)]
        for i, n in enumerate(mesh.normals):
            lines.append("  %s;%s;%s;%s" % (fmt(n[0]), fmt(n[1]), fmt(n[2]), ";" if i == last else ","))
        lines.append("  %d;" % len(mesh.faces))
        for i, f in enumerate(mesh.faces):
            lines.append("  3;%d,%d,%d;%s" % (f[0], f[1], f[2], ";" if i == last_face else ","))
        lines.append(" }")
    lines += ["", " MeshTextureCoords {", "  %d;" % len(mesh.uvs)]
    for i, uv in enumerate(mesh.uvs):
        lines.append("  %s;%s;%s" % (fmt(uv[0]), fmt(uv[1]), ";" if i == last else ","))
    lines.append(" }")
    lines += ["", " MeshMaterialList {", "  1;", "  %d;" % len(mesh.faces)]
    lines += ["  0%s" % (";" if i == last_face else ",") for i in range(len(mesh.faces))]
    lines += ["", "  Material %s {" % material_name,
              "   1.000000;1.000000;1.000000;1.000000;;",
              "   24.000000;",
              "   0.250000;0.250000;0.250000;;",
              "   0.000000;0.000000;0.000000;;",
              "   TextureFilename {",
              "    \"%s\";" % texture_name,
              "   }",
              "  }",
              " }",
              "}", ""]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines))


def tokenize_x(text):
    tokens = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in " \t\r\n,;":
            i += 1
        elif text.startswith("//", i) or c == "#":
            while i < n and text[i] != "\n":
                i += 1
        elif c in "{}":
            tokens.append(c)
            i += 1
        elif c == '"':
            j = text.index('"', i + 1)
            tokens.append(text[i:j + 1])
            i = j + 1
        else:
            j = i
            while j < n and text[j] not in " \t\r\n,;{}\"":
                j += 1
            tokens.append(text[i:j])
            i = j
    return tokens


def parse_x(path):
    """Reads back what write_x writes: a tree of (type, name, values, children)."""
    with open(path) as f:
        text = f.read()
    if not text.startswith("xof 0303txt 0032"):
        raise ValueError("%s: not a text .x file" % path)
    tokens = tokenize_x(text[16:])
    pos = 0

    def parse_object():
        nonlocal pos
        kind = tokens[pos]
        pos += 1
        name = None
        if tokens[pos] != "{":
            name = tokens[pos]
            pos += 1
        if tokens[pos] != "{":
            raise ValueError("%s: '{' expected after %s" % (path, kind))
        pos += 1
        values, children = [], []
        while tokens[pos] != "}":
            t = tokens[pos]
            if t[0].isalpha() and "{" in tokens[pos + 1:pos + 3]:
                children.append(parse_object())
            else:
                values.append(t)
                pos += 1
        pos += 1
        return (kind, name, values, children)

    objects = []
    while pos < len(tokens):
        objects.append(parse_object())
    return objects


def read_mesh(path):
    objects = parse_x(path)
    meshes = [o for o in objects if o[0] == "Mesh"]
    if len(meshes) != 1:
        raise ValueError("%s: one Mesh expected" % path)
    _, _, values, children = meshes[0]
    it = iter(values)
    nv = int(next(it))
    positions = [tuple(float(next(it)) for _ in range(3)) for _ in range(nv)]
    nf = int(next(it))
    faces = []
    for _ in range(nf):
        if int(next(it)) != 3:
            raise ValueError("%s: a face that is not a triangle" % path)
        faces.append(tuple(int(next(it)) for _ in range(3)))
    if next(it, None) is not None:
        raise ValueError("%s: trailing Mesh data" % path)
    result = {"positions": positions, "faces": faces, "normals": None, "uvs": None, "attributes": None,
              "materials": 0, "texture": None}
    for kind, _, vals, kids in children:
        it = iter(vals)
        if kind == "MeshNormals":
            nn = int(next(it))
            result["normals"] = [tuple(float(next(it)) for _ in range(3)) for _ in range(nn)]
            if int(next(it)) != nf:
                raise ValueError("%s: normal face count differs" % path)
            nfaces = []
            for _ in range(nf):
                if int(next(it)) != 3:
                    raise ValueError("%s: a normal face that is not a triangle" % path)
                nfaces.append(tuple(int(next(it)) for _ in range(3)))
            result["normal_faces"] = nfaces
        elif kind == "MeshTextureCoords":
            nt = int(next(it))
            result["uvs"] = [tuple(float(next(it)) for _ in range(2)) for _ in range(nt)]
        elif kind == "MeshMaterialList":
            result["materials"] = int(next(it))
            na = int(next(it))
            result["attributes"] = [int(next(it)) for _ in range(na)]
            materials = [k for k in kids if k[0] == "Material"]
            if len(materials) != result["materials"]:
                raise ValueError("%s: material count differs" % path)
            for k in materials[0][3]:
                if k[0] == "TextureFilename":
                    result["texture"] = k[2][0].strip('"')
        else:
            raise ValueError("%s: unexpected %s" % (path, kind))
    return result


# [SECTION] Bitmaps

class Image:
    """RGB(A) floats in 0..1, row 0 at the top."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rows = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]


def to_byte(x):
    return int(clamp(x, 0.0, 1.0) * 255.0 + 0.5)


def write_bmp(path, image):
    w, h = image.width, image.height
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):     # BMP rows run bottom-up
        row = bytearray()
        for r, g, b, _ in image.rows[y]:
            row += bytes((to_byte(b), to_byte(g), to_byte(r)))
        row += b"\0" * (stride - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    hsize, w, h, planes, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
    if magic != b"BM" or size != len(data) or hsize != 40 or planes != 1 or bpp != 24 or compression != 0 or h <= 0:
        raise ValueError("%s: not a plain bottom-up 24-bit BMP" % path)
    stride = (w * 3 + 3) & ~3
    if offset + stride * h > len(data):
        raise ValueError("%s: truncated" % path)
    rows = []
    for y in range(h):
        start = offset + stride * (h - 1 - y)
        rows.append([(data[start + 3 * x + 2], data[start + 3 * x + 1], data[start + 3 * x]) for x in range(w)])
    return w, h, rows


def write_png(path, width, height, rgba_rows):
    raw = bytearray()
    for row in rgba_rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG" % path)
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        length, = struct.unpack_from(">I", data, pos)
        kind = data[pos + 4:pos + 8]
        payload = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack_from(">I", data, pos + 8 + length)
        if crc != zlib.crc32(kind + payload):
            raise ValueError("%s: bad CRC in %s" % (path, kind))
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            idat += payload
        pos += 12 + length
    w, h = ihdr[0], ihdr[1]
    raw = zlib.decompress(idat)
    if ihdr[2:5] != (8, 6, 0) or len(raw) != h * (1 + 4 * w):
        raise ValueError("%s: unexpected PNG layout" % path)
    return w, h, [[tuple(raw[y * (1 + 4 * w) + 1 + 4 * x:y * (1 + 4 * w) + 5 + 4 * x]) for x in range(w)]
                  for y in range(h)]


def hex_rgb(value):
    return ((value >> 16 & 255) / 255.0, (value >> 8 & 255) / 255.0, (value & 255) / 255.0)


def mix(a, b, t):
    return tuple(lerp(a[k], b[k], t) for k in range(3))


# [SECTION] orlo.bmp: the teapot's glaze

COBALT = hex_rgb(0x1D3F8F)
COBALT_DEEP = hex_rgb(0x132A66)
CREAM = hex_rgb(0xF2E6C9)
GOLD = hex_rgb(0xE0A83A)
GOLD_DARK = hex_rgb(0xA66E1C)
LID_DOT_RADIUS = 0.15    # the lid's radius where its ring of dots runs

TERRACOTTA = hex_rgb(0xC65A36)
SPOUT_DARK = hex_rgb(0x2A1A10)


def sun_coverage(du, dv, radius, aa):
    """A twelve-rayed sun around (0, 0) in surface units: disc plus rays."""
    d = math.hypot(du, dv)
    disc = clamp(0.5 - (d - radius) / aa, 0.0, 1.0)
    angle = math.atan2(dv, du)
    ray_len = radius * (1.55 + 0.25 * math.cos(12 * angle + math.pi))
    wedge = abs(math.cos(6 * angle))  # twelve rays
    rays = clamp(0.5 - (d - ray_len) / aa, 0.0, 1.0) * smoothstep(0.55, 0.75, wedge)
    return max(disc, rays)


def moon_coverage(du, dv, radius, aa):
    outer = clamp(0.5 - (math.hypot(du, dv) - radius) / aa, 0.0, 1.0)
    inner = clamp(0.5 - (math.hypot(du - 0.42 * radius, dv + 0.18 * radius) - 0.86 * radius) / aa, 0.0, 1.0)
    return outer * (1.0 - inner)


def star_coverage(du, dv, radius, aa):
    angle = math.atan2(dv, du)
    d = math.hypot(du, dv)
    edge = radius * (0.55 + 0.45 * abs(math.cos(2.5 * angle + math.pi / 2)) ** 3)
    return clamp(0.5 - (d - edge) / aa, 0.0, 1.0)


def paint_orlo(layout):
    size = ORLO_TEXTURE_SIZE
    img = Image(size, size)
    knob_v, lid_v, lip_v, side_v, _ = layout["marks"]
    belly_v = layout["belly_v"]
    upu, vpu = layout["u_per_unit"], layout["v_per_unit"]
    px_u, px_v = 1.0 / (size * upu), 1.0 / (size * vpu)   # surface units per texel
    for y in range(size):
        v = (y + 0.5) / size
        row = img.rows[y]
        for x in range(size):
            u = (x + 0.5) / size
            if v < knob_v:
                c = mix(GOLD, GOLD_DARK, smoothstep(0.0, knob_v, v) * 0.6)
            elif v < lid_v:
                # Lid: cobalt with a cream ring of dots.
                c = COBALT
                t = (v - knob_v) / (lid_v - knob_v)
                ring_dv = (t - 0.55) * (lid_v - knob_v) / vpu
                cell = (u * 24) % 1.0 - 0.5
                d = math.hypot(cell * 2 * math.pi * LID_DOT_RADIUS / 24, ring_dv)
                c = mix(c, CREAM, clamp(0.5 - (d - 0.013) / max(px_u, px_v), 0.0, 1.0))
            elif v < lip_v:
                c = GOLD
            elif v < side_v:
                c = belly_pattern(u, v, lip_v, side_v, belly_v, upu, vpu, px_u, px_v)
            else:
                c = mix(TERRACOTTA, hex_rgb(0x7A3420), smoothstep(side_v, BODY_V, v))
            if v >= BODY_V:
                c = tube_glaze(u, v)
            row[x] = (c[0], c[1], c[2], 1.0)
    return img


def belly_pattern(u, v, top_v, bottom_v, belly_v, upu, vpu, px_u, px_v):
    # Surface distances from the belly line, in units, for round motifs.
    dv_units = (v - belly_v) / vpu
    top_units = (top_v - belly_v) / vpu
    bottom_units = (bottom_v - belly_v) / vpu
    aa = max(px_u, px_v) * 1.2
    c = mix(COBALT, COBALT_DEEP, smoothstep(0.0, 1.0, abs(dv_units) / 0.3))
    # Cream scallop band under the shoulder, a gold line above the foot.
    band_top = top_units + 0.015
    band_bottom = top_units + 0.07
    scallop = band_bottom + 0.018 * math.cos(u * 2 * math.pi * 16)
    if band_top < dv_units < scallop:
        c = mix(c, CREAM, clamp(min(dv_units - band_top, scallop - dv_units) / aa + 0.5, 0.0, 1.0))
    foot_line = bottom_units - 0.05
    c = mix(c, GOLD, clamp(0.5 - (abs(dv_units - foot_line) - 0.008) / aa, 0.0, 1.0))
    # The emblems: a sun on one side, a moon and stars on the other, so the turn shows.
    def du_units(centre):
        d = (u - centre + 0.5) % 1.0 - 0.5
        return d / upu
    sun = sun_coverage(du_units(0.25), dv_units + 0.02, 0.105, aa)
    c = mix(c, GOLD, sun)
    core = clamp(0.5 - (math.hypot(du_units(0.25), dv_units + 0.02) - 0.062) / aa, 0.0, 1.0)
    c = mix(c, hex_rgb(0xF6CF5E), core)
    moon = moon_coverage(du_units(0.75), dv_units + 0.02, 0.11, aa)
    c = mix(c, CREAM, moon)
    for cu, cv, r in ((0.64, -0.08, 0.032), (0.87, 0.06, 0.026), (0.67, 0.10, 0.022), (0.86, -0.11, 0.02)):
        c = mix(c, CREAM, star_coverage(du_units(cu), dv_units - cv, r, aa))
    # Between them, beside the spout and the handle: vertical cream stripes.
    for centre in (0.0, 0.5):
        du = abs(du_units(centre))
        if du < 0.16:
            stripe = abs(((du_units(centre) / 0.04) % 1.0) - 0.5)
            amount = clamp(0.5 - (stripe - 0.16) * 0.04 / aa, 0.0, 1.0) * smoothstep(0.16, 0.12, du)
            amount *= smoothstep(band_bottom + 0.03, band_bottom + 0.06, dv_units) * \
                smoothstep(foot_line - 0.02, foot_line - 0.05, dv_units)
            c = mix(c, hex_rgb(0x4F7BD0), amount)
    return c


def tube_glaze(u, v):
    if v >= (TUBE_V[1] + OPENING_V) / 2:
        return SPOUT_DARK
    c = mix(COBALT, COBALT_DEEP, 0.5 + 0.5 * math.cos(u * 2 * math.pi))
    # A gold ring just before the spout's tip.
    ring = smoothstep(TUBE_V[1] - 0.025, TUBE_V[1] - 0.018, v) * (1 - smoothstep(TUBE_V[1] - 0.006, TUBE_V[1], v))
    return mix(c, GOLD, ring)


# [SECTION] room.bmp: a tiled grid with a few coloured accents

def paint_room():
    size = ROOM_TEXTURE_SIZE
    tiles = ROOM_TILES_PER_TEXTURE
    tile_px = size // tiles
    line = 5.0          # dark grout width in texels
    img = Image(size, size)
    accents = {(1, 2): hex_rgb(0xD9483B), (5, 1): hex_rgb(0x3B7DD9), (3, 6): hex_rgb(0xE8B83A),
               (6, 4): hex_rgb(0x3BAE7A), (2, 5): hex_rgb(0x9A5BC9)}
    grout = hex_rgb(0x2B2F36)

    def coverage(p):
        # Fraction of the texel [p, p+1) covered by grout centred on tile borders.
        d0 = (p % tile_px)
        lo, hi = -line / 2, line / 2
        covered = 0.0
        for border in (0.0, tile_px):
            a, b = max(d0, border + lo), min(d0 + 1.0, border + hi)
            covered += max(0.0, b - a)
        return covered

    cover = [coverage(p) for p in range(size)]
    for y in range(size):
        ty = y // tile_px
        cy = cover[y]
        fy = (y % tile_px + 0.5) / tile_px
        row = img.rows[y]
        for x in range(size):
            tx = x // tile_px
            fx = (x % tile_px + 0.5) / tile_px
            base = accents.get((tx, ty))
            if base is None:
                shade = 0.90 + 0.035 * (((tx * 7 + ty * 3) % 5) / 4.0)
                base = (shade, shade * 0.985, shade * 0.95)
            # A soft bevel inside every tile so that the tiles read as tiles.
            edge = min(fx, fy, 1 - fx, 1 - fy)
            base = mix(base, (0, 0, 0), 0.10 * (1 - smoothstep(0.0, 0.08, edge)))
            g = 1.0 - (1.0 - cy) * (1.0 - cover[x])
            c = mix(base, grout, g)
            row[x] = (c[0], c[1], c[2], 1.0)
    return img


# [SECTION] The icon: a lens with a bent grid behind it

VGA16 = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
         0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]


def icon_sample(x, y, size, flat):
    """Colour (r, g, b, a) of the icon at (x, y) in 0..1, y down. flat draws
    the 16-colour version: the same shapes in palette colours, no gradients."""
    px = 1.0 / size
    dx, dy = x - 0.5, y - 0.5
    d = math.hypot(dx, dy)
    outer, rim = 0.48, 0.40
    if d > outer:
        return (0.0, 0.0, 0.0, 0.0)
    light = 0.5 - 0.5 * (dx + dy) / max(d, 1e-6)   # lit from the top left
    if d > rim:
        # The lens barrel, with a bright inner edge.
        edge = d < rim + max(0.6 * px, 0.02)
        if flat:
            c = hex_rgb(0x0000FF if edge and light > 0.5 else 0x000080)
        else:
            c = mix(hex_rgb(0x0C1A4A), hex_rgb(0x3A5FB0), light)
            if edge:
                c = mix(c, hex_rgb(0xBFD6FF), 0.7 if size > 16 else 0.35)
        return c + (1.0,)
    q = (dx / rim, dy / rim)
    rq = math.hypot(q[0], q[1])
    if flat:
        c = hex_rgb(0x008080)
    else:
        c = mix(hex_rgb(0x37C4D8), hex_rgb(0x0B4C8C), smoothstep(0.0, 1.0, rq))
    # The grid as a fish-eye shows it: equidistant bend of a straight grid.
    k = 1.1
    theta = rq * k
    s = math.tan(theta) / rq if rq > 1e-6 else k
    sx, sy = q[0] * s, q[1] * s
    # At 16 pixels a centre cross would blur into the glass: two lines each way instead.
    spacing, offset = (1.4, 0.5) if size <= 16 else (0.7, 0.0) if size <= 32 else (0.5, 0.0)
    gx = abs(((sx / spacing) + 0.5 + offset) % 1.0 - 0.5) * spacing
    gy = abs(((sy / spacing) + 0.5 + offset) % 1.0 - 0.5) * spacing
    # Back to lens units through the bend's radial stretch, so lines keep their
    # width; the flat version's lines must win their pixels outright.
    stretch = k / math.cos(theta) ** 2
    half_width = max(0.022, (0.75 if flat else 0.4) * px / rim)
    if min(gx, gy) / stretch < half_width:
        c = hex_rgb(0x00FFFF) if flat else mix(c, hex_rgb(0xE8FFFF), 0.85)
    # A glint at the top left.
    if math.hypot((dx + 0.15) / 0.13, (dy + 0.17) / 0.08) < 1.0:
        c = (1.0, 1.0, 1.0) if flat else mix(c, (1.0, 1.0, 1.0), 0.8)
    return c + (1.0,)


def render_icon(size, flat=False):
    """Supersampled: averaged for the smooth version, the most frequent
    colour per pixel for the flat one, so it keeps to its palette."""
    n = 8 if size <= 32 else 4 if size <= 64 else 3 if size <= 128 else 2
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            samples = [icon_sample((x + (i + 0.5) / n) / size, (y + (j + 0.5) / n) / size, size, flat)
                       for j in range(n) for i in range(n)]
            if flat:
                row.append(max(set(samples), key=samples.count))
                continue
            a = sum(s[3] for s in samples)
            if a > 0:
                row.append(tuple(sum(s[k] * s[3] for s in samples) / a for k in range(3)) + (a / (n * n),))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        rows.append(row)
    return rows


def rgba_bytes(rows):
    return [[(to_byte(r), to_byte(g), to_byte(b), to_byte(a)) for r, g, b, a in row] for row in rows]


def median_cut(colours, count):
    boxes = [sorted(set(colours))]
    while len(boxes) < count:
        best, best_range, channel = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                rng = max(c[ch] for c in box) - min(c[ch] for c in box)
                if rng > best_range:
                    best, best_range, channel = i, rng, ch
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda c: c[channel])
        mid = len(box) // 2
        boxes += [box[:mid], box[mid:]]
    return [tuple(round(sum(c[k] for c in box) / len(box)) for k in range(3)) for box in boxes]


def nearest(palette, c):
    return min(palette, key=lambda p: (p[0] - c[0]) ** 2 + (p[1] - c[1]) ** 2 + (p[2] - c[2]) ** 2)


def quantise(pixels, palette_size):
    """1-bit transparency and a palette: the 16 standard colours, or a median
    cut of the image's own colours (one entry kept for the transparent one)."""
    opaque = [(r, g, b) for row in pixels for r, g, b, a in row if a >= 128]
    if palette_size == 16:
        palette = [((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in VGA16]
    else:
        palette = median_cut(opaque, palette_size - 1)
    cache = {}
    out = []
    for row in pixels:
        out_row = []
        for r, g, b, a in row:
            if a < 128:
                out_row.append((0, 0, 0, 0))
            else:
                key = (r, g, b)
                if key not in cache:
                    cache[key] = nearest(palette, key)
                out_row.append(cache[key] + (255,))
        out.append(out_row)
    return out


def icon_images():
    images = []
    for size in (48, 32, 16):
        full = rgba_bytes(render_icon(size))
        images.append((size, 4, quantise(rgba_bytes(render_icon(size, flat=True)), 16)))
        images.append((size, 8, quantise(full, 256)))
        images.append((size, 32, full))
    return images


def write_icon_cpp(path, images):
    out = ["// Generated by tools/media/generate.py; do not edit. The program's icon group 101:",
           "// a lens over a bent grid at 48, 32 and 16 pixels, each at 4, 8 and 32 bits per",
           "// pixel, stored as the ARGB colours each depth shows (alpha 0 or 255 below 32 bits).",
           "// Like a resource, it is linked into the executable itself, where the framework's",
           "// weak reference to DXUTGetProgramIcons finds it.",
           "#include \"platform/dxut/dxut.h\"", "", "// Pixel rows eight to a line, as generated.",
           "// clang-format off", "namespace {", ""]
    names = []
    for size, bpp, pixels in images:
        name = "kIcon%dx%dx%d" % (size, size, bpp)
        names.append((name, size, bpp))
        out.append("const DWORD %s[%d * %d] = {" % (name, size, size))
        flat = [(a << 24) | (r << 16) | (g << 8) | b for row in pixels for r, g, b, a in row]
        for i in range(0, len(flat), 8):
            out.append("    " + ", ".join("0x%08x" % v for v in flat[i:i + 8]) + ",")
        out += ["};", ""]
    out.append("const DXUTIconImage kImages[] = {")
    for name, size, bpp in names:
        out.append("    {%d, %d, %d, %s}," % (size, size, bpp, name))
    out += ["};", "", "const DXUTIconGroup kGroups[] = {", "    {101, %d, kImages}," % len(names), "};", "",
            "}  // namespace", "", "const DXUTIconGroup* DXUTGetProgramIcons(int* pGroupCount) {",
            "    if (pGroupCount) *pGroupCount = 1;", "    return kGroups;", "}", ""]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out))


DESKTOP = """[Desktop Entry]
Type=Application
Name=Lensora
Comment=Real-time fish-eye lens demo: a turning object in a room, seen through an adjustable lens
Exec=lensora
Icon=lensora
Categories=Graphics;Education;
Terminal=false
"""

ICON_SIZES = (16, 32, 48, 64, 128, 256)


# [SECTION] Self-check

def check_mesh(path, want_normals, outward, texture):
    m = read_mesh(path)
    nv, nf = len(m["positions"]), len(m["faces"])
    problems = []
    if not 0 < nv <= 65535:
        problems.append("vertex count %d outside 16-bit indices" % nv)
    if any(not (0 <= i < nv) for f in m["faces"] for i in f):
        problems.append("face index out of range")
    if m["uvs"] is None or len(m["uvs"]) != nv:
        problems.append("texture coordinates missing or miscounted")
    if want_normals:
        if m["normals"] is None or len(m["normals"]) != nv or m.get("normal_faces") != m["faces"]:
            problems.append("normals missing or not per vertex")
    elif m["normals"] is not None:
        problems.append("normals present")
    if m["materials"] != 1 or m["attributes"] != [0] * nf:
        problems.append("not one material with every face in subset 0")
    if m["texture"] != texture:
        problems.append("material texture %r" % m["texture"])

    # Closed and consistently wound: weld by position, then every directed
    # edge must meet its reverse exactly once.
    key = {}
    weld = [key.setdefault(tuple(round(c, 5) for c in p), len(key)) for p in m["positions"]]
    edges = {}
    for a, b, c in m["faces"]:
        for e in ((weld[a], weld[b]), (weld[b], weld[c]), (weld[c], weld[a])):
            edges[e] = edges.get(e, 0) + 1
    if any(n != 1 or edges.get((e[1], e[0])) != 1 for e, n in edges.items()):
        problems.append("not closed or not consistently wound")
    degenerate = 0
    for a, b, c in m["faces"]:
        pa, pb, pc = m["positions"][a], m["positions"][b], m["positions"][c]
        if dot(cross(sub(pb, pa), sub(pc, pa)), cross(sub(pb, pa), sub(pc, pa))) < 1e-16:
            degenerate += 1
    if degenerate:
        problems.append("%d degenerate faces" % degenerate)
    volume = signed_volume(m["positions"], m["faces"])
    if (volume > 0) != outward:
        problems.append("faces point %s" % ("inward" if outward else "outward"))
    if want_normals:
        # Each normal must lie on the side its face points to.
        for a, b, c in m["faces"]:
            pa, pb, pc = m["positions"][a], m["positions"][b], m["positions"][c]
            fn = cross(sub(pb, pa), sub(pc, pa))
            if any(dot(fn, m["normals"][i]) <= 0 for i in (a, b, c)):
                problems.append("a normal disagrees with its face's winding")
                break
    lo = [min(p[k] for p in m["positions"]) for k in range(3)]
    hi = [max(p[k] for p in m["positions"]) for k in range(3)]
    return problems, nv, nf, volume, lo, hi


def check_all():
    failures = []

    def report(name, problems, detail):
        status = "ok" if not problems else "FAILED: " + "; ".join(problems)
        print("%-22s %s  %s" % (name, detail, status))
        if problems:
            failures.append(name)

    problems, nv, nf, vol, lo, hi = check_mesh(os.path.join(MEDIA, "orlo.x"), False, True, "orlo.bmp")
    width = max(hi[0] - lo[0], hi[2] - lo[2])
    if not 0.8 <= width <= 1.4:
        problems.append("%.2f units across" % width)
    report("orlo.x", problems, "%d vertices, %d faces, volume %.4f, %.2f x %.2f x %.2f" %
           (nv, nf, vol, hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]))

    problems, nv, nf, vol, lo, hi = check_mesh(os.path.join(MEDIA, "room.x"), True, False, "room.bmp")
    # After the 3.5x scale the camera's home (0, 0, 4) and the object at
    # (0, 0, -0.5) must be inside, the floor below the object.
    s = 3.5
    inside = all(lo[k] * s < p[k] < hi[k] * s for p in ((0, 0, 4), (0, 0, -0.5), (0.65, 0, -0.5)) for k in range(3))
    if not inside or lo[1] * s > -0.45:
        problems.append("the scaled room does not enclose the camera and the object")
    report("room.x", problems, "%d vertices, %d faces, volume %.4f" % (nv, nf, vol))

    for name, sizes in (("orlo.bmp", (256, 512)), ("room.bmp", (512, 1024))):
        problems = []
        w, h, rows = read_bmp(os.path.join(MEDIA, name))
        if w != h or w not in sizes:
            problems.append("size %dx%d" % (w, h))
        distinct = len({p for row in rows[::16] for p in row[::16]})
        if distinct < 8:
            problems.append("only %d colours" % distinct)
        report(name, problems, "%dx%d, %d sampled colours" % (w, h, distinct))
    # Row order: the room's tile (1, 2) is red, so its texels lie in the top
    # half of the picture as the texture's v runs.
    _, _, rows = read_bmp(os.path.join(MEDIA, "room.bmp"))
    tile = ROOM_TEXTURE_SIZE // ROOM_TILES_PER_TEXTURE
    r, g, b = rows[2 * tile + tile // 2][1 * tile + tile // 2]
    report("room.bmp row order", [] if r > 150 and g < 120 else ["tile (1, 2) is %r" % ((r, g, b),)], "")

    for size in ICON_SIZES:
        problems = []
        w, h, rows = read_png(os.path.join(MEDIA, "icons", "lensora-%d.png" % size))
        if (w, h) != (size, size):
            problems.append("size %dx%d" % (w, h))
        if rows[0][0][3] != 0 or rows[h // 2][w // 2][3] != 255:
            problems.append("transparency wrong")
        report("lensora-%d.png" % size, problems, "")

    with open(os.path.join(ROOT, "program", "icon.cpp")) as f:
        source = f.read()
    problems = []
    images = [line for line in source.splitlines() if line.startswith("    {") and "kIcon" in line]
    want = ["    {%d, %d, %d, kIcon%dx%dx%d}," % (s, s, b, s, s, b) for s in (48, 32, 16) for b in (4, 8, 32)]
    if images != want or "{101, 9, kImages}" not in source:
        problems.append("icon group is not 101 with the nine images")
    for s in (48, 32, 16):
        for bpp, limit in ((4, 16), (8, 256)):
            start = source.index("kIcon%dx%dx%d[" % (s, s, bpp))
            body = source[source.index("{", start):source.index("};", start)]
            values = [int(v, 16) for v in body.replace("{", "").replace(",", " ").split()]
            alphas = {v >> 24 for v in values}
            colours = {v & 0xFFFFFF for v in values if v >> 24}
            if len(values) != s * s or not alphas <= {0, 255} or len(colours) > limit - 1 + (bpp == 4):
                problems.append("%d-pixel %d-bit image: %d colours, alphas %s" % (s, bpp, len(colours), alphas))
            if bpp == 4 and not colours <= set(VGA16):
                problems.append("%d-pixel 4-bit image leaves the 16-colour palette" % s)
    report("program/icon.cpp", problems, "")

    with open(os.path.join(MEDIA, "lensora.desktop")) as f:
        desktop = f.read().splitlines()
    need = ["Name=Lensora", "Exec=lensora", "Icon=lensora", "Terminal=false"]
    problems = [n for n in need if n not in desktop]
    report("lensora.desktop", problems, "")
    return not failures


# [SECTION] Main

def generate():
    os.makedirs(os.path.join(MEDIA, "icons"), exist_ok=True)
    orlo, layout = build_orlo()
    write_x(os.path.join(MEDIA, "orlo.x"), orlo, "Orlo", "OrloGlaze", "orlo.bmp",
            "A glazed teapot, spout toward +x. Generated by tools/media/generate.py.")
    room = build_room()
    write_x(os.path.join(MEDIA, "room.x"), room, "Room", "RoomTiles", "room.bmp",
            "An inward-facing tiled room. Generated by tools/media/generate.py.")
    write_bmp(os.path.join(MEDIA, "orlo.bmp"), paint_orlo(layout))
    write_bmp(os.path.join(MEDIA, "room.bmp"), paint_room())
    for size in ICON_SIZES:
        write_png(os.path.join(MEDIA, "icons", "lensora-%d.png" % size), size, size,
                  rgba_bytes(render_icon(size)))
    write_icon_cpp(os.path.join(ROOT, "program", "icon.cpp"), icon_images())
    with open(os.path.join(MEDIA, "lensora.desktop"), "w", newline="\n") as f:
        f.write(DESKTOP)


def main(argv):
    if argv[1:] not in ([], ["--check"]):
        print("usage: %s [--check]" % argv[0], file=sys.stderr)
        return 2
    if not argv[1:]:
        generate()
    return 0 if check_all() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
