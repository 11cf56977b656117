// Colour conversion, matrix operators and the matrix and vector builders.
#include "platform/d3dx9/math.h"

#include <cmath>

#include "platform/d3d9/vertex_format.h"

namespace lensora::d3dx9 {
namespace {

// Implements the matrix, vector and colour routines on plain values, with no state kept between
// calls. Matrix products go through multiply, while the yaw-pitch-roll and camera matrices are
// composed from the smaller functions below. The point and direction transforms end in
// D3DXVec4Transform and differ in the w they supply. The free D3DX functions test their pointers
// first and compute from copies or temporaries before storing, so an output may also be an input.
DWORD channelToByte(FLOAT c) {
    if (!(c > 0.0f)) return 0;  // also catches NaN
    // Capping here keeps a bright channel from spilling into its neighbour's bits once shifted;
    // infinity lands here too.
    if (c >= 1.0f) return 0xFF;
    // The cast truncates, so adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<DWORD>(c * 255.0f + 0.5f);
}

// Computed into a local so that the output may alias either input.
D3DXMATRIX multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

}  // namespace
}  // namespace lensora::d3dx9

using namespace lensora::d3dx9;

// [SECTION] Colour
D3DXCOLOR::D3DXCOLOR(DWORD argb) : D3DXCOLOR(lensora::d3d9::ColorToFloat4(argb).data()) {}

// Alpha takes the top byte although it is the last field: r 1, g 0.5, b 0, a 1 packs to
// 0xFFFF8000.
D3DXCOLOR::operator DWORD() const {
    return (channelToByte(a) << 24) | (channelToByte(r) << 16) | (channelToByte(g) << 8) | channelToByte(b);
}

// [SECTION] Matrix operators
D3DXMATRIX::D3DXMATRIX(const FLOAT* pf) {
    // The source is read row by row: element 6 lands in m[1][2].
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = pf[i];
}

D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                       FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44) {
    // The array fixes the row order, so the pointer constructor does the storing.
    const FLOAT rows[16] = {f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44};
    *this = D3DXMATRIX(rows);
}

// multiply returns a finished copy, so m *= m works.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) { return *this = multiply(*this, mat); }

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] += mat.m[i][j];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] -= mat.m[i][j];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] *= f;
    return *this;
}

// Each element is divided directly; an f of 0 is not refused and yields infinities or NaN.
D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] /= f;
    return *this;
}

D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const { return multiply(*this, mat); }
// The compound operator works on a temporary copy, leaving the left operand unchanged.
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const { return D3DXMATRIX(*this) += mat; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const { return D3DXMATRIX(*this) -= mat; }
D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const { return D3DXMATRIX(*this) *= f; }
D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const { return D3DXMATRIX(*this) /= f; }

// Exact comparison without tolerance: results that differ only by rounding are unequal, and a
// matrix holding a NaN is unequal even to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != mat.m[i][j]) return false;
    return true;
}

// [SECTION] Matrix builders
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    if (!pOut) return nullptr;
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    if (!pOut || !pM1 || !pM2) return nullptr;
    *pOut = multiply(*pM1, *pM2);
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz) {
    if (!pOut) return nullptr;
    *pOut = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return pOut;
}

// The offset sits in the fourth row because points are row vectors: (1, 2, 3, 1) moved by (10, 0,
// 0) becomes (11, 2, 3, 1).
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z) {
    if (!pOut) return nullptr;
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return pOut;
}

// Row 2 is where +y ends up, so a quarter turn takes +y to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT Angle) {
    if (!pOut) return nullptr;
    const FLOAT c = std::cos(Angle), s = std::sin(Angle);
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return pOut;
}

// The minus sign is in the first row here, unlike X and Z: a quarter turn takes +z to +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT Angle) {
    if (!pOut) return nullptr;
    const FLOAT c = std::cos(Angle), s = std::sin(Angle);
    *pOut = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return pOut;
}

// A quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT Angle) {
    if (!pOut) return nullptr;
    const FLOAT c = std::cos(Angle), s = std::sin(Angle);
    *pOut = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// With row vectors the leftmost factor acts first, so swapping the factors changes the resulting
// orientation.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, FLOAT Yaw, FLOAT Pitch, FLOAT Roll) {
    if (!pOut) return nullptr;
    D3DXMATRIX roll, pitch, yaw;
    D3DXMatrixRotationZ(&roll, Roll);
    D3DXMatrixRotationX(&pitch, Pitch);
    D3DXMatrixRotationY(&yaw, Yaw);
    *pOut = multiply(multiply(roll, pitch), yaw);
    return pOut;
}

// Builds the camera's axes as columns, then projects the eye onto them for the fourth row. Eye (0,
// 0, -5) looking at the origin with up +y gives the world axes and a z offset of 5, so the origin
// gets depth 5. pEye and pAt must differ and pUp must not be parallel to the view direction, or
// axes collapse to zero without a null return.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
    if (!pOut || !pEye || !pAt || !pUp) return nullptr;
    D3DXVECTOR3 z = *pAt - *pEye, x, y;
    D3DXVec3Normalize(&z, &z);
    // The operand order, up then forward, makes x point right in a left-handed system.
    D3DXVec3Cross(&x, pUp, &z);
    D3DXVec3Normalize(&x, &x);
    // z and x are already unit length and perpendicular, so y needs no normalising.
    D3DXVec3Cross(&y, &z, &x);
    *pOut = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, pEye),
                       -D3DXVec3Dot(&y, pEye), -D3DXVec3Dot(&z, pEye), 1);
    return pOut;
}

// Copies view depth into w, so the later division by w gives perspective. With zn 1 and zf 2, q is
// 2: depth 1 gives 2 - 2 = 0, and depth 2 gives (4 - 2) / 2 = 1. Aspect must not be 0, nor zn
// equal zf.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT Aspect, FLOAT zn, FLOAT zf) {
    if (!pOut) return nullptr;
    // fovy is the full vertical angle in radians; a right angle gives h = 1.
    const FLOAT h = 1.0f / std::tan(fovy / 2.0f);
    const FLOAT w = h / Aspect;
    const FLOAT q = zf / (zf - zn);
    *pOut = D3DXMATRIX(w, 0, 0, 0, 0, h, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return pOut;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM) {
    if (!pOut || !pM) return nullptr;
    // Cofactors from 2x2 sub-determinants of the upper and lower row pairs,
    // in double so that a singular matrix of floats comes out exactly zero
    // instead of as rounding noise.
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = pM->m[i][j];
    // s0 to s5 come from rows 0 and 1, using column pairs 01, 02, 03, 12, 13 and 23; c0 to c5 use
    // the same pairs on rows 2 and 3.
    const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Each s is paired with the c of the two remaining columns, hence indices adding up to 5.
    // Scaling by (2, 4, 5) leaves only s0 = 8 and c5 = 5, so det is 40.
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Stored before the singularity test, so callers get it even when null is returned. A tiny
    // determinant can round to 0 as a FLOAT although the inverse exists; judge success by the
    // return value.
    if (pDeterminant) *pDeterminant = static_cast<FLOAT>(det);
    if (det == 0.0 || !std::isfinite(det)) return nullptr;
    const double k = 1.0 / det;
    // The transposed cofactors over the determinant. In the same scaling example the first element
    // is 4 * 5 / 40 = 0.5.
    const double inv[4][4] = {
        {(a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k, (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k,
         (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k, (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k},
        {(-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k, (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k,
         (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k, (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k},
        {(a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k, (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k,
         (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k, (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k},
        {(-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k, (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k,
         (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k, (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k},
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) pOut->m[i][j] = static_cast<FLOAT>(inv[i][j]);
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
    if (!pOut || !pM) return nullptr;
    // Without the copy, an in-place call would overwrite m[0][1] before m[1][0] is filled from it.
    const D3DXMATRIX src = *pM;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) pOut->m[i][j] = src.m[j][i];
    return pOut;
}

// [SECTION] Vector operations
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    if (!pOut || !pV) return nullptr;
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A NaN length fails the comparison below
    // and also gives the zero vector.
    const FLOAT len = D3DXVec3Length(pV);
    *pOut = len > 0.0f ? *pV / len : D3DXVECTOR3(0, 0, 0);
    return pOut;
}

// Order matters: x cross y is +z, and swapping the inputs flips the sign.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    if (!pOut || !pV1 || !pV2) return nullptr;
    *pOut = D3DXVECTOR3(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
                        pV1->x * pV2->y - pV1->y * pV2->x);
    return pOut;
}

FLOAT D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    if (!pV1 || !pV2) return 0.0f;
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

FLOAT D3DXVec3Length(const D3DXVECTOR3* pV) {
    if (!pV) return 0.0f;
    return std::sqrt(D3DXVec3Dot(pV, pV));
}

// pV and pM are checked by D3DXVec3Transform. The resulting w must not be 0, as it is for a
// view-space point at depth 0 under the perspective matrix above.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 h;
    if (!pOut || !D3DXVec3Transform(&h, pV, pM)) return nullptr;
    *pOut = D3DXVECTOR3(h.x / h.w, h.y / h.w, h.z / h.w);
    return pOut;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 h;
    if (!pOut || !pV) return nullptr;
    // A w of 0 cancels the fourth row. The result is not renormalised, so scaling in the matrix
    // changes its length.
    const D3DXVECTOR4 direction(*pV, 0.0f);
    if (!D3DXVec4Transform(&h, &direction, pM)) return nullptr;
    *pOut = D3DXVECTOR3(h.x, h.y, h.z);
    return pOut;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    if (!pOut || !pV) return nullptr;
    const D3DXVECTOR4 point(*pV, 1.0f);
    return D3DXVec4Transform(pOut, &point, pM);
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM) {
    if (!pOut || !pV || !pM) return nullptr;
    // The copy lets pOut be pV, and the loose v.x to v.w keep the sums readable.
    const D3DXVECTOR4 v = *pV;
    const FLOAT(&m)[4][4] = pM->m;
    *pOut = D3DXVECTOR4(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
                        v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
                        v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
                        v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]);
    return pOut;
}
