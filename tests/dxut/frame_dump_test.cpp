// LENSORA_DUMP's value: which frame and where, or nothing at all.
#include <gtest/gtest.h>

#include "platform/dxut/frame_dump.h"

using namespace lensora::dxut;

namespace {

// Runs ParseFrameDumpRequest over a table of accepted and refused values and compares its result,
// the frame and the directory with each row.
TEST(FrameDumpRequest, FrameNumberAndDirectory) {
    struct Case {
        const char* value;
        bool ok;
        UINT frame;
        const char* directory;
    } cases[] = {
        {"3:/tmp/out", true, 3, "/tmp/out"},
        {"1:relative", true, 1, "relative"},
        {"12:a:b", true, 12, "a:b"},  // the first colon ends the number
        {"4294967295:d", true, 4294967295u, "d"},
        {"4294967296:d", false, 0, ""},
        {"0:d", false, 0, ""},
        {"3:", false, 0, ""},
        {":d", false, 0, ""},
        {"3", false, 0, ""},
        {"-3:d", false, 0, ""},
        {"3x:d", false, 0, ""},
        {" 3:d", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        // A new request per row: refused rows expect frame 0 and an empty directory, so "3:" must
        // not leave the 3 behind. 4294967295 is the largest 32-bit frame number; one more is
        // refused.
        FrameDumpRequest request;
        EXPECT_EQ(ParseFrameDumpRequest(c.value, &request), c.ok) << c.value;
        EXPECT_EQ(request.frame, c.frame) << c.value;
        EXPECT_EQ(request.directory, c.directory) << c.value;
    }
}

}  // namespace
