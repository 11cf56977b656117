// The first-person camera driven by window messages, as the program sets it
// up at every device reset, and by a virtual game controller.
#include "platform/dxut/camera.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Drives a CFirstPersonCamera with hand-made window messages and fixed frame steps, and compares
// the eye, the direction ahead and the matrices with values worked out beforehand. A test sends
// its input through HandleMessages, steps time with FrameMove and only then looks at the result.
// The CameraTest fixture starts at (0, 0, 4) facing -z, which is yaw kPi and pitch 0, and several
// loops call SetUp again to begin each case from there. The controller tests add an SDL virtual
// joystick, whose deflection reaches the camera without any window message.
constexpr float kPi = 3.14159265358979f;

// A tolerance of 0.0f demands equal numbers, which the tests use where nothing may move at all; a
// NaN component fails at every tolerance.
void expectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance,
                      const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Yaw 0 looks along +z and yaw pi/2 along +x; the minus on the sine makes a positive pitch look
// down. Yaw kPi with pitch 0 gives (0, 0, -1), the starting direction.
D3DXVECTOR3 aheadFor(float yaw, float pitch) {
    return D3DXVECTOR3(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        D3DXVECTOR3 eye(0, 0, 4), at(0, 0, 0);
        camera.SetViewParams(&eye, &at);
        // A quarter-turn field of view at aspect 1 gives a scale of cot(pi/4) = 1 on both axes, so
        // only the depth terms of the projection are not 0 or 1.
        camera.SetProjParams(D3DX_PI / 2.0f, 1.0f, 0.5f, 100.0f);
        camera.SetRotateButtons(true, false, false, false);
    }

    void key(UINT vk, bool down) { camera.HandleMessages(nullptr, down ? WM_KEYDOWN : WM_KEYUP, vk, 0); }
    // The coordinates are packed into 16 bits each, so positions must stay within -32768 to 32767.
    // The WPARAM is 0 and carries no button flags, so a held button is known only from the earlier
    // down message.
    void mouse(UINT msg, int x, int y) { camera.HandleMessages(nullptr, msg, 0, MAKELPARAM(x, y)); }
    // Frames of a tenth of a second adding up to the given time.
    void run(float seconds) {
        // Rounding keeps a product that falls just below a whole number from losing a frame: 1
        // second is 10 frames, 0.2 seconds is 2.
        for (int i = 0, n = static_cast<int>(std::lround(seconds * 10.0f)); i < n; ++i) camera.FrameMove(0.1f);
    }
    void expectFacing(float yaw, float pitch, const std::string& what) {
        expectVectorNear(*camera.GetWorldAhead(), aheadFor(yaw, pitch), 1e-5f, what);
        // The view must agree: its third column is the direction ahead.
        const D3DXMATRIX& v = *camera.GetViewMatrix();
        expectVectorNear(D3DXVECTOR3(v._13, v._23, v._33), aheadFor(yaw, pitch), 1e-5f, what + " (view)");
    }

    CFirstPersonCamera camera;
};

// Looking at the origin from (0, 0, 4) gives right (-1, 0, 0), up (0, 1, 0) and ahead (0, 0, -1)
// as the columns. The last row is minus the eye projected on each of them, which leaves 4 for the
// depth.
void expectHomeView(const D3DXMATRIX& v, float tolerance) {
    const float expected[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 4, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(v.m[r][c], expected[r][c], tolerance) << r << "," << c;
}

TEST_F(CameraTest, ViewAndProjectionAfterSetUp) {
    expectHomeView(*camera.GetViewMatrix(), 1e-6f);
    // With near 0.5 and far 100 the depth scale is 100 / 99.5 = 1.0050251, and the offset is -0.5
    // times that, -0.5025126.
    const float proj[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.0050251f, 1}, {0, 0, -0.5025126f, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(camera.GetProjMatrix()->m[r][c], proj[r][c], 1e-6f);

    // Frames without input leave the view alone.
    run(1.0f);
    // Zero tolerance after ten idle frames, so even a tiny drift per frame would show.
    expectHomeView(*camera.GetViewMatrix(), 0.0f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 4), 0.0f, "eye");
    expectVectorNear(*camera.GetLookAtPt(), D3DXVECTOR3(0, 0, 0), 0.0f, "look-at");

    // The object's origin, half a unit behind the world origin, is 4.5 in front.
    const D3DXMATRIX vp = *camera.GetViewMatrix() * *camera.GetProjMatrix();
    const D3DXVECTOR3 origin(0, 0, -0.5f);
    D3DXVECTOR3 ndc;
    // The transform divides by w, which is the view depth 4.5: (4.5 * 1.0050251 - 0.5025126) / 4.5
    // = 0.8933557.
    D3DXVec3TransformCoord(&ndc, &origin, &vp);
    expectVectorNear(ndc, D3DXVECTOR3(0, 0, 0.8933557f), 1e-6f, "object origin");
}

// Looking down -z from (0, 0, 4): right is -x.
TEST_F(CameraTest, EachMoveKeyMovesFiveUnitsASecondAndStopsOnRelease) {
    struct Case {
        UINT vk;
        D3DXVECTOR3 direction;
    };
    // Three keys serve each of the six ways: a letter, a cursor or paging key and a numeric pad
    // key.
    const Case cases[] = {
        {'W', {0, 0, -1}},       {VK_UP, {0, 0, -1}},      {VK_NUMPAD8, {0, 0, -1}}, {'S', {0, 0, 1}},
        {VK_DOWN, {0, 0, 1}},    {VK_NUMPAD2, {0, 0, 1}},  {'A', {1, 0, 0}},         {VK_LEFT, {1, 0, 0}},
        {VK_NUMPAD4, {1, 0, 0}}, {'D', {-1, 0, 0}},        {VK_RIGHT, {-1, 0, 0}},   {VK_NUMPAD6, {-1, 0, 0}},
        {'E', {0, 1, 0}},        {VK_PRIOR, {0, 1, 0}},    {VK_NUMPAD9, {0, 1, 0}},  {'Q', {0, -1, 0}},
        {VK_NEXT, {0, -1, 0}},   {VK_NUMPAD3, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string name = "key " + std::to_string(c.vk);
        key(c.vk, true);
        run(1.0f);
        const D3DXVECTOR3 moved = D3DXVECTOR3(0, 0, 4) + c.direction * 5.0f;
        expectVectorNear(*camera.GetEyePt(), moved, 1e-5f, name);
        // Turning is not moving: the camera still faces -z.
        expectFacing(kPi, 0, name);

        key(c.vk, false);
        run(0.5f);
        // A key that stayed down would have added 2.5 units in this half second.
        expectVectorNear(*camera.GetEyePt(), moved, 1e-5f, name + " after release");
    }
}

TEST_F(CameraTest, HeldKeysCombineAtTheSameSpeed) {
    key('W', true);
    key('A', true);
    run(1.0f);
    // The combined direction is brought back to length one, so each axis gets 5 / sqrt(2) = 3.54
    // units. Adding the two keys plainly would give 5 on each axis, a speed of 7.07.
    const float s = 5.0f / std::sqrt(2.0f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(s, 0, 4 - s), 1e-5f, "diagonal");

    // Opposite keys cancel; releasing one of two keys for the same way keeps moving.
    key('A', false);
    key('S', true);
    run(1.0f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(s, 0, 4 - s), 1e-5f, "W and S");
    key('S', false);
    key(VK_UP, true);
    key(VK_UP, false);
    run(1.0f);
    // W alone covers another 5 units, from 4 - s to -1 - s. This needs the held state kept per
    // key: one shared "forward" flag would have been cleared by releasing VK_UP.
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(s, 0, -1 - s), 1e-5f, "W still held");
}

TEST_F(CameraTest, DirectionsFollowTheCurrentOrientation) {
    // Facing +x: right is -z.
    D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0);
    struct Case {
        UINT vk;
        D3DXVECTOR3 expected;
    };
    const Case cases[] = {{'W', {5, 0, 0}}, {'D', {0, 0, -5}}, {'A', {0, 0, 5}}, {'E', {0, 5, 0}}};
    for (const Case& c : cases) {
        // Back to the origin for each key, so the eye position is the distance moved.
        camera.SetViewParams(&eye, &at);
        key(c.vk, true);
        run(1.0f);
        key(c.vk, false);
        expectVectorNear(*camera.GetEyePt(), c.expected, 1e-5f, std::string(1, static_cast<char>(c.vk)));
    }

    // After a mouse turn, forward is wherever the camera now looks.
    SetUp();
    mouse(WM_LBUTTONDOWN, 50, 50);
    mouse(WM_MOUSEMOVE, 90, 30);
    // A frame of no length still applies the mouse turn, which depends on pixels and not on time.
    // The drag of 40 right and 20 up is halved by the averaging to 20 and 10, at 0.01 radians a
    // pixel 0.2 and 0.1.
    camera.FrameMove(0.0f);
    // Releasing here ends the turn. With the button held, the averaging would turn a further 0.1
    // radians in the next frame and spoil the directions read below.
    mouse(WM_LBUTTONUP, 90, 30);
    expectFacing(kPi + 0.2f, -0.1f, "turned right and up");
    const D3DXVECTOR3 ahead = *camera.GetWorldAhead();
    const D3DXVECTOR3 right = *camera.GetWorldRight();
    key('W', true);
    run(1.0f);
    key('W', false);
    key('D', true);
    run(1.0f);
    key('D', false);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 4) + ahead * 5.0f + right * 5.0f, 1e-4f, "turned");
    EXPECT_NEAR(right.y, 0.0f, 1e-6f);  // strafing stays level
}

TEST_F(CameraTest, MouseDragTurnsWithHalfAndHalfAveraging) {
    // At 0.01 radians a pixel, "right" turns 5 pixels in frame 1 and 2.5 + 10 in frame 2, together
    // 17.5 or 0.175 radians. Frame 3 adds half of 12.5, giving 23.75 pixels or 0.2375 radians.
    struct Case {
        const char* name;
        int dx1, dy1, dx2, dy2;
        float yaw2, pitch2;  // after the second frame
        float yaw3, pitch3;  // after a third frame with the mouse at rest, button held
    };
    // Frame 1: average 0.5 * d1; frame 2: 0.25 * d1 + 0.5 * d2; frame 3: half of that.
    const Case cases[] = {
        {"right", 10, 0, 20, 0, kPi + 0.175f, 0, kPi + 0.2375f, 0},
        {"down", 0, 10, 0, 20, kPi, 0.175f, kPi, 0.2375f},
        {"up and left", -8, -4, 0, 0, kPi - 0.06f, -0.03f, kPi - 0.07f, -0.035f},
    };
    for (const Case& c : cases) {
        SetUp();
        mouse(WM_LBUTTONDOWN, 200, 200);
        mouse(WM_MOUSEMOVE, 200 + c.dx1, 200 + c.dy1);
        camera.FrameMove(0.016f);
        // Messages carry absolute positions, so the second one holds the sum of both steps.
        mouse(WM_MOUSEMOVE, 200 + c.dx1 + c.dx2, 200 + c.dy1 + c.dy2);
        camera.FrameMove(0.016f);
        expectFacing(c.yaw2, c.pitch2, std::string(c.name) + " after two frames");
        camera.FrameMove(0.016f);
        expectFacing(c.yaw3, c.pitch3, std::string(c.name) + " after three frames");
        expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 4), 0.0f, c.name);

        // Once the button is up the turning stops.
        mouse(WM_LBUTTONUP, 200 + c.dx1 + c.dx2, 200 + c.dy1 + c.dy2);
        // A far jump without the button: in the first case it is 170 pixels, which would turn the
        // camera by 0.85 radians in one frame if it counted.
        mouse(WM_MOUSEMOVE, 400, 400);
        camera.FrameMove(0.016f);
        camera.FrameMove(0.016f);
        expectFacing(c.yaw3, c.pitch3, std::string(c.name) + " after release");
    }
}

TEST_F(CameraTest, OnlyTheChosenButtonsTurn) {
    struct Case {
        const char* name;
        bool left, middle, right, always;
        UINT down, up;  // 0: no button pressed
        bool turns;
    };
    const Case cases[] = {
        {"right button, left chosen", true, false, false, false, WM_RBUTTONDOWN, WM_RBUTTONUP, false},
        {"middle button, left chosen", true, false, false, false, WM_MBUTTONDOWN, WM_MBUTTONUP, false},
        {"no button, left chosen", true, false, false, false, 0, 0, false},
        {"right button, right chosen", false, false, true, false, WM_RBUTTONDOWN, WM_RBUTTONUP, true},
        {"middle button, middle chosen", false, true, false, false, WM_MBUTTONDOWN, WM_MBUTTONUP, true},
        {"no button, turning always", false, false, false, true, 0, 0, true},
        {"left button, none chosen", false, false, false, false, WM_LBUTTONDOWN, WM_LBUTTONUP, false},
    };
    for (const Case& c : cases) {
        SetUp();
        // Gives the camera a known pointer position while no button is down. The case that turns
        // always has no button press to set a starting point, and needs this one for its move to
        // count as 40 pixels.
        mouse(WM_MOUSEMOVE, 100, 100);
        camera.SetRotateButtons(c.left, c.middle, c.right, c.always);
        if (c.down) mouse(c.down, 100, 100);
        mouse(WM_MOUSEMOVE, 140, 100);
        camera.FrameMove(0.016f);
        // Let go before the next case, which would otherwise start with this button held.
        if (c.up) mouse(c.up, 140, 100);
        expectFacing(c.turns ? kPi + 0.2f : kPi, 0, c.name);
    }
}

// Leaves out SetRotateButtons, so the camera's own defaults decide. The drag of 20 pixels is
// averaged to 10, a yaw of 0.1 from +z, hence sin(0.1) for x.
TEST(CameraDefaults, AnyButtonTurnsByDefault) {
    for (UINT down : {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN}) {
        CFirstPersonCamera camera;
        D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1);
        camera.SetViewParams(&eye, &at);
        camera.HandleMessages(nullptr, down, 0, MAKELPARAM(10, 10));
        camera.HandleMessages(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(30, 10));
        camera.FrameMove(0.016f);
        EXPECT_NEAR(camera.GetWorldAhead()->x, std::sin(0.1f), 1e-6f) << down;
    }
}

TEST_F(CameraTest, PitchStopsAtStraightUpAndDown) {
    struct Case {
        const char* name;
        int dy;
        float limit;
    };
    const Case cases[] = {{"down", 60000, kPi / 2}, {"up", -60000, -kPi / 2}};
    for (const Case& c : cases) {
        SetUp();
        mouse(WM_LBUTTONDOWN, 0, 0);
        // The pointer goes no further than dy / 2, since 60000 does not fit the 16-bit coordinate.
        // Both moves add up within one frame: 30000 pixels, averaged to 15000, ask for 150
        // radians, far past the limit.
        mouse(WM_MOUSEMOVE, 0, c.dy / 4);
        mouse(WM_MOUSEMOVE, 0, c.dy / 2);
        camera.FrameMove(0.016f);
        mouse(WM_LBUTTONUP, 0, c.dy / 2);
        // This frame without a button drops what is left in the averaging; otherwise the remainder
        // of the huge drag would swamp the small one below.
        camera.FrameMove(0.016f);
        expectFacing(kPi, c.limit, c.name);
        const D3DXMATRIX& v = *camera.GetViewMatrix();
        // Straight up or down the view direction is parallel to the up axis. A basis built from
        // their cross product would have zero length there and turn into NaN when normalized.
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(static_cast<const float*>(v)[i])) << c.name;

        // Held at the limit, not beyond it: a small drag back comes off it at once.
        const int back = c.dy > 0 ? -10 : 10;
        // The press sets a new starting point, so the jump from the old pointer position is no
        // drag.
        mouse(WM_LBUTTONDOWN, 0, 0);
        mouse(WM_MOUSEMOVE, 0, back);
        camera.FrameMove(0.016f);
        // Ten pixels, halved, at 0.01 radians each are 0.05 off the limit. Had the pitch been
        // stored unclamped, so small a drag would leave the view at the limit.
        expectFacing(kPi, c.limit + back * 0.005f, std::string(c.name) + " and back");
    }
}

TEST_F(CameraTest, HomeReturnsToTheHomeView) {
    key('W', true);
    key('E', true);
    mouse(WM_LBUTTONDOWN, 0, 0);
    mouse(WM_MOUSEMOVE, 37, -21);
    run(0.7f);
    key('W', false);
    key('E', false);
    mouse(WM_LBUTTONUP, 37, -21);
    const D3DXVECTOR3 travelled = *camera.GetEyePt() - D3DXVECTOR3(0, 0, 4);
    // Makes sure the camera really left its starting place, or the checks after Home would prove
    // nothing.
    ASSERT_GT(D3DXVec3Length(&travelled), 1.0f);

    // A tap between two frames is enough.
    key(VK_HOME, true);
    // Both messages arrive before the frame, so the press itself must be remembered; looking at
    // the held state in FrameMove would miss it.
    key(VK_HOME, false);
    camera.FrameMove(0.016f);
    expectHomeView(*camera.GetViewMatrix(), 1e-6f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 4), 0.0f, "eye");
    expectFacing(kPi, 0, "home");

    // The turn made before Home does not linger in the averaging.
    mouse(WM_LBUTTONDOWN, 0, 0);
    camera.FrameMove(0.016f);
    expectFacing(kPi, 0, "after pressing again");
}

TEST_F(CameraTest, LosingFocusReleasesKeysAndButtons) {
    for (UINT msg : {WM_KILLFOCUS, WM_ACTIVATEAPP, WM_CAPTURECHANGED}) {
        SetUp();
        key('W', true);
        mouse(WM_LBUTTONDOWN, 0, 0);
        camera.FrameMove(0.1f);
        // A WPARAM of 0 makes WM_ACTIVATEAPP mean that the application is being deactivated.
        camera.HandleMessages(nullptr, msg, 0, 0);
        const D3DXVECTOR3 eye = *camera.GetEyePt();
        // No up message was sent for W or the button, so only the message above can have released
        // them. A button still held would turn the camera by 0.25 radians in the next frame.
        mouse(WM_MOUSEMOVE, 50, 0);
        run(1.0f);
        expectVectorNear(*camera.GetEyePt(), eye, 0.0f, "moved after " + std::to_string(msg));
        expectFacing(kPi, 0, "turned after " + std::to_string(msg));
    }
}

TEST_F(CameraTest, UnusableFrameTimesMoveNothing) {
    key('W', true);
    // One NaN or infinite step added to the eye would stay there for good, since no later sum gets
    // rid of it.
    for (float dt : {0.0f, -1.0f, NAN, INFINITY}) camera.FrameMove(dt);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 4), 0.0f, "eye");
    camera.HandleMessages(nullptr, WM_MOUSEWHEEL, static_cast<WPARAM>(WHEEL_DELTA) << 16, 0);
    camera.HandleMessages(nullptr, WM_KEYDOWN, 0x1FFFF, 0);  // beyond every virtual-key code
    camera.FrameMove(0.1f);
    // W is still held after the unusable frames, so one ordinary tenth of a second moves 0.5, from
    // 4 to 3.5. The wheel and the key code out of range add nothing.
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 3.5f), 1e-6f, "eye");
}

// [SECTION] Game controller, through SDL's virtual joystick
class CameraControllerTest : public CameraTest {
protected:
    // The order matters: SDL must be initialized before a device can be attached, and the device
    // opened before its axes can be set. The subsystems argument decides whether SDL offers the
    // device as a game controller or merely as a joystick.
    void attach(Uint32 subsystems) {
        ASSERT_EQ(SDL_Init(subsystems), 0) << SDL_GetError();
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(index);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        instance = SDL_JoystickInstanceID(joystick);
    }
    void axis(SDL_GameControllerAxis which, float deflection) {
        // Scaling by 32767 keeps a deflection of 1 inside Sint16; -1 becomes -32767.
        SDL_JoystickSetVirtualAxis(joystick, which, static_cast<Sint16>(deflection * 32767.0f));
        // A virtual axis value becomes visible only when SDL updates its joysticks, and no event
        // loop runs here to do that.
        SDL_JoystickUpdate();
    }
    // Also runs after a test that has already called SDL_Quit, which SDL permits.
    void TearDown() override { SDL_Quit(); }

    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
};

TEST_F(CameraControllerTest, SticksMoveAndTurnPastTheDeadZone) {
    attach(SDL_INIT_GAMECONTROLLER);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -1.0f);  // pushed forward
    run(1.0f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, -1), 1e-4f, "forward");

    // Past the dead zone the speed starts from zero: 0.62 is half speed.
    axis(SDL_CONTROLLER_AXIS_LEFTY, 0.0f);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 0.62f);
    run(1.0f);
    // Speed grows from the edge of the dead zone: with a zone of 0.24, (0.62 - 0.24) / (1 - 0.24)
    // = 0.5, so one second covers 2.5 units, and right is -x.
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(-2.5f, 0, -1), 1e-3f, "half right");

    axis(SDL_CONTROLLER_AXIS_LEFTX, 0.2f);
    axis(SDL_CONTROLLER_AXIS_RIGHTX, -0.2f);
    run(1.0f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(-2.5f, 0, -1), 1e-3f, "inside the dead zone");
    expectFacing(kPi, 0, "inside the dead zone");

    // Two radians a second at full deflection.
    axis(SDL_CONTROLLER_AXIS_LEFTX, 0.0f);
    axis(SDL_CONTROLLER_AXIS_RIGHTX, 1.0f);
    run(0.5f);
    expectFacing(kPi + 1.0f, 0, "turned right");
    axis(SDL_CONTROLLER_AXIS_RIGHTX, 0.0f);
    axis(SDL_CONTROLLER_AXIS_RIGHTY, 1.0f);  // pulled back
    run(0.5f);
    // Half a second at 2 radians a second gives a pitch of 1, still short of the limit of pi/2,
    // and the yaw from the previous step stays.
    expectFacing(kPi + 1.0f, 1.0f, "looked down");
}

TEST_F(CameraControllerTest, WithoutTheSubsystemTheControllerIsIgnored) {
    attach(SDL_INIT_JOYSTICK);
    // The stick is fully forward, so a camera that read it would move 5 units.
    axis(SDL_CONTROLLER_AXIS_LEFTY, -1.0f);
    run(1.0f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 4), 0.0f, "eye");
}

TEST_F(CameraControllerTest, UnpluggingOrShuttingSdlDownStopsTheController) {
    attach(SDL_INIT_GAMECONTROLLER);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -1.0f);
    run(0.2f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 3), 1e-5f, "plugged in");
    SDL_JoystickClose(joystick);
    // Index 0 is the attached device; it is closed first, and the update afterwards lets SDL
    // process the removal.
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
    SDL_JoystickUpdate();
    run(0.2f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 3), 1e-5f, "unplugged");

    // A new controller is found, and the camera survives SDL going away under it.
    attach(SDL_INIT_GAMECONTROLLER);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -1.0f);
    run(0.2f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 2), 1e-5f, "plugged in again");
    // Frees the controller while the camera may still hold on to it, so the frames below must
    // notice that SDL is down before using it. The fixture's joystick pointer is dead from here on
    // too.
    SDL_Quit();
    run(0.2f);
    expectVectorNear(*camera.GetEyePt(), D3DXVECTOR3(0, 0, 2), 1e-5f, "after SDL_Quit");
}

}  // namespace
