// The object's angle, the two world matrices and the full-screen quad.
#include <gtest/gtest.h>

#include "program/main.h"

namespace {

// Checks the sixteen elements one by one with EXPECT_NEAR, so a wrong element is reported with its
// row and column and the others are still checked. D3DX multiplies row vectors, so a translation
// stands in the last row of the expected table.
void ExpectMatrix(const D3DXMATRIX& m, const float (&expected)[4][4], float tolerance) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(m.m[r][c], expected[r][c], tolerance) << "row " << r << " col " << c;
}

TEST(Animation, WorldMatricesAtTheStartAngle) {
    // 0.8 pi: its cosine is -0.8090170 and its sine 0.5877852, the numbers in the expected object
    // matrix.
    g_fTime = 2.5132742f;
    g_bPause = true;  // keep the angle where it is
    OnFrameMove(nullptr, 0.0, 0.0f, nullptr);

    const float obj[4][4] = {
        {-0.8090170f, 0, -0.5877852f, 0}, {0, 1, 0, 0}, {0.5877852f, 0, -0.8090170f, 0}, {0, 0, -0.5f, 1}};
    ExpectMatrix(g_matObjWorld, obj, 1e-6f);
    // A scale of 3.5 and a turn of -90 degrees about y: the cosine terms vanish and the sine terms
    // become 3.5 and -3.5.
    const float room[4][4] = {{0, 0, 3.5f, 0}, {0, 3.5f, 0, 0}, {-3.5f, 0, 0, 0}, {0, 0, 0, 1}};
    ExpectMatrix(g_matMapWorld, room, 1e-6f);
}

struct AngleCase {
    const char* name;
    float start;
    float elapsed;
    bool pause;
    float expected;
};

class AngleAdvance : public ::testing::TestWithParam<AngleCase> {};

// The angle and the pause flag are globals that OnFrameMove reads and other tests change, so both
// are set before the call.
TEST_P(AngleAdvance, FollowsTheClockAndWrapsOncePerFrame) {
    const AngleCase& c = GetParam();
    g_fTime = c.start;
    g_bPause = c.pause;
    OnFrameMove(nullptr, 0.0, c.elapsed, nullptr);
    EXPECT_NEAR(g_fTime, c.expected, 1e-6f);
}

// Two radians per second: 6.2 + 2 * 0.05 = 6.3, which wraps to about 0.0168. An angle equal to two
// pi is kept, so the comparison is strict. Seven seconds give 14, and one subtraction leaves about
// 7.717, still above two pi.
INSTANTIATE_TEST_SUITE_P(Table, AngleAdvance,
                         ::testing::Values(AngleCase{"NoElapsedTime", 1.25f, 0.0f, false, 1.25f},
                                           AngleCase{"TwoRadiansPerSecond", 1.0f, 0.5f, false, 2.0f},
                                           AngleCase{"Paused", 1.0f, 0.5f, true, 1.0f},
                                           AngleCase{"WrapsPastTwoPi", 6.2f, 0.05f, false, 0.0168142f},
                                           AngleCase{"ExactlyTwoPiStays", 6.2831855f - 1.0f, 0.5f, false, 6.2831855f},
                                           AngleCase{"LongFrameComesDownOnce", 0.0f, 7.0f, false, 14.0f - 6.2831855f}),
                         [](const ::testing::TestParamInfo<AngleCase>& info) { return std::string(info.param.name); });

TEST(Animation, LongFrameUnwindsOverSeveralFrames) {
    g_bPause = false;
    g_fTime = 13.0f;  // above 4 pi after one very long frame
    // No time passes, yet the wrap still runs: 13 becomes about 6.717, and the next call brings it
    // to about 0.434.
    OnFrameMove(nullptr, 0.0, 0.0f, nullptr);
    EXPECT_FLOAT_EQ(g_fTime, 13.0f - 6.2831855f);
    OnFrameMove(nullptr, 0.0, 0.0f, nullptr);
    EXPECT_FLOAT_EQ(g_fTime, 13.0f - 6.2831855f - 6.2831855f);
}

TEST(Animation, ClockPauseStopsTheAngleButNotTheMatrices) {
    g_bPause = false;
    g_fTime = 1.0f;
    // This stops the framework's clock while g_bPause stays false. If only g_bPause were obeyed,
    // the 0.25 seconds below would move the angle from 1.0 to 1.5.
    DXUTPause(true, false);
    // The identity has 0 in _43, so the -0.5 expected later can only come from a matrix written by
    // this OnFrameMove call.
    D3DXMatrixIdentity(&g_matObjWorld);
    OnFrameMove(nullptr, 0.0, 0.25f, nullptr);
    DXUTPause(false, false);
    EXPECT_FLOAT_EQ(g_fTime, 1.0f);
    EXPECT_NEAR(g_matObjWorld._42, 0.0f, 1e-6f);
    EXPECT_NEAR(g_matObjWorld._43, -0.5f, 1e-6f);  // rebuilt while paused
}

TEST(FullScreenQuad, CoversA512SquareBackBufferTexelForTexel) {
    D3DSURFACE_DESC desc = {};
    desc.Width = 512;
    desc.Height = 512;
    SetupFullScreenQuad(&desc);
    // Direct3D 9 puts pixel centres at whole coordinates, so the quad is shifted by half a pixel:
    // 0 becomes -0.5 and 512 becomes 511.5. Each texel then falls on one pixel.
    const float expected[4][6] = {{511.5f, -0.5f, 0, 1, 1, 0},
                                  {511.5f, 511.5f, 0, 1, 1, 1},
                                  {-0.5f, -0.5f, 0, 1, 0, 0},
                                  {-0.5f, 511.5f, 0, 1, 0, 1}};
    for (int i = 0; i < 4; i++) {
        // Exact comparison is fine here, because halves and small whole numbers have no rounding
        // error in a float.
        EXPECT_EQ(g_Vertex[i].pos.x, expected[i][0]) << i;
        EXPECT_EQ(g_Vertex[i].pos.y, expected[i][1]) << i;
        EXPECT_EQ(g_Vertex[i].pos.z, expected[i][2]) << i;
        EXPECT_EQ(g_Vertex[i].pos.w, expected[i][3]) << i;
        EXPECT_EQ(g_Vertex[i].tex.x, expected[i][4]) << i;
        EXPECT_EQ(g_Vertex[i].tex.y, expected[i][5]) << i;
    }
    // Four floats of position and two of texture coordinates, 6 * 4 bytes.
    static_assert(sizeof(VERTEX) == 24, "the quad is drawn with a 24-byte stride");
    static_assert(VERTEX::FVF == 0x104, "XYZRHW | TEX1");
}

}  // namespace
