// End-to-end runs of build/lensora, headless: exit codes, the trace and the
// framework's messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/dxut/exit_code.h"
#include "tests/e2e/run_program.h"
#include "tests/e2e/virtual_display.h"

namespace lensora::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kQuickRun = {"-quitafterframe:3", "-constantframetime", "-noerrormsgboxes"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class Sandbox {
public:
    explicit Sandbox(const std::vector<std::string>& omit) : m_dir(MakeSandbox(omit)) {}
    ~Sandbox() { fs::remove_all(m_dir); }
    const std::string& dir() const { return m_dir; }
    std::string program() const { return m_dir + "/lensora"; }
    void Write(const std::string& mediaName, const std::string& content) const {
        std::ofstream(m_dir + "/media/" + mediaName, std::ios::binary) << content;
    }

private:
    std::string m_dir;
};

RunResult RunIn(const Sandbox& sandbox, const std::vector<std::string>& args) {
    RunOptions options;
    options.args = args;
    options.program = sandbox.program();
    options.workingDirectory = sandbox.dir();
    return RunProgram(options);
}

// The last frame of a run as the program drew it: a back buffer of the asked
// size whose thumbnail is the 1024 x 1024 render target scaled down, and a
// render target that shows more than one colour.
void ExpectProgramFrame(const FrameDump& dump, UINT width, UINT height) {
    ASSERT_EQ(dump.backBuffer.width, width);
    ASSERT_EQ(dump.backBuffer.height, height);
    ASSERT_EQ(dump.renderTarget.width, 1024u);
    ASSERT_EQ(dump.renderTarget.height, 1024u);
    const test::Image& target = dump.renderTarget;
    // Thumbnail pixel i samples u = i / 128, halfway between texels 8i - 1 and 8i.
    double total = 0;
    int count = 0;
    for (UINT y = 1; y < 128; y += 3) {
        for (UINT x = 1; x < 128; x += 3, ++count) {
            int sum[3] = {};
            for (UINT ty = 8 * y - 1; ty <= 8 * y; ++ty) {
                for (UINT tx = 8 * x - 1; tx <= 8 * x; ++tx) {
                    const test::Rgba t = target.at(tx, ty);
                    sum[0] += t.r, sum[1] += t.g, sum[2] += t.b;
                }
            }
            const test::Rgba p = dump.backBuffer.at(x, height - 128 + y);
            total += (std::abs(p.r - sum[0] / 4) + std::abs(p.g - sum[1] / 4) + std::abs(p.b - sum[2] / 4)) / 3.0;
        }
    }
    EXPECT_LT(total / count, 4.0) << "the thumbnail is not the render target";
    const test::Rgba centre = target.at(512, 512), corner = target.at(10, 10);
    EXPECT_GT(std::abs(centre.r - corner.r) + std::abs(centre.g - corner.g) + std::abs(centre.b - corner.b), 20)
        << "the render target is flat";
}

// Test builds have GL report its errors, which the device layer logs.
void ExpectNoGlErrors(const RunResult& r) { EXPECT_EQ(r.err.find("[D3D9_GL_ERROR]"), std::string::npos) << r.err; }

TEST(ProgramRun, EndsNormallyOnTheHardwareDevice) {
    FrameDump dump;
    std::string missing;
    RunResult r = RunAndDump({kQuickRun}, 3, &dump, &missing);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    ExpectNoGlErrors(r);
    ASSERT_EQ(missing, "") << r.err;
    ExpectProgramFrame(dump, 512, 512);
}

TEST(ProgramRun, EndsWithElevenOnTheReferenceDevice) {
    FrameDump dump;
    std::string missing;
    // One frame: softpipe takes seconds for each.
    RunResult r =
        RunAndDump({{"-quitafterframe:1", "-constantframetime", "-noerrormsgboxes", "-forceref"}}, 1, &dump, &missing);
    EXPECT_EQ(r.exitCode, dxut::kExitNormalOnReference) << r.err;
    ExpectNoGlErrors(r);
    ASSERT_EQ(missing, "") << r.err;
    ExpectProgramFrame(dump, 512, 512);
}

// glibc's allocation tracer over a whole run, to the end of the trace file:
// the run ends as it would without it, on either device.
TEST(ProgramRun, AllocationTracingEndsNormally) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers keep the allocator to themselves";
#endif
    const char* const kDebugLibrary = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";
    if (!fs::exists(kDebugLibrary)) GTEST_SKIP() << "no " << kDebugLibrary;
    const std::string trace = (fs::temp_directory_path() / ("lensora-mtrace-" + std::to_string(getpid()))).string();
    const struct {
        std::vector<std::string> args;
        dxut::ExitCode code;
    } cases[] = {{kQuickRun, dxut::kExitNormal}, {With(kQuickRun, {"-forceref"}), dxut::kExitNormalOnReference}};
    for (const auto& c : cases) {
        RunOptions options;
        options.args = c.args;
        options.env = {std::string("LD_PRELOAD=") + kDebugLibrary, "MALLOC_TRACE=" + trace};
        const RunResult r = RunProgram(options);
        EXPECT_EQ(r.exitCode, c.code) << "signal " << r.signal << "\n" << r.err;
        std::ifstream in(trace);
        std::string line, last;
        size_t lines = 0;
        for (; std::getline(in, line); ++lines) last = line;
        EXPECT_GT(lines, 1000u) << "allocations were traced";
        EXPECT_EQ(last, "= End") << "the trace was ended";
        fs::remove(trace);
    }
}

TEST(ProgramRun, FrameDumpOfAFrameNeverReachedOrBadlyAskedWritesNothing) {
    FrameDump dump;
    std::string missing;
    RunResult late = RunAndDump({kQuickRun}, 4, &dump, &missing);
    EXPECT_EQ(late.exitCode, dxut::kExitNormal) << late.err;
    EXPECT_NE(missing.find("backbuffer.png"), std::string::npos) << missing;
    RunOptions bad;
    bad.args = kQuickRun;
    bad.env = {"LENSORA_DUMP=three:/tmp"};
    RunResult r = RunProgram(bad);
    EXPECT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    EXPECT_NE(r.err.find("LENSORA_DUMP: expected N:DIR (N from 1), got \"three:/tmp\""), std::string::npos) << r.err;
}

TEST(ProgramRun, MissingTextureIsReportedWithItsCallTextAndEndsWithFour) {
    Sandbox sandbox({"orlo.bmp"});
    RunResult r = RunIn(sandbox, kQuickRun);
    EXPECT_EQ(r.exitCode, dxut::kExitMediaNotFound) << r.err;
    EXPECT_NE(
        r.err.find("DXUTFindDXSDKMediaFileCch( str, MAX_PATH, L\"orlo.bmp\" ) hr=DXUTERR_MEDIANOTFOUND (0x80040903)"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Could not find required media. Ensure that the DirectX SDK is correctly installed."),
              std::string::npos)
        << r.err;
    // The font and both meshes made before the failure are still held when the
    // framework releases the device.
    EXPECT_NE(r.err.find("The D3D device has a non-zero reference count, meaning some objects were not released."),
              std::string::npos)
        << r.err;
}

TEST(ProgramRun, MissingMeshIsReportedTwiceAndEndsWithFour) {
    Sandbox sandbox({"orlo.x"});
    RunResult r = RunIn(sandbox, kQuickRun);
    EXPECT_EQ(r.exitCode, dxut::kExitMediaNotFound) << r.err;
    const size_t search =
        r.err.find("DXUTFindDXSDKMediaFileCch( str, MAX_PATH, strFileName ) hr=DXUTERR_MEDIANOTFOUND");
    const size_t load = r.err.find("LoadMesh( pd3dDevice, TEXT(\"orlo.x\"), &g_pObjMesh ) hr=DXUTERR_MEDIANOTFOUND");
    EXPECT_NE(search, std::string::npos) << r.err;
    EXPECT_NE(load, std::string::npos) << r.err;
    EXPECT_LT(search, load) << "the search is reported first, then LoadMesh";
}

TEST(ProgramRun, EffectThatDoesNotCompileEndsWithEight) {
    Sandbox sandbox({});
    sandbox.Write("main.fx", "technique TechScene { pass P0 { PixelShader = Missing; } }\n");
    RunResult r = RunIn(sandbox, kQuickRun);
    EXPECT_EQ(r.exitCode, dxut::kExitCreatingDeviceObjects) << r.err;
    EXPECT_NE(
        r.err.find("D3DXCreateEffectFromFile( pd3dDevice, str, NULL, NULL, dwShaderFlags, NULL, &g_pEffect, NULL )"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Failed creating Direct3D device objects."), std::string::npos) << r.err;
}

// Mesa's shader cache knows a compiled shader by its text alone: after a run
// that compiled the scene's vertex block, the same block named as a pixel
// shader must still be compiled as one (a plain compile error), not taken
// from the cache into the driver's linker, which then reads freed memory.
TEST(ProgramRun, VertexBlockAsAPixelShaderAfterANormalRunIsACompileError) {
    Sandbox sandbox({});
    const std::string cache = sandbox.dir() + "/shader-cache";
    fs::create_directories(cache + "/mesa_shader_cache");  // Mesa makes only the leaves
    RunOptions options;
    options.args = kQuickRun;
    options.program = sandbox.program();
    options.workingDirectory = sandbox.dir();
    options.env = {"MESA_SHADER_CACHE_DISABLE=false", "MESA_SHADER_CACHE_DIR=" + cache};
    const RunResult normal = RunProgram(options);
    ASSERT_EQ(normal.exitCode, dxut::kExitNormal) << normal.err;

    std::ifstream in(SourceDir() + "/media/main.fx");
    std::string fx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string scenePass = "VertexShader = SceneVS;\n        PixelShader = ScenePS;";
    const size_t at = fx.find(scenePass);
    ASSERT_NE(at, std::string::npos);
    fx.replace(at, scenePass.size(), "VertexShader = NULL;\n        PixelShader = SceneVS;");
    const size_t position = fx.find("gl_Position");
    const int line = 1 + static_cast<int>(std::count(fx.begin(), fx.begin() + position, '\n'));
    sandbox.Write("main.fx", fx);
    const RunResult r = RunProgram(options);
    EXPECT_EQ(r.exitCode, dxut::kExitCreatingDeviceObjects) << r.err;
    EXPECT_NE(r.err.find("main.fx(" + std::to_string(line) + "): error:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("link:"), std::string::npos) << r.err;
}

// A run of build/lensora under an address-space limit (ulimit -v).
RunResult RunUnderAddressSpaceLimit(int megabytes, const std::vector<std::string>& args,
                                    const std::vector<std::string>& env = {}) {
    RunOptions options;
    options.env = env;
    options.program = "/bin/sh";
    options.args = {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"",
                    BinaryDir() + "/lensora"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    return RunProgram(options);
}

// Normal, or code 6 with a line that says what ran short.
void ExpectEndsWithItsCode(const RunResult& r, dxut::ExitCode normal) {
    EXPECT_TRUE(r.exitCode == normal || r.exitCode == dxut::kExitCreatingDevice)
        << "exit " << r.exitCode << ", signal " << r.signal << "\n"
        << r.err;
    if (r.exitCode == dxut::kExitCreatingDevice) {
        EXPECT_TRUE(r.err.find("[D3D9_ADDRESS_SPACE_SHORT]") != std::string::npos ||
                    r.err.find("[D3D9_OUT_OF_MEMORY]") != std::string::npos ||
                    r.err.find("[D3D9_OUT_OF_VIDEO_MEMORY]") != std::string::npos)
            << r.err;
    }
}

// Under an address-space limit (ulimit -v) a run either ends normally or with
// code 6 and a line that says what ran short: never by a signal or an
// uncaught exception, whether the limit stops the GL driver or one of our
// own allocations (an 8192 x 8192 back buffer takes a quarter of a gigabyte).
TEST(ProgramRun, UnderAnAddressSpaceLimitEveryRunEndsWithItsCode) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#endif
    const struct {
        std::vector<std::string> args;
        dxut::ExitCode normal;
    } runs[] = {
        {kQuickRun, dxut::kExitNormal},
        {With(kQuickRun, {"-width:8192", "-height:8192"}), dxut::kExitNormal},
        {With(kQuickRun, {"-forceref"}), dxut::kExitNormalOnReference},
    };
    for (const int megabytes : {400, 800, 1100, 1500, 2000, 3000}) {
        for (const auto& run : runs) {
            const RunResult r = RunUnderAddressSpaceLimit(megabytes, run.args);
            SCOPED_TRACE(std::to_string(megabytes) + " MB, " + run.args.back());
            ExpectEndsWithItsCode(r, run.normal);
        }
    }
}

// The same in a window on an X display, where SDL makes a GL context of its
// own with the window, before the device's: a limit that leaves too little
// for it ends with our line rather than Xlib's, and one the run takes
// headless it takes in a window too.
TEST(ProgramRun, UnderAnAddressSpaceLimitAWindowedRunEndsWithItsCode) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#endif
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb, xdotool and xwininfo are not installed";
    VirtualDisplay display;
    ASSERT_TRUE(display.ok());
    const std::vector<std::string> env = {"DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11"};
    for (const int megabytes : {400, 800, 1100, 1500, 2000, 3000}) {
        const RunResult r = RunUnderAddressSpaceLimit(megabytes, kQuickRun, env);
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        ExpectEndsWithItsCode(r, dxut::kExitNormal);
        EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
        if (megabytes >= 2000) {
            EXPECT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
        }
    }
}

// The limit that just holds the device's surfaces, whatever the core count
// makes of the driver's share: the lowest limit a run gets past device
// creation with, found by halving, draws its frames (the shaders compile
// after the surfaces took their gigabyte, so little headroom is left there).
TEST(ProgramRun, ALimitThatJustHoldsTheSurfacesEndsWithItsCode) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#endif
    const std::vector<std::string> args = {"-quitafterframe:1", "-constantframetime", "-noerrormsgboxes", "-width:8192",
                                           "-height:8192"};
    // Code 6 at low, something else at high; 8 MiB is well inside the
    // 60 MiB the first frame takes after the surfaces.
    int low = 256, high = 8192;
    while (high - low > 8) {
        const int middle = (low + high) / 2;
        const RunResult r = RunUnderAddressSpaceLimit(middle, args);
        SCOPED_TRACE(std::to_string(middle) + " MB");
        ExpectEndsWithItsCode(r, dxut::kExitNormal);
        (r.exitCode == dxut::kExitCreatingDevice ? low : high) = middle;
    }
    const RunResult r = RunUnderAddressSpaceLimit(high, args);
    EXPECT_EQ(r.exitCode, dxut::kExitNormal) << high << " MB: exit " << r.exitCode << ", signal " << r.signal << "\n"
                                             << r.err;
}

// The program and its media in a folder named in Latin-1: every file is
// found and read through that name.
TEST(ProgramRun, RunsFromAFolderWhoseNameIsNoUtf8) {
    Sandbox sandbox({});
    const fs::path folder = fs::path(sandbox.dir()) / "r\xE9pertoire";
    fs::create_directory(folder);
    fs::rename(sandbox.program(), folder / "lensora");
    fs::rename(fs::path(sandbox.dir()) / "media", folder / "media");
    RunOptions options;
    options.args = kQuickRun;
    options.program = (folder / "lensora").string();
    options.workingDirectory = folder.string();
    const RunResult r = RunProgram(options);
    EXPECT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
}

TEST(ProgramRun, CorruptMediaFailCleanly) {
    struct {
        const char* file;
        std::string content;
    } cases[] = {{"orlo.x", "xof 0303txt 0032\nMesh { 99999999; 1.0; 2.0;; }\n"},
                 {"orlo.x", "xof 0302tzip0032garbage"},
                 {"room.bmp", "BM\x10\x00\x00\x00garbage"},
                 // A JPEG whose Huffman counts add up to more than 256 codes.
                 {"orlo.bmp", std::string("\xFF\xD8\xFF\xC4\x00\x13\x00", 7) + std::string(16, '\xFF')},
                 {"main.fx", "float4x4 mWorld\n technique {"}};
    for (const auto& c : cases) {
        Sandbox sandbox({});
        sandbox.Write(c.file, c.content);
        RunResult r = RunIn(sandbox, kQuickRun);
        EXPECT_EQ(r.exitCode, dxut::kExitCreatingDeviceObjects) << c.file << ": " << r.err;
        EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
    }
}

TEST(ProgramRun, TraceLineHasFileLineCallTextAndCode) {
    Sandbox sandbox({"room.bmp"});
    RunResult r = RunIn(sandbox, kQuickRun);
    const std::regex line(
        R"(main\.cpp\((\d+)\): DXUTFindDXSDKMediaFileCch\( str, MAX_PATH, L"room\.bmp" \) hr=DXUTERR_MEDIANOTFOUND \(0x80040903\))");
    EXPECT_TRUE(std::regex_search(r.err, line)) << r.err;
}

TEST(ProgramRun, HelpAndVersionPrintToStdout) {
    RunResult help = RunProgram({{"--help"}});
    EXPECT_EQ(help.exitCode, dxut::kExitNormal);
    EXPECT_NE(help.out.find("quitafterframe"), std::string::npos) << help.out;
    RunResult version = RunProgram({{"--version"}});
    EXPECT_EQ(version.exitCode, dxut::kExitNormal);
    EXPECT_NE(version.out.find(LENSORA_VERSION), std::string::npos) << version.out;
}

TEST(ProgramRun, SizeSwitchesGiveThatBackBuffer) {
    FrameDump dump;
    std::string missing;
    RunResult r = RunAndDump({With(kQuickRun, {"-width:800", "-HEIGHT:600"})}, 3, &dump, &missing);
    EXPECT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    EXPECT_EQ(r.err.find("Unrecognized flag"), std::string::npos) << r.err;
    ExpectNoGlErrors(r);
    ASSERT_EQ(missing, "") << r.err;
    ExpectProgramFrame(dump, 800, 600);
}

TEST(ProgramRun, UnknownAndPrefixedSwitchesAreReported) {
    RunResult r = RunProgram({With(kQuickRun, {"-adapterx:1", "-width:abc", "/bogus"})});
    EXPECT_EQ(r.exitCode, dxut::kExitNormal) << r.err;
    EXPECT_NE(r.err.find("Unrecognized flag: -adapterx:1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Unrecognized flag: -width:abc"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Unrecognized flag: /bogus"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lensora::e2e

namespace lensora::e2e {
namespace {

TEST(ProgramRun, NoAcceptableDeviceEndsWithThree) {
    // Every post-pixel-shader blending query refused: IsDeviceAcceptable takes nothing.
    RunOptions options;
    options.args = kQuickRun;
    options.env = {"LENSORA_FAULT=IDirect3D9::CheckDeviceFormat:1+:0x8876086A"};
    RunResult r = RunProgram(options);
    EXPECT_EQ(r.exitCode, dxut::kExitNoCompatibleDevices) << r.err;
    EXPECT_NE(r.err.find("Could not find any compatible Direct3D devices."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lensora::e2e
