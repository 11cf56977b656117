// The framework's text helper: lines of text drawn one under the other with a
// font of the helper library, at an insertion position that moves down by the
// line height after each line.
#pragma once

#include "platform/d3dx9/font.h"
#include "platform/d3dx9/math.h"
#include "platform/win32/win32.h"

class CDXUTTextHelper {
public:
    // The font and sprite are the caller's: no reference is taken. Starts
    // white at (0, 0).
    CDXUTTextHelper(ID3DXFont* pFont, ID3DXSprite* pSprite, int nLineHeight);

    // Bracket the lines; with a sprite they batch its draws, without one they
    // do nothing.
    void Begin();
    void End();

    void SetInsertionPos(int x, int y) {
        m_pt.x = x;
        m_pt.y = y;
    }
    void SetForegroundColor(D3DXCOLOR clr) { m_clr = clr; }

    // Draws at the insertion position, unclipped, then moves it down by the
    // line height. A missing font or a failed draw goes to the failure trace.
    HRESULT DrawTextLine(const WCHAR* strMsg);
    // Formats with the C library's wide printf (a wide string argument is
    // "%ls") into a fixed buffer; text beyond kMaxLineLength is cut off.
    HRESULT DrawFormattedTextLine(const WCHAR* strMsg, ...);

    static constexpr int kMaxLineLength = 511;

private:
    ID3DXFont* m_pFont;
    ID3DXSprite* m_pSprite;
    int m_nLineHeight;
    D3DXCOLOR m_clr;
    POINT m_pt;
    WCHAR m_strBuffer[kMaxLineLength + 1];
};
