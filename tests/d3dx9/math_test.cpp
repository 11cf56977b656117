// The helper library's math: the builders' published definitions, the
// row-vector convention, inversion and the colour conversion.
#include "platform/d3dx9/math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using Rows = std::array<std::array<float, 4>, 4>;

// Compares element by element rather than with memcmp, so rounding within the tolerance passes and
// a failure names its row and column. A tolerance of 0 asks for equal values, with -0 and 0
// counting as equal.
void expectMatrixNear(const D3DXMATRIX& actual, const Rows& expected, float tolerance, const std::string& what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << what << " row " << r << " column " << c;
}

// Copies the expected matrix into Rows so that both overloads share one comparison and one message
// format.
void expectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance, const std::string& what) {
    Rows rows;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[r][c] = expected.m[r][c];
    expectMatrixNear(actual, rows, tolerance, what);
}

void expectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance,
                      const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

const Rows kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The scene's matrices: the turning object at its start angle, the room, and
// the camera's home view and projection.
D3DXMATRIX objectWorld() {
    // The rotation stands on the left and so applies first: the object turns about its own origin
    // and is then moved to z = -0.5. In the other order the turn would swing the offset around the
    // y axis.
    D3DXMATRIX rotation, translation;
    D3DXMatrixRotationY(&rotation, 2.5132742f);
    D3DXMatrixTranslation(&translation, 0.0f, 0.0f, -0.5f);
    return rotation * translation;
}

D3DXMATRIX roomWorld() {
    D3DXMATRIX scaling, rotation;
    D3DXMatrixScaling(&scaling, 3.5f, 3.5f, 3.5f);
    D3DXMatrixRotationY(&rotation, -1.5707964f);
    // Uniform scaling commutes with a rotation, so the order does not change the result here.
    return scaling * rotation;
}

D3DXMATRIX homeView() {
    // The eye sits at z = 4 and looks toward -z. In a left-handed frame with y up, that makes the
    // camera's x axis point along -x, which is why the expected view has -1 in its first and third
    // diagonal places.
    const D3DXVECTOR3 eye(0, 0, 4), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    return view;
}

D3DXMATRIX sceneProjection() {
    D3DXMATRIX proj;
    // The near plane at 0.5 and the far plane at 100 give a depth scale of 100 / 99.5 = 1.0050251
    // and an offset of -0.5 * 1.0050251 = -0.5025126. The 90-degree field of view makes both x and
    // y scales 1.
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2.0f, 1.0f, 0.5f, 100.0f);
    return proj;
}

TEST(MathBuilders, SceneMatricesHaveThePublishedRows) {
    struct Case {
        const char* name;
        D3DXMATRIX actual;
        Rows expected;
    };
    // The angle 2.5132742 is 144 degrees, with cosine -0.8090170 and sine 0.5877852. Row-vector
    // convention puts -sin in the first row, the sine in the third and the translation in the
    // fourth.
    const Case cases[] = {
        {"object world at 2.5132742",
         objectWorld(),
         {{{-0.8090170f, 0, -0.5877852f, 0}, {0, 1, 0, 0}, {0.5877852f, 0, -0.8090170f, 0}, {0, 0, -0.5f, 1}}}},
        {"room world", roomWorld(), {{{0, 0, 3.5f, 0}, {0, 3.5f, 0, 0}, {-3.5f, 0, 0, 0}, {0, 0, 0, 1}}}},
        {"home view", homeView(), {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 4, 1}}}},
        {"projection",
         sceneProjection(),
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.0050251f, 1}, {0, 0, -0.5025126f, 0}}}},
    };
    for (const Case& c : cases) expectMatrixNear(c.actual, c.expected, 2e-6f, c.name);
}

TEST(MathBuilders, ObjectOriginLandsAtTheCentreAtDepth) {
    // Row vectors multiply from the left, so the product reads in the order applied: world, view,
    // projection.
    const D3DXMATRIX wvp = objectWorld() * homeView() * sceneProjection();
    const D3DXVECTOR3 origin(0, 0, 0);

    D3DXVECTOR4 clip;
    ASSERT_EQ(D3DXVec3Transform(&clip, &origin, &wvp), &clip);
    EXPECT_NEAR(clip.w, 4.5f, 1e-5f);  // 4.5 units in front of the eye

    D3DXVECTOR3 ndc;
    ASSERT_EQ(D3DXVec3TransformCoord(&ndc, &origin, &wvp), &ndc);
    // The view puts the origin at z = 4.5, and projection gives 4.5 * 1.0050251 - 0.5025126 =
    // 4.0201. Divided by w = 4.5 that is 0.89336.
    expectVectorNear(ndc, D3DXVECTOR3(0, 0, 0.8933557f), 1e-6f, "origin in clip space");
}

TEST(MathBuilders, ProjectionMapsNearAndFarToZeroAndOne) {
    const D3DXMATRIX proj = sceneProjection();
    // At z = 0.5 the scale and offset cancel to 0. At z = 100 they leave 100, which the divide by
    // w = 100 turns into 1. The corner has x = y = z, so it lies at 45 degrees on both axes.
    const D3DXVECTOR3 nearPoint(0, 0, 0.5f), farPoint(0, 0, 100.0f), corner(1, 1, 1);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &nearPoint, &proj);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
    D3DXVec3TransformCoord(&out, &farPoint, &proj);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
    // A 90-degree field of view puts a point at 45 degrees on the edge.
    D3DXVec3TransformCoord(&out, &corner, &proj);
    EXPECT_NEAR(out.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);

    D3DXMATRIX wide;
    D3DXMatrixPerspectiveFovLH(&wide, D3DX_PI / 2.0f, 2.0f, 0.5f, 100.0f);
    // An aspect ratio of 2 halves the x scale and leaves y alone: the field of view passed in is
    // the vertical one.
    EXPECT_NEAR(wide._11, 0.5f, 1e-6f);
    EXPECT_NEAR(wide._22, 1.0f, 1e-6f);
}

// Each rotation turns one axis into the next, clockwise seen looking along
// the axis toward the origin, in a left-handed frame.
TEST(MathBuilders, RotationsTurnTheWayTheConventionSays) {
    struct Case {
        const char* name;
        // The builders share this signature, so a plain function pointer lets one loop test the
        // three axes. They return their output pointer, which the loop checks as well.
        D3DXMATRIX* (*build)(D3DXMATRIX*, FLOAT);
        D3DXVECTOR3 from, to;
    };
    const Case cases[] = {
        {"X takes +y to +z", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {"Y takes +z to +x", D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {"Z takes +x to +y", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        D3DXMATRIX rot;
        ASSERT_EQ(c.build(&rot, D3DX_PI / 2.0f), &rot);
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &c.from, &rot);
        expectVectorNear(out, c.to, 1e-6f, c.name);
    }
}

TEST(MathBuilders, YawPitchRollRollsThenPitchesThenYaws) {
    D3DXMATRIX roll, pitch, yaw, combined;
    D3DXMatrixRotationZ(&roll, 0.7f);
    D3DXMatrixRotationX(&pitch, 0.5f);
    D3DXMatrixRotationY(&yaw, 0.3f);
    D3DXMatrixRotationYawPitchRoll(&combined, 0.3f, 0.5f, 0.7f);
    // The product order roll, pitch, yaw is the order of application, while the builder takes its
    // arguments as yaw, pitch, roll. Three different angles make a swapped pair show up.
    expectMatrixNear(combined, roll * pitch * yaw, 1e-6f, "yaw pitch roll");
}

TEST(MathBuilders, ProductAppliesTheLeftMatrixFirst) {
    D3DXMATRIX scale, move, product;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixTranslation(&move, 1, 0, 0);
    const D3DXVECTOR3 origin(0, 0, 0), unitX(1, 0, 0);

    D3DXVECTOR3 out;
    ASSERT_EQ(D3DXMatrixMultiply(&product, &scale, &move), &product);
    D3DXVec3TransformCoord(&out, &unitX, &product);
    // The unit vector doubles to 2 and then moves by 1, giving 3. The reverse order moves the
    // origin to 1 and doubles that to 2. These small integers are exact in a float, so the
    // tolerance can be 0.
    expectVectorNear(out, D3DXVECTOR3(3, 0, 0), 0.0f, "scale then move");

    D3DXMatrixMultiply(&product, &move, &scale);
    D3DXVec3TransformCoord(&out, &origin, &product);
    expectVectorNear(out, D3DXVECTOR3(2, 0, 0), 0.0f, "move then scale");

    // The output may be one of the inputs.
    D3DXMATRIX aliased = objectWorld();
    // Computed before the in-place multiply overwrites aliased. An implementation that wrote its
    // output while still reading the inputs would differ from this.
    const D3DXMATRIX expected = aliased * homeView();
    const D3DXMATRIX view = homeView();
    D3DXMatrixMultiply(&aliased, &aliased, &view);
    EXPECT_EQ(aliased, expected);
    aliased = objectWorld();
    aliased *= view;
    EXPECT_EQ(aliased, expected);
}

TEST(MathInverse, InverseTimesMatrixIsIdentity) {
    // The scene matrices are full of zeros; this one has entries off the diagonal and in the last
    // column, so cofactors that the others leave at 0 take part.
    const D3DXMATRIX sheared(1, 0.5f, 0, 0, 0.25f, 2, -1, 0, 3, 0, 1.5f, 0.125f, -2, 7, 4, 1);
    const D3DXMATRIX cases[] = {
        objectWorld(), roomWorld(), homeView(), sceneProjection(), objectWorld() * homeView() * sceneProjection(),
        sheared};
    for (const D3DXMATRIX& m : cases) {
        D3DXMATRIX inverse;
        FLOAT det = 0;
        ASSERT_EQ(D3DXMatrixInverse(&inverse, &det, &m), &inverse);
        EXPECT_NE(det, 0.0f);
        // Both products are checked, since a transposed or otherwise one-sided mistake could pass
        // a single order.
        expectMatrixNear(inverse * m, kIdentity, 2e-5f, "inverse x matrix");
        expectMatrixNear(m * inverse, kIdentity, 2e-5f, "matrix x inverse");
    }
}

TEST(MathInverse, DeterminantAndInPlaceInverse) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 2, 4, 8);
    // An offset after the scale: the inverse must undo it first, so its own offset is -5 * 0.5 =
    // -2.5. The determinant ignores it and stays 2 * 4 * 8 = 64.
    m._41 = 5;
    FLOAT det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&m, &det, &m), &m);
    EXPECT_FLOAT_EQ(det, 64.0f);
    expectMatrixNear(m, Rows{{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}, {-2.5f, 0, 0, 1}}}, 0.0f,
                     "inverse of scale and move");
    // No determinant wanted is fine too.
    EXPECT_EQ(D3DXMatrixInverse(&m, nullptr, &m), &m);
}

TEST(MathInverse, SingularMatrixHasNoInverse) {
    const D3DXMATRIX cases[] = {
        D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),  // rows in arithmetic progression
        D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),         // flattened onto a plane
        D3DXMATRIX(1, 2, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),         // two parallel rows
    };
    for (const D3DXMATRIX& m : cases) {
        D3DXMATRIX out;
        D3DXMatrixIdentity(&out);
        // The output starts as identity and the determinant as 1, so the test can tell a
        // determinant written as 0 and an output left alone from values that were there by chance.
        FLOAT det = 1;
        EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
        EXPECT_EQ(det, 0.0f);
        expectMatrixNear(out, kIdentity, 0.0f, "untouched output");
    }
}

TEST(MathMatrix, LayoutIsRowByRow) {
    static_assert(sizeof(D3DXMATRIX) == 16 * sizeof(float));
    static_assert(alignof(D3DXMATRIXA16) == 16);
    float values[16];
    // Values 1 to 16 in memory order make each element its own position: _23 is row 2, column 3,
    // so 4 + 3 = 7, and m[3][0] is 13. The underscore names count from 1, the other forms from 0.
    for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
    const D3DXMATRIX m(values);
    EXPECT_EQ(m._23, 7.0f);
    EXPECT_EQ(m(1, 2), 7.0f);
    EXPECT_EQ(m.m[3][0], 13.0f);
    EXPECT_EQ(static_cast<const float*>(m)[4], m._21);
    EXPECT_EQ(std::memcmp(static_cast<const float*>(m), values, sizeof(values)), 0);

    D3DXMATRIX t;
    ASSERT_EQ(D3DXMatrixTranspose(&t, &m), &t);
    EXPECT_EQ(t._32, m._23);
    // Transposing in place must not read elements it has already swapped; doing it a second time
    // brings back m.
    D3DXMatrixTranspose(&t, &t);
    EXPECT_EQ(t, m);

    D3DXMATRIXA16 aligned;
    aligned = m;
    // The 16-byte alignment has to hold for a local variable too, and the product is assigned to
    // the aligned type to show that it converts from the plain one.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&aligned) % 16, 0u);
    EXPECT_EQ(static_cast<const D3DXMATRIX&>(aligned), m);
    const D3DXMATRIXA16 product = aligned * m;
    EXPECT_EQ(static_cast<const D3DXMATRIX&>(product), m * m);
}

TEST(MathVector, NormalizeCrossDotLength) {
    const D3DXVECTOR3 v(3, 0, 4), x(1, 0, 0), y(0, 1, 0), zero(0, 0, 0);
    D3DXVECTOR3 out;
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
    ASSERT_EQ(D3DXVec3Normalize(&out, &v), &out);
    expectVectorNear(out, D3DXVECTOR3(0.6f, 0, 0.8f), 1e-7f, "normalised");
    D3DXVec3Normalize(&out, &zero);
    // A zero vector has no direction; normalising it gives zero rather than the NaN that dividing
    // by its length would produce.
    EXPECT_EQ(out, zero);

    ASSERT_EQ(D3DXVec3Cross(&out, &x, &y), &out);
    EXPECT_EQ(out, D3DXVECTOR3(0, 0, 1));
    D3DXVec3Cross(&out, &y, &x);
    EXPECT_EQ(out, D3DXVECTOR3(0, 0, -1));
    // out is still (0, 0, -1) from the reversed cross product, so the dot product picks out -4.
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&v, &out), -4.0f);

    EXPECT_EQ(v * 2.0f - v, v);
    EXPECT_EQ(-v / 2.0f, D3DXVECTOR3(-1.5f, 0, -2));
    EXPECT_EQ(D3DXVECTOR4(v, 1) + D3DXVECTOR4(0, 0, 0, 1), D3DXVECTOR4(3, 0, 4, 2));
    EXPECT_EQ(D3DXVECTOR2(1, 2) * 3.0f, D3DXVECTOR2(3, 6));
}

TEST(MathVector, TransformsTreatPointsAndDirectionsApart) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    m._44 = 2;  // so that TransformCoord must divide
    m._14 = 0;
    const D3DXVECTOR3 v(1, 1, 1);

    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    EXPECT_EQ(out, v);
    D3DXVec3TransformCoord(&out, &v, &m);
    // The point picks up the offset to become (2, 3, 4) with w = 2, and the divide gives (1, 1.5,
    // 2). TransformNormal leaves the offset out, and Vec3Transform returns the same sums
    // undivided.
    EXPECT_EQ(out, D3DXVECTOR3(1, 1.5f, 2));
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &v, &m);
    EXPECT_EQ(h, D3DXVECTOR4(2, 3, 4, 2));
    const D3DXVECTOR4 direction(1, 1, 1, 0);
    D3DXVec4Transform(&h, &direction, &m);
    // With w = 0 the fourth row contributes nothing, so neither the offset nor the 2 in _44
    // reaches the result.
    EXPECT_EQ(h, D3DXVECTOR4(1, 1, 1, 0));
}

TEST(MathArguments, NullPointersGiveNull) {
    D3DXMATRIX m;
    D3DXVECTOR3 v(1, 2, 3);
    D3DXVECTOR4 v4;
    D3DXMatrixIdentity(&m);
    EXPECT_EQ(D3DXMatrixIdentity(nullptr), nullptr);
    EXPECT_EQ(D3DXMatrixMultiply(&m, nullptr, &m), nullptr);
    EXPECT_EQ(D3DXMatrixMultiply(nullptr, &m, &m), nullptr);
    EXPECT_EQ(D3DXMatrixScaling(nullptr, 1, 1, 1), nullptr);
    EXPECT_EQ(D3DXMatrixTranslation(nullptr, 1, 1, 1), nullptr);
    EXPECT_EQ(D3DXMatrixRotationX(nullptr, 1), nullptr);
    EXPECT_EQ(D3DXMatrixRotationYawPitchRoll(nullptr, 1, 1, 1), nullptr);
    EXPECT_EQ(D3DXMatrixLookAtLH(&m, &v, nullptr, &v), nullptr);
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(nullptr, 1, 1, 1, 2), nullptr);
    EXPECT_EQ(D3DXMatrixInverse(&m, nullptr, nullptr), nullptr);
    EXPECT_EQ(D3DXMatrixTranspose(nullptr, &m), nullptr);
    EXPECT_EQ(D3DXVec3Normalize(&v, nullptr), nullptr);
    EXPECT_EQ(D3DXVec3Cross(nullptr, &v, &v), nullptr);
    // These two return a number, so a null argument gives 0 instead of a null pointer.
    EXPECT_EQ(D3DXVec3Dot(&v, nullptr), 0.0f);
    EXPECT_EQ(D3DXVec3Length(nullptr), 0.0f);
    EXPECT_EQ(D3DXVec3TransformCoord(&v, &v, nullptr), nullptr);
    EXPECT_EQ(D3DXVec3TransformNormal(&v, nullptr, &m), nullptr);
    EXPECT_EQ(D3DXVec3Transform(&v4, &v, nullptr), nullptr);
    EXPECT_EQ(D3DXVec4Transform(nullptr, &v4, &m), nullptr);
    // v and m were passed as outputs to several of the refused calls above; a refusal must leave
    // them as they were.
    EXPECT_EQ(v, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(m, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
}

TEST(MathColor, ConvertsToAndFromArgb) {
    const D3DXCOLOR c(static_cast<DWORD>(0x80FF3F00u));
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 63.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_EQ(static_cast<DWORD>(c), 0x80FF3F00u);

    // Every byte value survives the trip through a float channel.
    for (DWORD v = 0; v < 256; ++v) {
        // Four different patterns, each of which runs through the 256 byte values, so swapped
        // channels would show as well as a rounding loss.
        const DWORD argb = (v << 24) | ((255 - v) << 16) | (v << 8) | (v ^ 0x5A);
        EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(argb)), argb) << v;
    }

    struct Case {
        D3DXCOLOR color;
        DWORD argb;
    };
    // NaN in red becomes 0 instead of reaching the integer conversion. The last row pins rounding:
    // 0.25 * 255 = 63.75 gives 0x40, where truncation would give 0x3F.
    const Case cases[] = {
        {D3DXCOLOR(1.5f, -0.2f, 0.5f, 2.0f), 0xFFFF0080u},  // clamped, and 0.5 rounds up to 0x80
        {D3DXCOLOR(NAN, 0.0f, 1.0f, 0.0f), 0x000000FFu},
        {D3DXCOLOR(0.0f, 0.25f, 0.25f, 0.0f), 0x00004040u},
    };
    for (const Case& k : cases) EXPECT_EQ(static_cast<DWORD>(k.color), k.argb);
}

}  // namespace
