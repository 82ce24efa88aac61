#include "Runtime/files/StreamedResourcePath.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/ArchiveFileSystem.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/files/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The game's folder is the test's temporary folder (the current directory, as without
// a data folder).
class StreamedResourcePathTest : public FileSystemTest
{
};

TEST_F(StreamedResourcePathTest, OnlyPathsInsideTheGameOrAMountedArchiveAreRead)
{
    WriteFile(Path("inside.resS"), "bytes");
    const struct
    {
        std::string path;
        bool allowed;
    } kOnDisk[] = {
        {Path("inside.resS"), true},
        {Path("sub/folder/sound.resou"), true},
        {Path("sub/..name.resou"), true}, // a name beginning with dots is no ".." part
        {m_Root, false},                  // the folder itself
        {m_Root + "-other/sound.resou", false},
        {Path("../outside/sound.resou"), false},
        {Path("sub/../inside.resS"), false},
        {Path(".."), false},
        {"../outside/sound.resou", false},
        {"sound.resou", false}, // relative: readers make names absolute first
        {"/etc/passwd", false},
        {"/proc/self/cwd/o.resou", false},
        {"/proc/self/root" + Path("inside.resS"), false},
        {"", false},
        {"archive:/bundle/CAB-1.resS", false}, // no archive mounted yet
    };
    for (const auto& c : kOnDisk)
        EXPECT_EQ(c.allowed, IsAllowedStreamPath(EngineString(c.path.c_str()))) << c.path;

    // An asset bundle's archive mounted at "archive:/".
    ArchiveFileWriter writer;
    ASSERT_TRUE(writer.Open(Path("bundle.archive").c_str(), false));
    ASSERT_TRUE(writer.BeginChunkedBlock(0, 1, 4096));
    ASSERT_TRUE(writer.AddFile(Path("inside.resS").c_str(), "CAB-1.resS", 0));
    ASSERT_TRUE(writer.Finish(nullptr));
    ArchiveFileSystem archive(kMemFile, "archive:/");
    ASSERT_TRUE(archive.MountArchive(Path("bundle.archive").c_str(), "bundle/"));
    ASSERT_TRUE(FileSystem().Mount(&archive));
    EXPECT_TRUE(IsAllowedStreamPath(EngineString("archive:/bundle/CAB-1.resS")));
    EXPECT_FALSE(IsAllowedStreamPath(EngineString("archive:/bundle/../CAB-1.resS")));
    EXPECT_FALSE(IsAllowedStreamPath(EngineString("/etc/passwd")));
    ASSERT_TRUE(FileSystem().Unmount(&archive));

    // Without a current directory nothing on disk is the game's.
    const EngineString previous = VirtualFileSystem::SetCurrentDirectory("");
    EXPECT_FALSE(IsAllowedStreamPath(EngineString(Path("inside.resS").c_str())));
    VirtualFileSystem::SetCurrentDirectory(previous.c_str());
}
} // namespace
