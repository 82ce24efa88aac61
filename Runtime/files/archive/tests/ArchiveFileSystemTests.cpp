/*
 * Builds small archives, on disk or in memory, and checks how an ArchiveFileSystem layer maps
 * paths to the nodes inside them. MakeArchive fills a file node with text derived from its own
 * name, so a read shows which node answered and, through the fill character, which archive.
 * Archives reach a layer either as a reader that the test opens, adds and later releases itself,
 * or through the layer's mount calls with a path or a memory range. ReadAll and List then question
 * that layer directly, so it need not be mounted in the global file system.
 */
#include "Runtime/files/archive/ArchiveFileSystem.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/tests/ArchiveTestSupport.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace archive_test;

namespace
{
class ArchiveFileSystemTest : public FileSystemTest
{
protected:
    // An archive with one LZ4 block; each node holds its own path repeated.
    std::string MakeArchive(const std::vector<std::pair<std::string, uint32_t>>& nodes, char fill = 0)
    {
        ArchiveBytes archive;
        std::string data;
        for (const auto& node : nodes)
        {
            // Nodes lie back to back, so an offset is simply the data length so far. For level0
            // and x, level0 takes 7 + 50 = 57 bytes from 0, and x follows at 57 with 52 bytes.
            const uint64_t offset = data.size();
            // Directory nodes get no contents, so they leave the next node's offset unchanged. A
            // fill of 0 selects 'x'.
            std::string contents = (node.second & kNodeDirectory) ? std::string() : node.first + ":" + std::string(50, fill ? fill : 'x');
            data += contents;
            archive.nodes.push_back({offset, contents.size(), node.second, node.first});
        }
        // With no nodes, or directories only, there would be nothing to compress. The one byte put
        // in here belongs to no node.
        if (data.empty())
            data = "-";
        archive.blocks = {Lz4Block(data)};
        return archive.Build();
    }

    std::string WriteArchive(const std::string& name, const std::string& bytes)
    {
        const std::string path = Path(name);
        WriteFile(path, bytes);
        return path;
    }

    // Returns an empty string when the open fails, which looks the same as an empty file; pass
    // opened where the difference matters.
    static std::string ReadAll(ArchiveFileSystem& layer, const char* path, bool* opened = nullptr)
    {
        FileEntry entry(path, &layer);
        FileAccessor file;
        const bool ok = file.Open(entry, kFileRead, 0);
        if (opened != nullptr)
            *opened = ok;
        if (!ok)
            return "";
        std::string out(file.Size(), '\0');
        uint64_t read = 0;
        file.Read(out.size(), out.data(), &read);
        // Cut to the count actually read, so that a short read shows up as a mismatch instead of
        // as trailing zero bytes.
        out.resize(read);
        return out;
    }

    // Directories are marked with a trailing slash. The paths stay in the order Enumerate delivers
    // them, so comparing with a fixed list also checks that order.
    static std::vector<std::string> List(ArchiveFileSystem& layer, const char* path, bool recursive, uint32_t flags, bool* result = nullptr)
    {
        FileInfoList list;
        const bool ok = layer.Enumerate(path, list, recursive, nullptr, flags);
        if (result != nullptr)
            *result = ok;
        std::vector<std::string> paths;
        for (size_t i = 0; i < list.size(); ++i)
            paths.push_back(std::string(list[i].m_Path) + (list[i].m_IsDirectory ? "/" : ""));
        return paths;
    }

    // The caller holds a reference to the returned reader and must Release it, even after a layer
    // has removed it. The header check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value; a bad header is reported but the test runs on.
    ArchiveFileReader* OpenReader(const std::string& path, const char* mountPoint)
    {
        ArchiveFileReader* reader = QUARN_NEW(ArchiveFileReader, kMemFile)(kMemFile);
        EXPECT_EQ(0, reader->ReadHeader(path.c_str(), 0));
        reader->ReleaseFile();
        // Set before the reader is added to a layer: the mount point goes in front of the node
        // names, so "CAB-1/" and node "CAB-1" answer to "CAB-1/CAB-1".
        reader->SetMountPoint(mountPoint);
        return reader;
    }
};
} // namespace

TEST_F(ArchiveFileSystemTest, BundleLayerAnswersKeysUnderItsPrefix)
{
    ArchiveFileSystem layer(kMemFile, "archive:/");
    // The layer was given "archive:/" but reports its prefix without the final slash.
    EXPECT_STREQ("archive:", layer.GetPrefix().c_str());
    EXPECT_STREQ("Archive", layer.GetName());
    EXPECT_FALSE(layer.HasArchives());
    ArchiveFileReader* reader = OpenReader(WriteArchive("bundle", MakeArchive({{"CAB-1", 4}, {"CAB-1.resS", 0}})), "CAB-1/");
    EXPECT_TRUE(layer.AddArchive(reader));
    EXPECT_TRUE(layer.HasArchives());

    EXPECT_EQ("CAB-1:" + std::string(50, 'x'), ReadAll(layer, "archive:/CAB-1/CAB-1"));
    EXPECT_STREQ("CAB-1/CAB-1", layer.StripPrefix("archive:/CAB-1/CAB-1"));
    // A listed reader without a folder makes every path this layer's.
    EXPECT_TRUE(layer.AcceptsPath("/anything/else"));
    EXPECT_TRUE(layer.IsAbsolutePath("relative"));
    // A key without the prefix finds the same node. The size is 10 characters of name, the colon
    // and 50 fill characters, 61 in all.
    FileEntry entry("CAB-1/CAB-1.resS", &layer);
    EXPECT_TRUE(layer.Exists(entry));
    EXPECT_EQ(61u, layer.Size(entry));
    EXPECT_FALSE(layer.IsDirectory(entry));

    layer.RemoveArchive(reader);
    EXPECT_FALSE(layer.HasArchives());
    // The same entry object that existed above is now gone, so existence follows the layer's
    // current archives and is not remembered in the entry.
    EXPECT_FALSE(layer.Exists(entry));
    reader->Release();
}

TEST_F(ArchiveFileSystemTest, DataArchiveLayerMatchesItsFolderOnlyAtASeparator)
{
    const std::string folder = Path("Game_Data");
    mkdir(folder.c_str(), 0755);
    const std::string archive = folder + "/data.quarn3d";
    // The node x is there so that a lookup reduced to the last part of a path would find something
    // and fail the check on the sibling folder below.
    WriteFile(archive, MakeArchive({{"level0", 0}, {"x", 0}}));
    ArchiveFileSystem layer(kMemFile, folder.c_str());
    ASSERT_TRUE(layer.MountArchive(archive.c_str(), nullptr));
    // A path that is already mounted is refused. One unmount is therefore enough to remove it, and
    // the second unmount below fails.
    EXPECT_FALSE(layer.MountArchive(archive.c_str(), nullptr));

    EXPECT_EQ("level0:" + std::string(50, 'x'), ReadAll(layer, (folder + "/level0").c_str()));
    EXPECT_EQ("level0:" + std::string(50, 'x'), ReadAll(layer, "level0"));
    EXPECT_TRUE(layer.AcceptsPath((folder + "/level0").c_str()));
    EXPECT_TRUE(layer.AcceptsPath(folder.c_str()));
    // The folder's name continued without a separator is another folder.
    EXPECT_FALSE(layer.AcceptsPath((folder + "2/x").c_str()));
    EXPECT_FALSE(layer.IsAbsolutePath((folder + "2/x").c_str()));
    FileEntry other((folder + "2/x").c_str(), &layer);
    EXPECT_FALSE(layer.Exists(other));

    EXPECT_TRUE(layer.UnmountArchive(archive.c_str()));
    EXPECT_FALSE(layer.UnmountArchive(archive.c_str()));
    EXPECT_FALSE(layer.HasArchives());
    // With its last archive gone the layer no longer claims even a name it served before.
    EXPECT_FALSE(layer.AcceptsPath("level0"));
}

// Both readers have an empty mount point, so their nodes named "a" compete for one key. Each pass
// removes the archives in the opposite order, with a fresh layer and fresh readers.
TEST_F(ArchiveFileSystemTest, ASharedNodeOutlivesTheRemovalOfEitherArchive)
{
    const std::string first = WriteArchive("first", MakeArchive({{"a", 0}, {"only-first", 0}}, '1'));
    const std::string second = WriteArchive("second", MakeArchive({{"a", 0}}, '2'));
    for (int removeLater = 0; removeLater < 2; ++removeLater)
    {
        ArchiveFileSystem layer(kMemFile, "archive:/");
        ArchiveFileReader* one = OpenReader(first, "");
        ArchiveFileReader* two = OpenReader(second, "");
        layer.AddArchive(one);
        layer.AddArchive(two);
        // While both are listed, the archive added later answers.
        EXPECT_EQ("a:" + std::string(50, '2'), ReadAll(layer, "archive:/a"));
        layer.RemoveArchive(removeLater ? two : one);
        bool opened = false;
        // Removing the earlier archive must leave the later one's node in place, giving '2';
        // removing the later one must bring the earlier node back, giving '1'.
        EXPECT_EQ("a:" + std::string(50, removeLater ? '1' : '2'), ReadAll(layer, "archive:/a", &opened)) << removeLater;
        EXPECT_TRUE(opened);
        FileEntry onlyFirst("only-first", &layer);
        // This node lives in the first archive alone, so it survives only in the pass that removes
        // the second.
        EXPECT_EQ(removeLater == 1, layer.Exists(onlyFirst));
        layer.RemoveArchive(removeLater ? one : two);
        FileEntry a("a", &layer);
        EXPECT_FALSE(layer.Exists(a));
        one->Release();
        two->Release();
    }
}

TEST_F(ArchiveFileSystemTest, RefusedAndUnsupportedOperations)
{
    ArchiveFileSystem layer(kMemFile, "archive:/");
    ArchiveFileReader* reader = OpenReader(WriteArchive("bundle", MakeArchive({{"a", 0}, {"dir", 1}})), "");
    layer.AddArchive(reader);
    FileEntry entry("archive:/a", &layer);
    // An error planted beforehand shows whether a call touches the entry's error: the refused
    // write open below must leave it as it is.
    entry.SetError(kFileErrorNotFound);
    EXPECT_FALSE(layer.Open(entry, kFileWrite, 0));
    EXPECT_EQ(kFileErrorNotFound, entry.GetError());
    FileEntry missing("archive:/none", &layer);
    EXPECT_FALSE(layer.Open(missing, kFileRead, 0));
    // A name that is simply absent makes Open fail without recording an error.
    EXPECT_EQ(kFileErrorNone, missing.GetError());
    EXPECT_FALSE(layer.Close(entry));
    // Unlike the write open, this query does replace the planted error.
    EXPECT_FALSE(layer.IsReadOnly(entry));
    EXPECT_EQ(kFileErrorNotSupported, entry.GetError());
    // Cleared so that the next checks can show that these refusals record no error of their own.
    entry.SetError(0);
    EXPECT_FALSE(layer.Delete(entry, true));
    EXPECT_FALSE(layer.CreateDirectory(entry));
    EXPECT_FALSE(layer.Truncate(entry, 0));
    EXPECT_EQ(0, layer.LastModified(entry).m_Ticks);
    EXPECT_EQ(kFileErrorNone, entry.GetError());
    EXPECT_FALSE(layer.ConvertsRelativePaths("a"));
    FileEntry directory("archive:/dir", &layer);
    EXPECT_TRUE(layer.IsDirectory(directory));
    EXPECT_STREQ("archive:/a", layer.ToAbsolutePath("a").c_str());
    EngineString parent;
    // The archive has no node dir/x; the call succeeds because the parent folder is a node.
    // "other" is not, so the second call fails.
    EXPECT_TRUE(layer.GetParent("dir/x", parent));
    EXPECT_STREQ("dir", parent.c_str());
    EXPECT_FALSE(layer.GetParent("other/x", parent));

    // Writes through an open node fail; the node keeps its reader alive.
    ASSERT_TRUE(layer.Open(entry, kFileRead, 0));
    uint64_t count = 0;
    EXPECT_FALSE(layer.Write(entry, 1, "x", &count));
    // From here the test holds no reference to the reader either, so the read below works only
    // through what the open entry keeps. The reader pointer must not be used after this.
    layer.RemoveArchive(reader);
    reader->Release();
    char buffer[2] = {};
    EXPECT_TRUE(layer.ReadAt(entry, 0, 2, buffer, &count));
    EXPECT_EQ("a:", std::string(buffer, 2));
    // Succeeds now because the entry is open; the same call failed before the open.
    EXPECT_TRUE(layer.Close(entry));
}

TEST_F(ArchiveFileSystemTest, AnArchiveThatCannotBeOpenedFailsOpenWithError14)
{
    const std::string path = WriteArchive("bundle", MakeArchive({{"a", 0}}));
    ArchiveFileSystem layer(kMemFile, "archive:/");
    ASSERT_TRUE(layer.MountArchive(path.c_str(), nullptr));
    const std::string moved = Path("moved");
    // Mounting has already read the node list, so the key is still found after the rename. Only
    // opening the node needs the file at its old path, and that is where the failure appears.
    ASSERT_EQ(0, rename(path.c_str(), moved.c_str()));
    LogCapture log;
    FileEntry entry("archive:/a", &layer);
    EXPECT_FALSE(layer.Open(entry, kFileRead, 0));
    // An archive that cannot be opened does record an error, whereas an absent key leaves none.
    EXPECT_EQ(kFileErrorOther, entry.GetError());
    EXPECT_TRUE(log.Contains("Unable to open archive file: " + path));

    LogCapture second;
    EXPECT_FALSE(layer.MountArchive(Path("none").c_str(), nullptr));
    EXPECT_TRUE(second.Contains("Unable to open archive file: " + Path("none")));
    WriteFile(Path("damaged"), "QuarnFS\0garbage");
    EXPECT_FALSE(layer.MountArchive(Path("damaged").c_str(), nullptr));
}

TEST_F(ArchiveFileSystemTest, EnumerateListsTheKeysUnderAFolder)
{
    ArchiveFileSystem layer(kMemFile, "archive:/");
    bool result = true;
    // With no archives there is nothing to enumerate, and the call reports failure as well as an
    // empty list.
    EXPECT_TRUE(List(layer, "", false, 0, &result).empty());
    EXPECT_FALSE(result);

    // The names are chosen for the filters and for order. In byte order '-' comes before '/', so
    // "data-x" sorts between "data" and "data/a" although it is not inside the folder; a walk that
    // stopped at the first outsider would lose the children.
    ArchiveFileReader* reader = OpenReader(WriteArchive("bundle",
        MakeArchive({{"data", 1}, {"data/a", 0}, {"data/sub", 1}, {"data/sub/b", 0}, {"data-x", 0}, {"data/.hidden", 0},
            {"data/b.TMP", 0}, {"data/c.tmp", 1}, {"data/CVS", 1}, {"data/old~", 0}, {"top", 0}})),
        "");
    layer.AddArchive(reader);
    ASSERT_EQ(11u, reader->GetNodes().size());
    EXPECT_TRUE(List(layer, "archive:/missing", false, 0, &result).empty());
    EXPECT_FALSE(result);

    typedef std::vector<std::string> Paths;
    EXPECT_EQ((Paths{"/data/", "/data-x", "/top"}), List(layer, "", false, 0, &result));
    // A reader listed without a folder makes every path absolute: its entries are
    // reported under its empty folder.
    EXPECT_TRUE(result);
    EXPECT_EQ((Paths{"/data/.hidden", "/data/CVS/", "/data/a", "/data/b.TMP", "/data/c.tmp/", "/data/old~", "/data/sub/"}),
        List(layer, "archive:/data/", false, 0));
    // Recursion adds data/sub/b directly after its folder. The folder is given without prefix or
    // trailing slash here and with both above, and both forms work.
    EXPECT_EQ((Paths{"/data/.hidden", "/data/CVS/", "/data/a", "/data/b.TMP", "/data/c.tmp/", "/data/old~", "/data/sub/", "/data/sub/b"}),
        List(layer, "/data", true, 0));
    // The extension is matched without regard to case, so b.TMP goes, but the directory c.tmp
    // stays because the filter applies to files.
    EXPECT_EQ((Paths{"/data/.hidden", "/data/CVS/", "/data/a", "/data/c.tmp/", "/data/old~", "/data/sub/"}),
        List(layer, "/data", false, kEnumerateSkipTemporaryFiles));
    // Drops the dot file, the CVS folder and the name ending in a tilde.
    EXPECT_EQ((Paths{"/data/a", "/data/b.TMP", "/data/c.tmp/", "/data/sub/"}), List(layer, "/data", false, kEnumerateSkipVersionControlAndBackups));
    EXPECT_EQ((Paths{"/data/CVS/", "/data/c.tmp/", "/data/sub/"}), List(layer, "/data", false, kEnumerateSkipFiles));
    EXPECT_EQ((Paths{"/data/.hidden", "/data/a", "/data/b.TMP", "/data/old~"}), List(layer, "/data", false, kEnumerateSkipDirectories));
    layer.RemoveArchive(reader);
    reader->Release();
}

TEST_F(ArchiveFileSystemTest, MemoryArchivesGetNumberedMemoryFiles)
{
    // Declared before the layer, so the bytes are destroyed after it and outlive the mounts.
    const std::string bytes[3] = {MakeArchive({{"m0", 0}}), MakeArchive({{"m1", 0}}), MakeArchive({{"m2", 0}})};
    ArchiveFileSystem layer(kMemFile, "archive:/");
    ASSERT_TRUE(layer.MountMemoryArchive(bytes[0].data(), bytes[0].size(), false));
    ASSERT_TRUE(layer.MountMemoryArchive(bytes[1].data(), bytes[1].size(), false));
    EXPECT_EQ("m1:" + std::string(50, 'x'), ReadAll(layer, "archive:/m1"));
    EXPECT_EQ("m0:" + std::string(50, 'x'), ReadAll(layer, "archive:/m0"));
    // Memory archives are identified by their start address, so mounting the same buffer twice is
    // refused.
    EXPECT_FALSE(layer.MountMemoryArchive(bytes[1].data(), bytes[1].size(), false));
    EXPECT_TRUE(layer.UnmountMemoryArchive(bytes[0].data()));
    EXPECT_FALSE(layer.UnmountMemoryArchive(bytes[0].data()));
    FileEntry m0("m0", &layer);
    EXPECT_FALSE(layer.Exists(m0));
    // One archive is still mounted here. A file number taken from the count of mounted archives
    // would be 1 again, the same as the second archive received; reading m2 shows that the new
    // mount got a file of its own.
    ASSERT_TRUE(layer.MountMemoryArchive(bytes[2].data(), bytes[2].size(), false));
    EXPECT_EQ("m2:" + std::string(50, 'x'), ReadAll(layer, "archive:/m2"));
}

TEST_F(ArchiveFileSystemTest, TheLayersTablesAreMadeUnderItsLabel)
{
    // The path table, the memory archives and the node table take the label the
    // layer was made with; none of their nodes comes from the plain heap.
    const std::string path = WriteArchive("mounted", MakeArchive({{"CAB-2", 0}}));
    const std::string memoryBytes = MakeArchive({{"m0", 0}});
    ArchiveFileSystem layer(kMemResource, "archive:/");
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // The operations are wrapped before counting starts, so allocations made by std::function
    // itself are not counted.
    const struct
    {
        const char* what;
        std::function<bool()> operation;
    } cases[] = {
        {"an archive mounted from a path (path table, nodes)", [&] { return layer.MountArchive(path.c_str(), ""); }},
        {"a memory archive (memory archives, nodes)", [&] { return layer.MountMemoryArchive(memoryBytes.data(), memoryBytes.size(), false); }},
    };
    for (const auto& c : cases)
    {
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        const bool done = c.operation();
        // Counting stops before the checks, which keeps the test framework's own allocations out
        // of the figures.
        memory.SetLabelCounting(false);
        EXPECT_TRUE(done) << c.what;
        // Proves that counting was active; otherwise the zero expected from the plain heap would
        // mean nothing.
        EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemResource)) << c.what;
        EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete)) << c.what;
    }
    EXPECT_TRUE(layer.UnmountMemoryArchive(memoryBytes.data()));
    EXPECT_TRUE(layer.UnmountArchive(path.c_str()));
}
