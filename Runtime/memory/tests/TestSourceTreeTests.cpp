#include "Runtime/memory/tests/main/TestSourceTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace
{
// A test binary run by hand: no source root from CTest, and the working folder one
// the compiler did not run in. Both come back when the test ends.
class RunByHand
{
public:
    RunByHand()
    {
        if (const char* root = std::getenv("QUARN_SOURCE_ROOT"))
            m_Root = root;
        unsetenv("QUARN_SOURCE_ROOT");
    }
    ~RunByHand()
    {
        std::filesystem::current_path(m_Folder);
        if (m_Root)
            setenv("QUARN_SOURCE_ROOT", m_Root->c_str(), 1);
    }
    RunByHand(const RunByHand&) = delete;
    RunByHand& operator=(const RunByHand&) = delete;

private:
    std::filesystem::path m_Folder = std::filesystem::current_path();
    std::optional<std::string> m_Root;
};

TEST(TestSourceTree, ATestRunByHandFindsTheCheckedInFilesFromAnyFolder)
{
    std::error_code error;
    const std::filesystem::path binaryFolder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    ASSERT_FALSE(error) << error.message();
    const RunByHand byHand;
    // The binary's own folder (where CTest starts it) and one outside the tree.
    for (const std::filesystem::path& folder : {binaryFolder, std::filesystem::path("/")})
    {
        std::filesystem::current_path(folder);
        const std::string found =
            TestSourcePath("Runtime/memory/tests/main/TestSourceTree.h", __FILE__, "main/TestSourceTree.h");
        EXPECT_TRUE(std::filesystem::is_regular_file(found)) << found << " from " << folder;
    }
}
}
