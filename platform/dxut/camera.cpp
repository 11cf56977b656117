// The first-person camera: message recording, the per-frame update and the
// game controller, read through SDL's game-controller API.
#include "platform/dxut/camera.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/dxut/framework_state.h"

namespace lensora::dxut {
namespace {

constexpr FLOAT kMoveSpeed = 5.0f;  // units per second
constexpr FLOAT kRadiansPerPixel = 0.01f;
constexpr FLOAT kNewMotionWeight = 0.5f;  // share of this frame's mouse motion in the average
constexpr FLOAT kStickTurnSpeed = 2.0f;   // radians per second at full deflection
constexpr FLOAT kStickDeadZone = 0.24f;   // of full deflection, radial
constexpr FLOAT kMaxPitch = D3DX_PI / 2.0f;

constexpr int kLeftButton = 1, kMiddleButton = 2, kRightButton = 4;

const D3DXVECTOR3 kWorldUp(0, 1, 0);

// Camera-space directions: x right, y up, z ahead.
struct KeyBinding {
    UINT vk;
    D3DXVECTOR3 direction;
};
const KeyBinding kMoveKeys[] = {
    {'W', {0, 0, 1}},         {VK_UP, {0, 0, 1}},       {VK_NUMPAD8, {0, 0, 1}}, {'S', {0, 0, -1}},
    {VK_DOWN, {0, 0, -1}},    {VK_NUMPAD2, {0, 0, -1}}, {'A', {-1, 0, 0}},       {VK_LEFT, {-1, 0, 0}},
    {VK_NUMPAD4, {-1, 0, 0}}, {'D', {1, 0, 0}},         {VK_RIGHT, {1, 0, 0}},   {VK_NUMPAD6, {1, 0, 0}},
    {'E', {0, 1, 0}},         {VK_PRIOR, {0, 1, 0}},    {VK_NUMPAD9, {0, 1, 0}}, {'Q', {0, -1, 0}},
    {VK_NEXT, {0, -1, 0}},    {VK_NUMPAD3, {0, -1, 0}},
};

D3DXVECTOR3 clampedToUnitLength(const D3DXVECTOR3& v) {
    const FLOAT len = D3DXVec3Length(&v);
    return len > 1.0f ? v / len : v;
}

// Past the dead zone the deflection is rescaled to start from zero, so the
// camera does not jump when the stick leaves it.
D3DXVECTOR2 stick(SDL_GameController* pad, SDL_GameControllerAxis axisX, SDL_GameControllerAxis axisY) {
    const D3DXVECTOR2 raw(std::clamp(SDL_GameControllerGetAxis(pad, axisX) / 32767.0f, -1.0f, 1.0f),
                          std::clamp(SDL_GameControllerGetAxis(pad, axisY) / 32767.0f, -1.0f, 1.0f));
    const FLOAT len = std::sqrt(raw.x * raw.x + raw.y * raw.y);
    if (len <= kStickDeadZone) return D3DXVECTOR2(0, 0);
    const FLOAT scaled = (std::min(len, 1.0f) - kStickDeadZone) / (1.0f - kStickDeadZone);
    return raw * (scaled / len);
}

}  // namespace
}  // namespace lensora::dxut

using namespace lensora::dxut;

CFirstPersonCamera::CFirstPersonCamera() {
    D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1);
    SetViewParams(&eye, &at);
    SetProjParams(D3DX_PI / 4.0f, 1.0f, 1.0f, 1000.0f);
}

CFirstPersonCamera::~CFirstPersonCamera() { closeController(); }

void CFirstPersonCamera::SetViewParams(D3DXVECTOR3* pvEyePt, D3DXVECTOR3* pvLookatPt) {
    if (!pvEyePt || !pvLookatPt) return;
    m_vHomeEye = *pvEyePt;
    m_vHomeLookAt = *pvLookatPt;
    D3DXVECTOR3 ahead = m_vHomeLookAt - m_vHomeEye;
    D3DXVec3Normalize(&ahead, &ahead);
    m_fHomeYaw = std::atan2(ahead.x, ahead.z);
    m_fHomePitch = -std::atan2(ahead.y, std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z));
    goHome();
}

void CFirstPersonCamera::SetProjParams(FLOAT fFOV, FLOAT fAspect, FLOAT fNearPlane, FLOAT fFarPlane) {
    D3DXMatrixPerspectiveFovLH(&m_mProj, fFOV, fAspect, fNearPlane, fFarPlane);
}

void CFirstPersonCamera::SetRotateButtons(bool bLeft, bool bMiddle, bool bRight, bool bRotateWithoutButtonDown) {
    m_nRotateButtons = (bLeft ? kLeftButton : 0) | (bMiddle ? kMiddleButton : 0) | (bRight ? kRightButton : 0);
    m_bRotateWithoutButtonDown = bRotateWithoutButtonDown;
}

// The home view is the exact look-at matrix of the two points, not one
// rebuilt from yaw and pitch, so that it matches what SetViewParams promised.
void CFirstPersonCamera::goHome() {
    m_vEye = m_vHomeEye;
    m_vLookAt = m_vHomeLookAt;
    m_fYaw = m_fHomeYaw;
    m_fPitch = m_fHomePitch;
    m_vMouseMotion = D3DXVECTOR2(0, 0);
    m_vSmoothedMotion = D3DXVECTOR2(0, 0);
    D3DXMatrixLookAtLH(&m_mView, &m_vEye, &m_vLookAt, &kWorldUp);
    m_vWorldRight = D3DXVECTOR3(m_mView._11, m_mView._21, m_mView._31);
    m_vWorldUp = D3DXVECTOR3(m_mView._12, m_mView._22, m_mView._32);
    m_vWorldAhead = D3DXVECTOR3(m_mView._13, m_mView._23, m_mView._33);
}

bool CFirstPersonCamera::rotating() const {
    return m_bRotateWithoutButtonDown || (m_nButtonsDown & m_nRotateButtons) != 0;
}

void CFirstPersonCamera::FrameMove(FLOAT fElapsedTime) {
    forgetStaleInput();
    const FLOAT dt = std::isfinite(fElapsedTime) && fElapsedTime > 0.0f ? fElapsedTime : 0.0f;

    if (m_bHomePressed || m_abKeyDown[VK_HOME]) {
        m_bHomePressed = false;
        goHome();
        return;
    }

    const FLOAT startYaw = m_fYaw, startPitch = m_fPitch;

    // Motion recorded before a button was let go still turns, once.
    if (rotating() || m_vMouseMotion != D3DXVECTOR2(0, 0)) {
        m_vSmoothedMotion = m_vSmoothedMotion * (1.0f - kNewMotionWeight) + m_vMouseMotion * kNewMotionWeight;
    } else {
        m_vSmoothedMotion = D3DXVECTOR2(0, 0);
    }
    m_vMouseMotion = D3DXVECTOR2(0, 0);
    m_fYaw += m_vSmoothedMotion.x * kRadiansPerPixel;
    m_fPitch += m_vSmoothedMotion.y * kRadiansPerPixel;

    D3DXVECTOR3 move(0, 0, 0);
    for (const KeyBinding& key : kMoveKeys) {
        if (m_abKeyDown[key.vk]) move += key.direction;
    }
    D3DXVec3Normalize(&move, &move);  // a diagonal is no faster, opposite keys cancel

    D3DXVECTOR3 stickMove;
    D3DXVECTOR2 stickTurn;
    readController(&stickMove, &stickTurn);
    move = clampedToUnitLength(move + stickMove);
    m_fYaw += stickTurn.x * kStickTurnSpeed * dt;
    m_fPitch += stickTurn.y * kStickTurnSpeed * dt;

    m_fPitch = std::clamp(m_fPitch, -kMaxPitch, kMaxPitch);
    // Standing still keeps the view as it is, the exact home view included.
    if (m_fYaw == startYaw && m_fPitch == startPitch && (move == D3DXVECTOR3(0, 0, 0) || dt == 0.0f)) return;

    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, m_fYaw, m_fPitch, 0.0f);
    const D3DXVECTOR3 localRight(1, 0, 0), localUp(0, 1, 0), localAhead(0, 0, 1);
    D3DXVec3TransformNormal(&m_vWorldRight, &localRight, &rotation);
    D3DXVec3TransformNormal(&m_vWorldUp, &localUp, &rotation);
    D3DXVec3TransformNormal(&m_vWorldAhead, &localAhead, &rotation);

    D3DXVECTOR3 worldMove;
    D3DXVec3TransformNormal(&worldMove, &move, &rotation);
    m_vEye += worldMove * (kMoveSpeed * dt);
    m_vLookAt = m_vEye + m_vWorldAhead;
    // The camera's own up keeps the view defined when looking straight up or down.
    D3DXMatrixLookAtLH(&m_mView, &m_vEye, &m_vLookAt, &m_vWorldUp);
}

void CFirstPersonCamera::releaseInput() {
    std::fill(std::begin(m_abKeyDown), std::end(m_abKeyDown), false);
    m_nButtonsDown = 0;
}

void CFirstPersonCamera::forgetStaleInput() {
    const unsigned generation = HeldInputGeneration();
    if (generation == m_nInputGeneration) return;
    m_nInputGeneration = generation;
    releaseInput();
}

LRESULT CFirstPersonCamera::HandleMessages(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    forgetStaleInput();
    int button = 0;
    switch (uMsg) {
        case WM_KEYDOWN:
            if (wParam < kKeyCount) m_abKeyDown[wParam] = true;
            if (wParam == VK_HOME) m_bHomePressed = true;
            return 0;
        case WM_KEYUP:
            if (wParam < kKeyCount) m_abKeyDown[wParam] = false;
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            button = kLeftButton;
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            button = kMiddleButton;
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            button = kRightButton;
            break;
        case WM_LBUTTONUP:
            m_nButtonsDown &= ~kLeftButton;
            return 0;
        case WM_MBUTTONUP:
            m_nButtonsDown &= ~kMiddleButton;
            return 0;
        case WM_RBUTTONUP:
            m_nButtonsDown &= ~kRightButton;
            return 0;
        case WM_MOUSEMOVE: {
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            if (m_bHaveMousePos && rotating()) {
                m_vMouseMotion += D3DXVECTOR2(static_cast<FLOAT>(x - m_nMouseX), static_cast<FLOAT>(y - m_nMouseY));
            }
            m_nMouseX = x;
            m_nMouseY = y;
            m_bHaveMousePos = true;
            return 0;
        }
        case WM_CAPTURECHANGED:
        case WM_ACTIVATEAPP:
        case WM_KILLFOCUS:
            releaseInput();
            return 0;
        default:
            return 0;
    }
    // A press starts the drag where it happened, whatever moves came before.
    m_nButtonsDown |= button;
    m_nMouseX = GET_X_LPARAM(lParam);
    m_nMouseY = GET_Y_LPARAM(lParam);
    m_bHaveMousePos = true;
    return 0;
}

// [SECTION] Game controller
// Instance ids are never reused, so a stale id after the subsystem was shut
// down and started again finds nothing rather than a dangling pointer.
void CFirstPersonCamera::readController(D3DXVECTOR3* pMove, D3DXVECTOR2* pTurn) {
    *pMove = D3DXVECTOR3(0, 0, 0);
    *pTurn = D3DXVECTOR2(0, 0);
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) {
        m_nControllerId = -1;  // shutting the subsystem down closed it
        return;
    }
    SDL_GameController* pad = m_nControllerId >= 0 ? SDL_GameControllerFromInstanceID(m_nControllerId) : nullptr;
    if (pad && !SDL_GameControllerGetAttached(pad)) {
        SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    if (!pad) {
        m_nControllerId = -1;
        for (int i = 0, n = SDL_NumJoysticks(); i < n && !pad; ++i) {
            if (SDL_IsGameController(i)) pad = SDL_GameControllerOpen(i);
        }
        if (!pad) return;
        m_nControllerId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    }
    const D3DXVECTOR2 left = stick(pad, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY);
    const D3DXVECTOR2 right = stick(pad, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY);
    // SDL's stick y grows downward: pushing forward moves ahead, pulling the
    // right stick back looks down, as the mouse does.
    *pMove = D3DXVECTOR3(left.x, 0, -left.y);
    *pTurn = right;
}

void CFirstPersonCamera::closeController() {
    if (m_nControllerId < 0 || SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return;
    if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(m_nControllerId)) SDL_GameControllerClose(pad);
    m_nControllerId = -1;
}
