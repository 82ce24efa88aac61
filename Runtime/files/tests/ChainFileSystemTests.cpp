/*
 * Checks that a chain of file system layers asks the layer added last first and falls through to
 * earlier ones when it has no answer. An entry starts out bound to the chain, and a successful
 * open binds it to the layer that served it, which is how ReadThrough reports the source. The
 * chain holds pointers to layers owned by the test, so a change to a layer shows through the chain
 * at once.
 */
#include "Runtime/files/ChainFileSystem.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/MemoryFileSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Gives the same tag for whatever entry is asked about, so the tag tells which layer was
// consulted.
class TaggedLayer : public MemoryFileSystem
{
public:
    TaggedLayer(uint64_t tag) : MemoryFileSystem(""), m_Tag(tag) {}
    FileTag GetFileTag(FileEntry&) override
    {
        FileTag tag;
        tag.low = m_Tag;
        return tag;
    }
    uint64_t m_Tag;
};

// A failed open returns a marker text and leaves servedBy as it was.
std::string ReadThrough(FileSystemLayer& layer, const char* path, FileSystemLayer** servedBy = nullptr)
{
    FileEntry entry(path, &layer);
    FileAccessor file;
    if (!file.Open(entry, kFileRead, 0))
        return "<none>";
    if (servedBy != nullptr)
        *servedBy = file.GetEntry().GetFileSystem();
    std::string out(file.Size(), '\0');
    uint64_t read = 0;
    file.Read(out.size(), out.data(), &read);
    return out;
}
} // namespace

TEST(ChainFileSystem, AnEmptyChainAnswersNothing)
{
    ChainFileSystem chain;
    FileEntry entry("a/b", &chain);
    EXPECT_FALSE(chain.Open(entry, kFileRead, 0));
    EXPECT_FALSE(chain.Exists(entry));
    EXPECT_EQ(0u, chain.Size(entry));
    EXPECT_FALSE(chain.IsDirectory(entry));
    EXPECT_EQ(0, chain.LastModified(entry).m_Ticks);
    EXPECT_FALSE(chain.AcceptsPath("a/b"));
    EXPECT_STREQ("a/b", chain.ToAbsolutePath("a/b").c_str());
    EXPECT_EQ(nullptr, chain.GetLastPathComponent("a/b"));
    EXPECT_TRUE(chain.Close(entry));
    EXPECT_STREQ("Chain", chain.GetName());
    EXPECT_FALSE(chain.SetLastModified(entry, DateTime(5)));
    // The failed open did not rebind the entry; it still points at the chain.
    EXPECT_EQ(&chain, entry.GetFileSystem());
    FileInfoList list;
    EXPECT_FALSE(chain.Enumerate("a", list, false, nullptr, 0));
}

TEST(ChainFileSystem, TheLayerAddedLastAnswersFirst)
{
    TaggedLayer a(0), b(0);
    a.AddFile("x", const_cast<char*>("from a"), 6, false);
    a.AddFile("y", const_cast<char*>("only a"), 6, false);
    b.AddFile("x", const_cast<char*>("from b"), 6, false);
    ChainFileSystem chain;
    chain.AddLayer(&a);
    chain.AddLayer(&b);

    FileSystemLayer* servedBy = nullptr;
    EXPECT_EQ("from b", ReadThrough(chain, "x", &servedBy));
    EXPECT_EQ(&b, servedBy);
    EXPECT_EQ("only a", ReadThrough(chain, "y", &servedBy));
    EXPECT_EQ(&a, servedBy);
    FileEntry y("y", &chain);
    EXPECT_TRUE(chain.Exists(y));
    EXPECT_EQ(6u, chain.Size(y));
    FileEntry z("z", &chain);
    EXPECT_FALSE(chain.Exists(z));
    EXPECT_TRUE(chain.CreateDirectory(z));
    EXPECT_TRUE(b.Exists(z));
    EXPECT_FALSE(a.Exists(z));

    FileInfoList list;
    // Enumeration joins the layers without dropping duplicates, so x is counted twice.
    EXPECT_TRUE(chain.Enumerate("", list, false, nullptr, 0));
    EXPECT_EQ(4u, list.size()); // b's x and z, then a's x and y

    // The tag of the last layer with a non-zero one.
    EXPECT_EQ(0u, chain.GetFileTag(y).low);
    a.m_Tag = 7;
    EXPECT_EQ(7u, chain.GetFileTag(y).low);
    // y lives only in a, yet b's tag now wins: the choice goes by layer order, not by which layer
    // holds the file.
    b.m_Tag = 9;
    EXPECT_EQ(9u, chain.GetFileTag(y).low);

    chain.AddLayer(&a);
    // a was added a second time above; one removal leaves no entry of it.
    chain.RemoveLayer(&a);
    ASSERT_EQ(1u, chain.GetLayers().size());
    EXPECT_EQ(&b, chain.GetLayers()[0]);
    chain.SetSingleLayer(&a);
    EXPECT_EQ("from a", ReadThrough(chain, "x"));
    chain.Clear();
    EXPECT_TRUE(chain.GetLayers().empty());

    // Additions chain, in order.
    EXPECT_EQ(&chain, &chain.AddLayer(&b).AddLayer(&a));
    ASSERT_EQ(2u, chain.GetLayers().size());
    EXPECT_EQ(&b, chain.GetLayers()[0]);
    EXPECT_EQ(&a, chain.GetLayers()[1]);
    // The same two layers in the opposite order now let a win for x.
    EXPECT_EQ("from a", ReadThrough(chain, "x"));
}
