// The framework's settings file: the reference-rasterizer warning choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dxut/user_settings.h"

namespace fs = std::filesystem;
using namespace lensora::dxut;

namespace {

class UserSettings : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lensora-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
};

TEST_F(UserSettings, FileFollowsXdgThenHome) {
    setenv("XDG_CONFIG_HOME", (m_root / "xdg").c_str(), 1);
    setenv("HOME", (m_root / "home").c_str(), 1);
    EXPECT_EQ(UserSettingsFile(), m_root / "xdg" / "lensora" / "settings");
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(UserSettingsFile(), m_root / "home" / ".config" / "lensora" / "settings");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserSettingsFile(), m_root / "home" / ".config" / "lensora" / "settings");
}

TEST_F(UserSettings, MissingFileShowsTheWarning) { EXPECT_TRUE(ReadShowRefWarning(m_root / "none" / "settings")); }

TEST_F(UserSettings, ChoiceIsKeptAndOtherLinesSurvive) {
    const fs::path file = m_root / "lensora" / "settings";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "Other=yes\nShowRefWarning=1\n";
    ASSERT_TRUE(WriteShowRefWarning(file, false));
    EXPECT_FALSE(ReadShowRefWarning(file));
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    EXPECT_EQ(content.str(), "Other=yes\nShowRefWarning=0\n");
    ASSERT_TRUE(WriteShowRefWarning(file, true));
    EXPECT_TRUE(ReadShowRefWarning(file));
}

TEST_F(UserSettings, WritingCreatesTheFolder) {
    const fs::path file = m_root / "new" / "lensora" / "settings";
    ASSERT_TRUE(WriteShowRefWarning(file, false));
    EXPECT_FALSE(ReadShowRefWarning(file));
}

TEST_F(UserSettings, UnwritablePlaceFails) {
    // A file where the folder should be.
    std::ofstream(m_root / "blocker") << "x";
    EXPECT_FALSE(WriteShowRefWarning(m_root / "blocker" / "settings", false));
}

}  // namespace
