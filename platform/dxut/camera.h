// The framework's first-person camera: keys, mouse and a game controller
// move and turn a view; the camera also keeps the projection.
#pragma once

#include "platform/d3dx9/math.h"
#include "platform/win32/win32.h"

// Input arrives as window messages and is applied at the next FrameMove:
// - Keys (held): W, Up, pad 8 forward; S, Down, pad 2 back; A, Left, pad 4
//   left; D, Right, pad 6 right; E, Page Up, pad 9 up; Q, Page Down, pad 3
//   down; Home goes back to the home position given to SetViewParams.
//   Directions follow the camera's yaw and pitch. Velocity is the held
//   direction at 5 units a second, with no acceleration: motion starts with
//   the key and stops with its release.
// - Mouse: while a rotate button is held (or always, when asked), each pixel
//   of motion turns 0.01 radian; the motion of a frame is averaged half and
//   half with the previous frame's averaged motion. Moving right turns right,
//   moving down looks down. Pitch stays within +-pi/2; yaw is free.
// - Held keys and buttons are let go on losing the focus or the capture,
//   and when a dialog that takes all input is shown or hidden.
// - Game controller (when the framework has started SDL's game-controller
//   subsystem): the first one found is opened when needed; the left stick
//   moves like the keys, the right stick turns, both past a dead zone.
class CFirstPersonCamera {
public:
    CFirstPersonCamera();
    ~CFirstPersonCamera();
    CFirstPersonCamera(const CFirstPersonCamera&) = delete;
    CFirstPersonCamera& operator=(const CFirstPersonCamera&) = delete;

    // Builds the view with D3DXMatrixLookAtLH and up (0, 1, 0), takes yaw and
    // pitch from the look direction and keeps both points as the home
    // position. Null points are ignored.
    void SetViewParams(D3DXVECTOR3* pvEyePt, D3DXVECTOR3* pvLookatPt);
    void SetProjParams(FLOAT fFOV, FLOAT fAspect, FLOAT fNearPlane, FLOAT fFarPlane);
    void SetRotateButtons(bool bLeft, bool bMiddle, bool bRight, bool bRotateWithoutButtonDown = false);

    // Applies the input collected since the previous frame and rebuilds the
    // view. A negative or non-finite time counts as zero.
    void FrameMove(FLOAT fElapsedTime);
    // Records keys and mouse buttons; the result is always 0.
    LRESULT HandleMessages(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    const D3DXMATRIX* GetViewMatrix() const { return &m_mView; }
    const D3DXMATRIX* GetProjMatrix() const { return &m_mProj; }
    const D3DXVECTOR3* GetEyePt() const { return &m_vEye; }
    const D3DXVECTOR3* GetLookAtPt() const { return &m_vLookAt; }
    // Unit vectors of the camera's frame, in world space.
    const D3DXVECTOR3* GetWorldRight() const { return &m_vWorldRight; }
    const D3DXVECTOR3* GetWorldUp() const { return &m_vWorldUp; }
    const D3DXVECTOR3* GetWorldAhead() const { return &m_vWorldAhead; }

private:
    static constexpr int kKeyCount = 256;

    void releaseInput();
    // Lets go of held keys and buttons when the framework started a new
    // generation of held input (a dialog took the input or gave it back).
    void forgetStaleInput();
    void goHome();
    void updateFrame();
    bool rotating() const;
    void readController(D3DXVECTOR3* pMove, D3DXVECTOR2* pTurn);
    void closeController();

    D3DXMATRIX m_mView;
    D3DXMATRIX m_mProj;
    D3DXVECTOR3 m_vEye, m_vLookAt;
    D3DXVECTOR3 m_vHomeEye, m_vHomeLookAt;
    FLOAT m_fHomeYaw = 0, m_fHomePitch = 0;
    FLOAT m_fYaw = 0, m_fPitch = 0;
    D3DXVECTOR3 m_vWorldRight, m_vWorldUp, m_vWorldAhead;

    bool m_abKeyDown[kKeyCount] = {};
    unsigned m_nInputGeneration = 0;
    bool m_bHomePressed = false;  // a Home tap between two frames still counts

    int m_nButtonsDown = 0;  // bits: 1 left, 2 middle, 4 right
    int m_nRotateButtons = 7;
    bool m_bRotateWithoutButtonDown = false;
    bool m_bHaveMousePos = false;
    int m_nMouseX = 0, m_nMouseY = 0;
    D3DXVECTOR2 m_vMouseMotion;     // pixels since the previous frame
    D3DXVECTOR2 m_vSmoothedMotion;  // the averaged motion of the previous frame

    int m_nControllerId = -1;  // SDL joystick instance id, -1 when none is open
};
