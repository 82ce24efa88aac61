/*
 * Mounts a player data archive over a folder and checks which source answers for a file: the
 * archive first, then the disk. Each test gets its own temporary folder and file system, and those
 * that need an archive write one with ArchiveFileWriter before mounting. Three cases are covered:
 * no archive, a whole one and a truncated one. In each of them loose files must stay readable.
 */
#include "Runtime/files/VirtualFileSystem.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemLayer.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/files/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class DataArchiveTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        // Each test gets a file system of its own: mounting replaces its default handler.
        if (!m_CreatedFileSystem)
        {
            DestroyVirtualFileSystem();
            CreateVirtualFileSystem();
            m_CreatedFileSystem = true;
        }
        m_DataFolder = Path("Game_Data");
        mkdir(m_DataFolder.c_str(), 0755);
        m_Archive = m_DataFolder + "/data.quarn3d";
    }

    // The ASSERT macros need a function returning void, and a failure leaves only this function;
    // the calling test goes on.
    void WriteDataArchive()
    {
        ArchiveFileWriter writer;
        ASSERT_TRUE(writer.Open(m_Archive.c_str(), true));
        ASSERT_TRUE(writer.BeginChunkedBlock(2, 1, 65536));
        const std::string level = MakeData(100000);
        ASSERT_TRUE(writer.AddNodeWithData("level0", 4, level.data(), level.size()));
        // The size 16 is the text without its terminator.
        ASSERT_TRUE(writer.AddNodeWithData("both.txt", 0, "from the archive", 16));
        ASSERT_TRUE(writer.Finish(nullptr));
    }

    // A marker text stands for a failed open, so a missing file can be told from an empty one.
    static std::string Read(const std::string& path)
    {
        FileAccessor file;
        if (!file.Open(path.c_str(), kFileRead, 0))
            return "<not found>";
        std::string out(file.Size(), '\0');
        uint64_t read = 0;
        file.Read(out.size(), out.data(), &read);
        out.resize(read);
        return out;
    }

    std::string m_DataFolder;
    std::string m_Archive;
};
} // namespace

TEST_F(DataArchiveTest, WithoutAnArchiveNothingChanges)
{
    LogCapture log;
    FileSystemLayer* before = FileSystem().GetDefaultHandler();
    // A missing archive is a normal case: the mount returns false, logs nothing and leaves the
    // default handler as it was.
    EXPECT_FALSE(FileSystem().MountDataArchive(m_DataFolder.c_str(), m_Archive.c_str()));
    EXPECT_EQ(0u, log.Count());
    EXPECT_EQ(before, FileSystem().GetDefaultHandler());
    WriteFile(m_DataFolder + "/loose.txt", "loose");
    EXPECT_EQ("loose", Read(m_DataFolder + "/loose.txt"));
}

TEST_F(DataArchiveTest, TheArchiveIsAskedBeforeTheDisk)
{
    WriteDataArchive();
    // This file exists in both places with different text, so its content shows which source
    // answered.
    WriteFile(m_DataFolder + "/both.txt", "from the disk");
    WriteFile(m_DataFolder + "/loose.txt", "loose");
    LogCapture log;
    ASSERT_TRUE(FileSystem().MountDataArchive(m_DataFolder.c_str(), m_Archive.c_str()));
    EXPECT_TRUE(log.Contains("Loading player data from " + m_Archive));
    EXPECT_STREQ("Chain", FileSystem().GetDefaultHandler()->GetName());
    EXPECT_EQ(MakeData(100000), Read(m_DataFolder + "/level0"));
    EXPECT_EQ("from the archive", Read(m_DataFolder + "/both.txt"));
    EXPECT_EQ("loose", Read(m_DataFolder + "/loose.txt"));
    // Existence and size must come from the archive too, since level0 is not on the disk. The size
    // is that of the unpacked data.
    FileEntry level(( m_DataFolder + "/level0").c_str());
    EXPECT_TRUE(level.Exists());
    EXPECT_EQ(100000u, level.Size());
    // Writing still goes to the disk.
    FileAccessor file;
    ASSERT_TRUE(file.Open((m_DataFolder + "/new.txt").c_str(), kFileWrite, 0));
    uint64_t written = 0;
    EXPECT_TRUE(file.Write(3, "new", &written));
    // Closing comes before the check, so that the written bytes have reached the file.
    file.Close();
    EXPECT_EQ("new", ReadFile(m_DataFolder + "/new.txt"));
}

TEST_F(DataArchiveTest, ADamagedArchiveIsReportedAndLooseFilesStillLoad)
{
    WriteDataArchive();
    const std::string bytes = ReadFile(m_Archive);
    // The file exists but ends after 60 bytes, so the mount begins, logs that it is loading and
    // then fails.
    WriteFile(m_Archive, bytes.substr(0, 60));
    WriteFile(m_DataFolder + "/loose.txt", "loose");
    LogCapture log;
    EXPECT_FALSE(FileSystem().MountDataArchive(m_DataFolder.c_str(), m_Archive.c_str()));
    EXPECT_TRUE(log.Contains("Loading player data from " + m_Archive));
    EXPECT_TRUE(log.Contains("Failed to install Player data archive: " + m_Archive + "!"));
    EXPECT_EQ("loose", Read(m_DataFolder + "/loose.txt"));
    // Nothing of the failed archive may stay mounted, so level0 is not found.
    EXPECT_EQ("<not found>", Read(m_DataFolder + "/level0"));
}
