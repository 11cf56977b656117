// UTF-8 and wide strings: what each direction makes of valid text, of text
// that is no UTF-8, and that a file name's bytes come back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "platform/d3dx9/utf8.h"

namespace {

using lensora::d3dx9::encodeUtf8;
using lensora::d3dx9::fromUtf8;
using lensora::d3dx9::toUtf8;

TEST(Utf8, ValidTextBothWays) {
    const struct {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"Lensora", L"Lensora"},
        {"r\xC3\xA9pertoire", L"r\u00E9pertoire"},                // two bytes
        {"\xE2\x82\xAC 5", L"\u20AC 5"},                          // three
        {"\xF0\x9F\x94\x8D", std::wstring(1, wchar_t(0x1F50D))},  // four
        {"\xEF\xBF\xBD", L"\uFFFD"},                              // the replacement character itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8), c.wide);
        EXPECT_EQ(toUtf8(c.wide), c.utf8);
    }
}

// Bytes that are no UTF-8 each stand for themselves, so they come back.
TEST(Utf8, InvalidBytesSurviveTheRoundTrip) {
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"caf\xE9", std::wstring(L"caf") + wchar_t(0xDCE9)},                                         // Latin-1
        {"\xC0\xAF", {wchar_t(0xDCC0), wchar_t(0xDCAF)}},                                            // overlong '/'
        {"\xED\xA0\x80", {wchar_t(0xDCED), wchar_t(0xDCA0), wchar_t(0xDC80)}},                       // a surrogate
        {"\xF4\x90\x80\x80", {wchar_t(0xDCF4), wchar_t(0xDC90), wchar_t(0xDC80), wchar_t(0xDC80)}},  // > U+10FFFF
        {"a\xE2\x82", {L'a', wchar_t(0xDCE2), wchar_t(0xDC82)}},  // cut off at the end
        {"\xE2\x82x", {wchar_t(0xDCE2), wchar_t(0xDC82), L'x'}},  // cut off by a letter
        {"\x80\xFF", {wchar_t(0xDC80), wchar_t(0xDCFF)}},         // stray bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(fromUtf8(c.bytes), c.wide);
        EXPECT_EQ(toUtf8(fromUtf8(c.bytes)), c.bytes);
    }
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    EXPECT_EQ(toUtf8(fromUtf8(every)), every);
}

TEST(Utf8, WideTextThatIsNoCharacter) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {{wchar_t(0xD83D), wchar_t(0xDD0D)}, "\xF0\x9F\x94\x8D"},  // a UTF-16 pair is joined
        {{wchar_t(0xD83D)}, "\xEF\xBF\xBD"},                       // a lone high surrogate
        {{wchar_t(0xDC41)}, "\xEF\xBF\xBD"},                       // a low one that stands for no byte
        {{wchar_t(0x110000)}, "\xEF\xBF\xBD"},                     // beyond Unicode
    };
    for (const auto& c : cases) EXPECT_EQ(toUtf8(c.wide), c.utf8);
    EXPECT_EQ(toUtf8(static_cast<LPCWSTR>(nullptr)), "");
}

TEST(Utf8, OneCharacterIntoABuffer) {
    char bytes[4];
    EXPECT_EQ(encodeUtf8(U'A', bytes), 1u);
    EXPECT_EQ(std::string(bytes, 1), "A");
    EXPECT_EQ(encodeUtf8(0x10FFFF, bytes), 4u);
    EXPECT_EQ(std::string(bytes, 4), "\xF4\x8F\xBF\xBF");
    // A buffer writer shows an escaped byte as the replacement character.
    EXPECT_EQ(encodeUtf8(0xDCE9, bytes), 3u);
    EXPECT_EQ(std::string(bytes, 3), "\xEF\xBF\xBD");
}

}  // namespace
