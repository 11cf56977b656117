// The framework's text helper.
#include "platform/dxut/text_helper.h"

#include <cstdarg>
#include <cwchar>

#include "platform/dxut/dxut.h"

CDXUTTextHelper::CDXUTTextHelper(ID3DXFont* pFont, ID3DXSprite* pSprite, int nLineHeight)
    : m_pFont(pFont), m_pSprite(pSprite), m_nLineHeight(nLineHeight), m_clr(1.0f, 1.0f, 1.0f, 1.0f), m_pt{0, 0} {
    m_strBuffer[0] = L'\0';
}

void CDXUTTextHelper::Begin() {
    if (m_pSprite) m_pSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
}

void CDXUTTextHelper::End() {
    if (m_pSprite) m_pSprite->End();
}

HRESULT CDXUTTextHelper::DrawTextLine(const WCHAR* strMsg) {
    if (!m_pFont) return DXUTTrace(__FILE__, __LINE__, E_INVALIDARG, L"DrawTextLine", true);
    if (!strMsg) return DXUTTrace(__FILE__, __LINE__, E_INVALIDARG, L"DrawTextLine", true);
    RECT rc = {m_pt.x, m_pt.y, 0, 0};
    // The font reports a failed draw as a height of 0; an empty line draws
    // nothing and is no failure.
    const INT height = m_pFont->DrawTextW(m_pSprite, strMsg, -1, &rc, DT_NOCLIP, static_cast<DWORD>(m_clr));
    if (height == 0 && strMsg[0] != L'\0') return DXUTTrace(__FILE__, __LINE__, E_FAIL, L"DrawText", true);
    m_pt.y += m_nLineHeight;
    return S_OK;
}

HRESULT CDXUTTextHelper::DrawFormattedTextLine(const WCHAR* strMsg, ...) {
    if (!strMsg) return DXUTTrace(__FILE__, __LINE__, E_INVALIDARG, L"DrawTextLine", true);
    va_list args;
    va_start(args, strMsg);
    // vswprintf reports a cut-off text as a failure; what fitted is still shown.
    if (vswprintf(m_strBuffer, kMaxLineLength + 1, strMsg, args) < 0) m_strBuffer[kMaxLineLength] = L'\0';
    va_end(args);
    return DrawTextLine(m_strBuffer);
}
