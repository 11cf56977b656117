// The fuzz targets' inputs as ordinary tests: every seed of fuzz/corpus/ is
// read the way the fuzzer reads it (valid seeds must load, bad_* ones must be
// refused), and every input a fuzzer once crashed on, kept under
// regressions/<target>/, must now be read without a fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/readers.h"

namespace lensora::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path Source() {
    const char* dir = std::getenv("LENSORA_SOURCE_DIR");
    return dir ? dir : ".";
}

struct Reader {
    const char* inputs;  // the folder of seeds and of kept inputs
    HRESULT (*read)(const std::uint8_t*, std::size_t);
};

HRESULT ReadEffectCompiled(const std::uint8_t* data, std::size_t size) { return ReadEffect(data, size, true); }

const Reader kReaders[] = {
    {"mesh_x", ReadMesh},
    {"texture", DecodeImage},
    {"texture", ReadTexture},
    {"effect", ReadEffectCompiled},
};

TEST(ReaderCases, SeedsLoadAndBadSeedsAreRefused) {
    ASSERT_TRUE(SharedDevice());
    for (const Reader& reader : kReaders) {
        const std::vector<fs::path> seeds = FilesIn(Source() / "fuzz" / "corpus" / reader.inputs);
        EXPECT_GE(seeds.size(), 2u) << reader.inputs;
        for (const fs::path& seed : seeds) {
            const std::vector<std::uint8_t> bytes = Bytes(seed);
            const HRESULT hr = reader.read(bytes.data(), bytes.size());
            if (seed.filename().string().rfind("bad_", 0) == 0)
                EXPECT_TRUE(FAILED(hr)) << seed;
            else
                EXPECT_EQ(hr, S_OK) << seed;
        }
    }
}

TEST(ReaderCases, CommandLineSeedsParse) {
    const std::vector<fs::path> seeds = FilesIn(Source() / "fuzz" / "corpus" / "command_line");
    ASSERT_FALSE(seeds.empty());
    std::size_t refused = 0;
    for (const fs::path& seed : seeds) {
        const std::vector<std::uint8_t> bytes = Bytes(seed);
        refused += ReadCommandLine(bytes.data(), bytes.size());
    }
    // The seeds hold exactly two refused switches ("-width:abc", "-adapterx:1").
    EXPECT_EQ(refused, 2u);
}

// Each kept crash input runs in the target it crashed and is refused (the
// ones named ok_* load); the readers abort on a broken invariant, and the
// sanitizer build stops on a memory fault and reports leaks at exit.
TEST(ReaderCases, RegressionInputsAreReadWithoutFault) {
    ASSERT_TRUE(SharedDevice());
    std::size_t inputs = 0;
    for (const Reader& reader : kReaders) {
        for (const fs::path& input : FilesIn(Source() / "tests" / "robustness" / "regressions" / reader.inputs)) {
            const std::vector<std::uint8_t> bytes = Bytes(input);
            const HRESULT hr = reader.read(bytes.data(), bytes.size());
            if (input.filename().string().rfind("ok_", 0) == 0)
                EXPECT_EQ(hr, S_OK) << input;
            else
                EXPECT_TRUE(FAILED(hr)) << input;
            ++inputs;
        }
    }
    for (const fs::path& input : FilesIn(Source() / "tests" / "robustness" / "regressions" / "command_line")) {
        const std::vector<std::uint8_t> bytes = Bytes(input);
        ReadCommandLine(bytes.data(), bytes.size());
        ++inputs;
    }
    RecordProperty("inputs", static_cast<int>(inputs));
}

}  // namespace
}  // namespace lensora::fuzz
