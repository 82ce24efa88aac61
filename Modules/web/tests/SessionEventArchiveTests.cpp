// Event blocks on disk: the folder name, the events file's line form read back
// through buffers of any size, header and group files, rewrites and deletion.
#include "Modules/web/cloud/SessionEventBlock.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/memory/tests/main/FreshProcess.h"

#include <xxhash.h>

#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <vector>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string MakeFolder()
{
    char folder[] = "/tmp/quarn-cloud-archive-XXXXXX";
    return mkdtemp(folder);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void Add(SessionEventBlock& block, const char* text, uint32_t flags)
{
    EventRecord* record = EventRecord::Create(text, flags);
    block.AddEvent(record);
    record->Release();
}

// A block folder written by hand under root.
std::string HandMadeFolder(const std::string& root, const char* name, const std::string& events)
{
    const std::string folder = root + "/" + name;
    mkdir(folder.c_str(), 0755);
    WriteFile(folder + "/e", events);
    return folder;
}
} // namespace

using SessionEventArchive = WebRequestTest;

TEST_F(SessionEventArchive, SavedBlocksReadBackWithTheirFlagsThroughAnyBuffer)
{
    const std::string root = MakeFolder();
    SessionEventBlock block;
    block.archiveRoot = root.c_str();
    block.blockId = 170000000000042ull;
    block.headerText = R"({"h":1})";
    block.groupKey = "3|custom";
    block.flags[SessionEventBlock::kHeaderDirty] = true;
    Add(block, R"({"a":0})", 0);
    Add(block, R"({"b":1})", 1);
    Add(block, R"({"c":3})", 3);
    ASSERT_TRUE(block.Save());
    char hash[9];
    snprintf(hash, sizeof(hash), "%08x", XXH32(R"({"h":1})", 7, 0x8F37154Bu));
    const std::string name = std::string("170000000000042.") + hash;
    EXPECT_STREQ(name.c_str(), block.folderName.c_str());
    const std::string folder = root + "/" + name;
    EXPECT_EQ("{\"a\":0}\n(1){\"b\":1}\n(3){\"c\":3}\n", ReadFile(folder + "/e"));
    EXPECT_EQ(R"({"h":1})", ReadFile(folder + "/s"));
    EXPECT_EQ("3|custom", ReadFile(folder + "/g"));
    EXPECT_FALSE(block.flags[SessionEventBlock::kEventsDirty]);
    EXPECT_FALSE(block.flags[SessionEventBlock::kHeaderDirty]);

    for (size_t bufferSize : {size_t(1), size_t(7), size_t(4096)})
    {
        SessionEventBlock loaded;
        loaded.archiveRoot = root.c_str();
        std::vector<char> buffer(bufferSize);
        ASSERT_TRUE(loaded.Load(name.c_str(), buffer.data(), buffer.size())) << bufferSize;
        ASSERT_EQ(3u, loaded.events.size());
        EXPECT_EQ(0u, loaded.events[0]->dispatchFlags);
        EXPECT_EQ(1u, loaded.events[1]->dispatchFlags);
        EXPECT_EQ(3u, loaded.events[2]->dispatchFlags);
        EXPECT_STREQ(R"({"c":3})", loaded.events[2]->text.c_str());
        EXPECT_EQ(2u, loaded.events.GetBitZeroCount());
        EXPECT_EQ(170000000000042ull, loaded.blockId);
        EXPECT_EQ(42u, loaded.idCounter);
        EXPECT_STREQ(R"({"h":1})", loaded.headerText.c_str());
        EXPECT_STREQ("3|custom", loaded.groupKey.c_str());
    }

    // A later save after the list shrank holds exactly the rest; the clean header
    // files are left alone.
    block.RemoveFirstEvents(2);
    WriteFile(folder + "/s", "kept");
    ASSERT_TRUE(block.Save());
    EXPECT_EQ("(3){\"c\":3}\n", ReadFile(folder + "/e"));
    EXPECT_EQ("kept", ReadFile(folder + "/s"));

    // Dispatched flag and deletion.
    EXPECT_FALSE(SessionEventBlock::IsDispatched(block.archiveRoot, name.c_str()));
    block.SetDispatched(name.c_str());
    EXPECT_TRUE(SessionEventBlock::IsDispatched(block.archiveRoot, name.c_str()));
    EXPECT_TRUE(block.DeleteFolder(name.c_str()));
    EXPECT_FALSE(Exists(folder));
    rmdir(root.c_str());
}

TEST_F(SessionEventArchive, HandWrittenLinesParseOrStayRawAndAFinalLineWithoutNewlineIsDropped)
{
    const std::string root = MakeFolder();
    HandMadeFolder(root, "170000000000001.00000000", "(x){\"raw\":1}\n(7{\"open\":1}\n\n(12){\"ok\":1}\n(5)\n{\"last\":1}");
    SessionEventBlock block;
    block.archiveRoot = root.c_str();
    char buffer[3];
    ASSERT_TRUE(block.Load("170000000000001.00000000", buffer, sizeof(buffer)));
    ASSERT_EQ(4u, block.events.size());
    EXPECT_STREQ("(x){\"raw\":1}", block.events[0]->text.c_str());
    EXPECT_EQ(0u, block.events[0]->dispatchFlags);
    EXPECT_STREQ("(7{\"open\":1}", block.events[1]->text.c_str());
    EXPECT_EQ(0u, block.events[1]->dispatchFlags);
    EXPECT_STREQ("{\"ok\":1}", block.events[2]->text.c_str());
    EXPECT_EQ(12u, block.events[2]->dispatchFlags);
    EXPECT_STREQ("", block.events[3]->text.c_str());
    EXPECT_EQ(5u, block.events[3]->dispatchFlags);
    EXPECT_TRUE(block.DeleteFolder("170000000000001.00000000"));

    // An empty "e" loads as nothing and reports false, unless a header was read.
    const std::string folder = HandMadeFolder(root, "170000000000002.00000000", "");
    SessionEventBlock empty;
    empty.archiveRoot = root.c_str();
    EXPECT_FALSE(empty.Load("170000000000002.00000000", buffer, sizeof(buffer)));
    WriteFile(folder + "/s", "{}");
    EXPECT_TRUE(empty.Load("170000000000002.00000000", buffer, sizeof(buffer)));
    EXPECT_TRUE(empty.events.empty());
    // No buffer: nothing is read.
    EXPECT_TRUE(empty.Load("170000000000002.00000000", nullptr, 0));
    EXPECT_TRUE(empty.DeleteFolder("170000000000002.00000000"));
    rmdir(root.c_str());
}

TEST_F(SessionEventArchive, AnEmptyBlockSavesItsHeaderAndAMissingFolderKeepsItDirty)
{
    const std::string root = MakeFolder();
    SessionEventBlock block;
    block.archiveRoot = root.c_str();
    block.headerText = "{}";
    block.flags[SessionEventBlock::kHeaderDirty] = true;
    EXPECT_TRUE(block.Save());
    const std::string folder = root + "/" + block.folderName.c_str();
    EXPECT_TRUE(Exists(folder + "/e"));
    EXPECT_EQ("", ReadFile(folder + "/e"));
    EXPECT_FALSE(Exists(folder + "/g"));
    EXPECT_TRUE(block.DeleteFolder(block.folderName.c_str()));

    // The archive root is gone: the folder cannot be made, nothing is written.
    rmdir(root.c_str());
    SessionEventBlock lost;
    lost.archiveRoot = (root + "/missing").c_str();
    Add(lost, "{}", 0);
    lost.flags[SessionEventBlock::kHeaderDirty] = true;
    EXPECT_FALSE(lost.Save());
    EXPECT_TRUE(lost.flags[SessionEventBlock::kEventsDirty]);
    EXPECT_TRUE(lost.flags[SessionEventBlock::kHeaderDirty]);
}

namespace
{
constexpr const char* kDeleteAsChildRoot = "QUARN_ARCHIVE_DELETE_AS_CHILD_ROOT";
}

// The unprivileged side of the test below, in a process of its own: it deletes the block
// folder under the root its environment names and exits with what the deletion managed.
// Exit status: bit 0 deleted, then folder locked, "e" deleted, "e" locked, "s" deleted,
// "s" locked; bit 7 says the deletion ran.
TEST_F(SessionEventArchive, DISABLED_DeleteTheBlockFolderAsTheUnprivilegedChild)
{
    const char* root = getenv(kDeleteAsChildRoot);
    if (root == nullptr)
        return;
    SessionEventBlock block;
    block.archiveRoot = root;
    const bool deleted = block.DeleteFolder("170000000000009.00000000");
    const uint8_t* results = block.deleteResults;
    int status = 0x80 | (deleted ? 1 : 0);
    for (int i = 0; i < SessionEventBlock::kDeleteResultCount; ++i)
        status |= (results[i] != 0 ? 1 : 0) << (i + 1);
    _exit(status);
}

TEST_F(SessionEventArchive, AFolderThatCannotBeDeletedReportsWhichFilesWentAndStaysWhole)
{
    // A block folder the player may not change (its own permission bits say so): the
    // deletion falls back to the files one by one, fails, and says what it managed.
    const std::string root = MakeFolder();
    chmod(root.c_str(), 0755); // the unprivileged child must see into the root
    const std::string folder = HandMadeFolder(root, "170000000000009.00000000", "one\n");
    WriteFile(folder + "/s", "{}");
    chmod(folder.c_str(), 0555);
    // Run as root (CI) the permission bits would not hold: the attempt runs in a child
    // that drops to an unprivileged user first, in a fresh run of this program.
    const int status = RunTestInFreshProcess("SessionEventArchive.DISABLED_DeleteTheBlockFolderAsTheUnprivilegedChild",
        {std::string(kDeleteAsChildRoot) + "=" + root}, [] {
            // As root (CI) the child becomes the unprivileged user "nobody" (65534), its
            // supplementary groups dropped too; as another user it already is unprivileged.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
                _exit(100);
            if (geteuid() == 0)
                _exit(102);
        });
    ASSERT_NE(-1, status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0x80, WEXITSTATUS(status)); // it ran: nothing deleted, nothing locked
    EXPECT_EQ("one\n", ReadFile(folder + "/e"));
    EXPECT_EQ("{}", ReadFile(folder + "/s"));

    // Once it may be changed, the same block folder goes at the first attempt.
    chmod(folder.c_str(), 0755);
    SessionEventBlock block;
    block.archiveRoot = root.c_str();
    EXPECT_TRUE(block.DeleteFolder("170000000000009.00000000"));
    EXPECT_FALSE(Exists(folder));
    rmdir(root.c_str());
}
