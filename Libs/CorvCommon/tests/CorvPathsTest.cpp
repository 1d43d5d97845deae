/*
 * Checks that the data folder and the gui.ini path follow the ProgramData environment variable,
 * first through a table of cases and then through the mapping into platform::winRoot(). Each test
 * sets or clears ProgramData itself and leaves it unset at the end.
 */
#include "Common/CorvPaths.h"

#include <platform/paths.h>

#include <gtest/gtest.h>

namespace {

// One case: the ProgramData value to set, and the exact folder and gui.ini paths expected from it.
struct PathCase {
    const char* programData; // nullptr: unset
    const char* dataFolder;
    const char* guiIni;
};

class DataFolder : public ::testing::TestWithParam<PathCase> {};

TEST_P(DataFolder, FollowsProgramData)
{
    const PathCase& c = GetParam();
    if (c.programData)
        qputenv("ProgramData", c.programData);
    else
        qunsetenv("ProgramData");
    EXPECT_EQ(programDataPath(), QString::fromUtf8(c.dataFolder));
    EXPECT_EQ(guiIniPath(), QString::fromUtf8(c.guiIni));
    // Cleared so that a later test does not inherit the value.
    qunsetenv("ProgramData");
}

// An unset ProgramData and an empty one both give the same folder, which starts at a bare
// backslash.
INSTANTIATE_TEST_SUITE_P(Cases, DataFolder, ::testing::Values(
    PathCase{"C:\\ProgramData", "C:\\ProgramData\\Tavrin Nautic\\tqel\\", "C:\\ProgramData\\Tavrin Nautic\\tqel\\\\gui.ini"},
    PathCase{"D:\\Shared", "D:\\Shared\\Tavrin Nautic\\tqel\\", "D:\\Shared\\Tavrin Nautic\\tqel\\\\gui.ini"},
    PathCase{nullptr, "\\Tavrin Nautic\\tqel\\", "\\Tavrin Nautic\\tqel\\\\gui.ini"},
    PathCase{"", "\\Tavrin Nautic\\tqel\\", "\\Tavrin Nautic\\tqel\\\\gui.ini"}));

TEST(DataFolder, MapsIntoTheWindowsRoot)
{
    qputenv("ProgramData", "C:\\ProgramData");
    EXPECT_EQ(platform::toNativePath(guiIniPath()),
              platform::winRoot() + QStringLiteral("/c/ProgramData/Tavrin Nautic/tqel/gui.ini"));
    // Without ProgramData the folder still lands on drive c, not in the file system's root.
    qunsetenv("ProgramData");
    EXPECT_EQ(platform::toNativePath(guiIniPath()),
              platform::winRoot() + QStringLiteral("/c/Tavrin Nautic/tqel/gui.ini"));
}

} // namespace
