/*
 * Checks the type tree itself, without any transfer: a flat, depth-first array of nodes whose
 * names are offsets either into the common string block or into the tree's own string buffer. Most
 * tests start from MakeSampleTree and address its nodes by position, so adding or moving a node
 * there shifts the indices used throughout. Iterators pair a tree with such a position and serve
 * for walking, comparing, copying and dumping. The blob tests write a tree, read it back, and then
 * damage single nodes to see that the reader refuses them.
 */
#include "Runtime/serialization/core/TypeTree.h"

#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/utilities/CommonStringTable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* Common(const char* text)
{
    // Gives the pointer into the shared block, so tests can compare names from it by address with
    // EXPECT_EQ instead of by text.
    return FindCommonString(GetCommonStringTable(), text);
}

// Adds a node below parent with the given names, size and flags.
TypeTreeIterator Add(TypeTree& tree, TypeTreeIterator parent, const char* name, const char* type, int32_t size, uint32_t meta = 0)
{
    TypeTreeIterator node = tree.AddChild(parent);
    tree.SetName(node, name);
    tree.SetTypeName(node, type);
    node->m_ByteSize = size;
    node->m_MetaFlag = meta;
    return node;
}

// Base { m_Color: ColorRGBA { r, g }, m_Name: string { Array { size, data } }, m_Value }
TypeTree MakeSampleTree()
{
    // Depth-first positions: 0 Base, 1 m_Color, 2 r, 3 g, 4 m_Name, 5 Array, 6 size, 7 data, 8
    // m_Value.
    TypeTree tree;
    tree.SetName(tree.Root(), Common("Base"));
    tree.SetTypeName(tree.Root(), "SampleClass");
    TypeTreeIterator color = Add(tree, tree.Root(), "m_Color", Common("ColorRGBA"), 8);
    Add(tree, color, "r", Common("float"), 4);
    Add(tree, color, "g", Common("float"), 4);
    // Size -1 marks a node whose length depends on the data. The array below carries the alignment
    // bit 0x4000, and this parent carries 0x8000.
    TypeTreeIterator name = Add(tree, tree.Root(), Common("m_Name"), Common("string"), -1, 0x8000);
    TypeTreeIterator array = Add(tree, name, Common("Array"), Common("Array"), -1, 0x4001);
    array->m_IsArray = 1;
    Add(tree, array, Common("size"), Common("int"), 4);
    Add(tree, array, Common("data"), Common("char"), 1);
    Add(tree, tree.Root(), "m_Value", Common("int"), 4);
    return tree;
}

TEST(TypeTreeTest, NewTreeHasOneRootWithoutRelatives)
{
    TypeTree tree;
    EXPECT_EQ(tree.GetNodeCount(), 1u);
    const TypeTreeNode& root = tree.Root().GetNode();
    EXPECT_EQ(root.m_Version, 1);
    EXPECT_EQ(root.m_Depth, 0);
    EXPECT_EQ(root.m_ByteSize, -1);
    EXPECT_EQ(root.m_Index, -1);
    EXPECT_TRUE(tree.Root().FirstChild().IsNull());
    EXPECT_TRUE(tree.Root().Parent().IsNull());
    EXPECT_EQ(tree.GetMemoryLabel(), kMemTypeTree);
}

TEST(TypeTreeTest, StoreTypeTreeStringUsesCommonOffsetsAndStoresOtherNamesOnce)
{
    dynamic_array<char> buffer;
    uint32_t offset = 0;
    struct Case
    {
        const char* name;
        uint32_t offset;
    };
    // The high bit tells the two kinds of offset apart: set, the rest counts from the start of the
    // common block; clear, it counts from the start of the buffer. "int" at 0xDE thus becomes
    // 0x800000DE.
    const Case common[] = {{"int", 0x800000DE}, {"m_Name", 0x800001AB}, {"", 0x80000445}, {"BoundsInt", 0x80000000u | 1083}};
    for (const Case& c : common)
    {
        StoreTypeTreeString(offset, buffer, c.name);
        EXPECT_EQ(offset, c.offset) << c.name;
    }
    // A pointer into the middle of an entry is taken at its address.
    StoreTypeTreeString(offset, buffer, CommonStringTable + 937); // inside "unsigned int"
    EXPECT_EQ(offset, 0x80000000u | 937);
    // Names found in the common block leave the buffer untouched, so the first custom name below
    // starts at 0.
    EXPECT_TRUE(buffer.empty());

    StoreTypeTreeString(offset, buffer, "m_Custom");
    EXPECT_EQ(offset, 0u);
    StoreTypeTreeString(offset, buffer, "m_Other");
    // "m_Custom" takes 8 characters and a terminator, so the next name starts at 9.
    EXPECT_EQ(offset, 9u);
    const size_t size = buffer.size();
    StoreTypeTreeString(offset, buffer, "m_Custom");
    EXPECT_EQ(offset, 0u);
    // A name already in the buffer is found by its text and its offset is reused, so the buffer
    // does not grow.
    EXPECT_EQ(buffer.size(), size);
}

TEST(TypeTreeTest, IteratorsWalkChildrenSiblingsAndParents)
{
    TypeTree tree = MakeSampleTree();
    TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.ChildCount(), 3);
    TypeTreeIterator color = root.FirstChild();
    EXPECT_STREQ(color.GetName(), "m_Color");
    EXPECT_EQ(color.GetTypeName(), Common("ColorRGBA"));
    TypeTreeIterator name = color.NextSibling();
    EXPECT_STREQ(name.GetName(), "m_Name");
    // ArrayElement is called on the string node and goes through its Array child to "data". On
    // m_Color, which has no array, it gives a null iterator.
    EXPECT_EQ(name.ArrayElement().GetName(), Common("data"));
    EXPECT_TRUE(color.ArrayElement().IsNull());
    EXPECT_STREQ(color.LastSibling().GetName(), "m_Value");
    EXPECT_EQ(color.FirstChild().NextSibling().Parent(), color);
    EXPECT_TRUE(root.FirstChild().FirstChild().FirstChild().IsNull());
    EXPECT_TRUE(color.LastSibling().NextSibling().IsNull());

    EXPECT_EQ(FindTypeTreeChildByPath(root, "m_Color.g"), color.FirstChild().NextSibling());
    // Each part of a path must match a whole name; "m_Col" is just the beginning of "m_Color".
    EXPECT_TRUE(FindTypeTreeChildByPath(root, "m_Col").IsNull());
    EXPECT_TRUE(FindTypeTreeChildByPath(root, "m_Color.b").IsNull());
    EXPECT_EQ(FindTypeTreeChildByPath(root, "m_Value"), color.LastSibling());
}

TEST(TypeTreeTest, ByteOffsetsGrowWithUnsetEntries)
{
    TypeTree tree = MakeSampleTree();
    TypeTreeIterator fifth(&tree, 5);
    // Asking for an offset that was never set gives kNoByteOffset.
    EXPECT_EQ(fifth.GetByteOffset(), kNoByteOffset);
    tree.SetByteOffset(fifth, 12);
    // The list grows just far enough for position 5, to 6 entries, and not to the tree's 9 nodes.
    ASSERT_EQ(tree.m_ByteOffsets.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tree.m_ByteOffsets[i], kNoByteOffset);
    EXPECT_EQ(fifth.GetByteOffset(), 12u);
}

TEST(TypeTreeTest, EqualityIgnoresIndicesArrayFlagsAndMetaFlagsButAlignment)
{
    const TypeTree base = MakeSampleTree();
    struct Case
    {
        const char* what;
        void (*change)(TypeTree&);
        bool equal;
        bool equalWithIndices;
    };
    // Each change touches one property, so a wrong result points at it. Positions are those of the
    // sample tree: 1 is m_Color, 2 is r and 8 is m_Value. Indices count for the stricter
    // comparison alone, while byte offsets count for neither.
    const Case cases[] = {
        {"same", [](TypeTree&) {}, true, true},
        {"index", [](TypeTree& t) { t.m_Nodes[2].m_Index = 7; }, true, false},
        {"array flag", [](TypeTree& t) { t.m_Nodes[2].m_IsArray = 1; }, true, true},
        {"meta 0x1", [](TypeTree& t) { t.m_Nodes[2].m_MetaFlag |= 0x1; }, true, true},
        {"meta 0x4000", [](TypeTree& t) { t.m_Nodes[2].m_MetaFlag |= 0x4000; }, false, false},
        {"byte size", [](TypeTree& t) { t.m_Nodes[8].m_ByteSize = 8; }, false, false},
        {"version", [](TypeTree& t) { t.m_Nodes[1].m_Version = 2; }, false, false},
        {"field name", [](TypeTree& t) { t.SetName(TypeTreeIterator(&t, 8), "m_Other"); }, false, false},
        {"type name", [](TypeTree& t) { t.SetTypeName(TypeTreeIterator(&t, 8), Common("float")); }, false, false},
        {"extra trailing child", [](TypeTree& t) { Add(t, t.Root(), "m_Extra", Common("int"), 4); }, false, false},
        {"byte offsets", [](TypeTree& t) { t.SetByteOffset(t.Root(), 0); }, true, true},
    };
    for (const Case& c : cases)
    {
        // A new copy per case keeps the changes from adding up.
        TypeTree changed = base;
        c.change(changed);
        EXPECT_EQ(TypeTreeEqual(base.Root(), changed.Root()), c.equal) << c.what;
        // Compared both ways round, because an extra trailing child could be missed by a walk that
        // follows the children of the shorter tree.
        EXPECT_EQ(TypeTreeEqual(changed.Root(), base.Root()), c.equal) << c.what;
        EXPECT_EQ(TypeTreeEqualWithIndices(base.Root(), changed.Root()), c.equalWithIndices) << c.what;
    }
    // Names are compared as text when one side is not a common-string pointer.
    TypeTree local = base;
    // Clearing the buffer leaves the offsets of the local names pointing at nothing, so each of
    // them is set again below. Names from the common block are not affected.
    local.m_StringBuffer.clear();
    local.SetTypeName(local.Root(), "SampleClass");
    uint32_t offset = uint32_t(local.m_StringBuffer.size());
    const char intText[] = "int";
    local.m_StringBuffer.insert(local.m_StringBuffer.end(), intText, intText + 4);
    // The offset is written by hand because SetTypeName would find "int" in the common block and
    // store that offset instead. "SampleClass" and its terminator fill 12 bytes, so this copy
    // starts at 12.
    local.m_Nodes[8].m_TypeNameOffset = offset;
    local.SetName(TypeTreeIterator(&local, 1), "m_Color");
    local.SetName(TypeTreeIterator(&local, 2), "r");
    local.SetName(TypeTreeIterator(&local, 3), "g");
    local.SetName(TypeTreeIterator(&local, 8), "m_Value");
    EXPECT_TRUE(TypeTreeEqual(base.Root(), local.Root()));
}

TEST(TypeTreeTest, RecomputeSumsFixedChildrenAndMarksVariableOnes)
{
    TypeTree tree;
    tree.SetName(tree.Root(), "Base");
    Add(tree, tree.Root(), "a", Common("int"), 4);
    Add(tree, tree.Root(), "b", Common("int"), 4);
    Add(tree, tree.Root(), "c", Common("string"), -1);
    int counter = 0;
    tree.RecomputeIndicesAndByteSizes(tree.Root(), counter);
    EXPECT_EQ(tree.Root()->m_ByteSize, -1);
    // The counter is passed by reference and advances once per node: the root and three children
    // take 0 to 3.
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(tree.m_Nodes[3].m_Index, 3);

    TypeTree fixed;
    Add(fixed, fixed.Root(), "a", Common("int"), 4);
    Add(fixed, fixed.Root(), "b", Common("float"), 4);
    counter = 10;
    fixed.RecomputeIndicesAndByteSizes(fixed.Root(), counter);
    // 4 + 4, since both children have a fixed size. In the first tree one child of size -1 was
    // enough to make the root variable.
    EXPECT_EQ(fixed.Root()->m_ByteSize, 8);
    EXPECT_EQ(fixed.Root()->m_Index, 10);
    fixed.Root()->m_IsArray = 1;
    fixed.RecomputeIndicesAndByteSizes(fixed.Root(), counter);
    // An array repeats its children a stored number of times, so it has no fixed size even when
    // they do.
    EXPECT_EQ(fixed.Root()->m_ByteSize, -1);
}

TEST(TypeTreeTest, BlobRoundTripsInBothByteOrdersAndRejectsShortOrBrokenData)
{
    const TypeTree tree = MakeSampleTree();
    for (bool swap : {false, true})
    {
        dynamic_array<uint8_t> blob;
        blob.push_back(0xEE); // existing content stays
        tree.WriteToBlob(blob, swap);
        // One byte already there, 8 bytes of header, 24 per node, then the string buffer.
        EXPECT_EQ(blob.size(), 1 + 8 + 24 * tree.GetNodeCount() + tree.m_StringBuffer.size());
        // The node count is the first word, in the requested byte order.
        EXPECT_EQ(blob[swap ? 4 : 1], uint8_t(tree.GetNodeCount()));
        TypeTree back;
        // ReadFromBlob moves the cursor, so it starts behind the extra byte and should end at the
        // end of the blob.
        const uint8_t* cursor = blob.data() + 1;
        ASSERT_TRUE(back.ReadFromBlob(cursor, blob.data() + blob.size(), swap));
        EXPECT_EQ(cursor, blob.data() + blob.size());
        EXPECT_TRUE(TypeTreeEqualWithIndices(tree.Root(), back.Root()));
        // Byte offsets describe an object in memory and are not part of the blob.
        EXPECT_TRUE(back.m_ByteOffsets.empty());

        // One byte of the string buffer missing.
        TypeTree shorter;
        cursor = blob.data() + 1;
        EXPECT_FALSE(shorter.ReadFromBlob(cursor, blob.data() + blob.size() - 1, swap));
        // After a refused read the tree has a single node again, like a new one.
        EXPECT_EQ(shorter.GetNodeCount(), 1u);
        // The cursor has moved past the header alone: 1 + 8 is 9.
        EXPECT_EQ(cursor, blob.data() + 9);
    }

    struct Broken
    {
        const char* what;
        void (*change)(TypeTree&);
    };
    // Each entry breaks one rule of the stored form. Local names must start inside the buffer and
    // the buffer must end with a terminator; common names must start inside the block. Depths
    // begin at 0, return to 0 for no later node, and grow by at most one from node to node, so 1
    // followed by 3 is refused.
    const Broken broken[] = {
        {"local name past the buffer", [](TypeTree& t) { t.m_Nodes[1].m_FieldNameOffset = uint32_t(t.m_StringBuffer.size()); }},
        {"unterminated local name", [](TypeTree& t) { t.m_StringBuffer.back() = 'x'; }},
        {"common name past the block", [](TypeTree& t) { t.m_Nodes[1].m_TypeNameOffset = 0x80000000u | 1094; }},
        {"root below depth 0", [](TypeTree& t) { t.m_Nodes[0].m_Depth = 1; }},
        {"second root", [](TypeTree& t) { t.m_Nodes[3].m_Depth = 0; }},
        {"depth jump", [](TypeTree& t) { t.m_Nodes[2].m_Depth = 3; }},
        {"no nodes", [](TypeTree& t) { t.m_Nodes.clear(); }},
    };
    for (const Broken& b : broken)
    {
        TypeTree bad = tree;
        b.change(bad);
        dynamic_array<uint8_t> blob;
        // Writing does not check the tree, so the damage reaches the blob and the reader has to
        // find it.
        bad.WriteToBlob(blob, false);
        TypeTree back;
        const uint8_t* cursor = blob.data();
        EXPECT_FALSE(back.ReadFromBlob(cursor, blob.data() + blob.size(), false)) << b.what;
    }
    // Four bytes cannot hold the 8-byte header.
    uint8_t tiny[4] = {};
    const uint8_t* cursor = tiny;
    TypeTree none;
    EXPECT_FALSE(none.ReadFromBlob(cursor, tiny + 4, false));
}

// Names that all come from the common string table leave the tree's own string
// buffer empty, which the stored form allows: such a tree reads back exactly (and
// without handing a null buffer to the copy), into a fresh tree or one that held
// names before.
TEST(TypeTreeTest, BlobWithAnEmptyStringBufferReadsBack)
{
    TypeTree tree;
    tree.SetName(tree.Root(), Common("Base"));
    tree.SetTypeName(tree.Root(), Common("GameObject"));
    Add(tree, tree.Root(), Common("first"), Common("float"), 4);
    Add(tree, tree.Root(), Common("second"), Common("SInt64"), 8);
    Add(tree, tree.Root(), Common("m_Name"), Common("float"), 4);
    // If one of these names left the common block, the buffer would fill and the test would miss
    // its case.
    ASSERT_TRUE(tree.m_StringBuffer.empty());
    for (bool swap : {false, true})
    {
        dynamic_array<uint8_t> blob;
        tree.WriteToBlob(blob, swap);
        EXPECT_EQ(blob.size(), 8 + 24 * tree.GetNodeCount());
        TypeTree fresh;
        // This tree already holds local names, so reading must also empty its buffer.
        TypeTree used = MakeSampleTree();
        for (TypeTree* back : {&fresh, &used})
        {
            const uint8_t* cursor = blob.data();
            ASSERT_TRUE(back->ReadFromBlob(cursor, blob.data() + blob.size(), swap));
            EXPECT_EQ(cursor, blob.data() + blob.size());
            EXPECT_TRUE(back->m_StringBuffer.empty());
            EXPECT_TRUE(TypeTreeEqualWithIndices(tree.Root(), back->Root()));
            EXPECT_STREQ("float", back->Root().FirstChild().GetTypeName());
        }
    }
}

TEST(TypeTreeTest, CopySubtreeCopiesNamesIntoTheTargetTree)
{
    const TypeTree source = MakeSampleTree();
    TypeTree target;
    // The source root replaces the target's own root, so the node counts end up equal instead of
    // differing by one.
    target.CopySubtree(target.Root(), source.Root());
    EXPECT_TRUE(TypeTreeEqualWithIndices(source.Root(), target.Root()));
    EXPECT_EQ(target.GetNodeCount(), source.GetNodeCount());
    // Different addresses for equal text: the name lies in the target's own buffer, so it does not
    // depend on the source tree.
    EXPECT_NE(target.Root().GetTypeName(), source.Root().GetTypeName());
    EXPECT_STREQ(target.Root().GetTypeName(), "SampleClass");
}

TEST(TypeTreeTest, PPtrClassNamesAreExtracted)
{
    struct Case
    {
        const char* type;
        const char* pptr;
        const char* script;
    };
    // A "$" behind the bracket marks a script class, and then just the script function returns a
    // name. Text that stops after "PPtr<" or "PPtr<$" gives empty names from both.
    const Case cases[] = {
        {"PPtr<GameObject>", "GameObject", ""},
        {"PPtr<$MyScript>", "", "MyScript"},
        {"PPtr<", "", ""},
        {"PPtr<$", "", ""},
        {"vector", "", ""},
    };
    for (const Case& c : cases)
    {
        TypeTree tree;
        tree.SetTypeName(tree.Root(), c.type);
        EXPECT_EQ(ExtractPPtrClassName(tree.Root()), c.pptr) << c.type;
        EXPECT_EQ(ExtractScriptPPtrClassName(tree.Root()), c.script) << c.type;
    }
}

TEST(TypeTreeTest, DebugDumpWritesOneLinePerNode)
{
    const TypeTree tree = MakeSampleTree();
    EngineString out;
    // The dump covers the node and what lies below it, so the sibling m_Value is absent. The
    // second argument is the number of leading tabs, growing by one per level. Flags are printed
    // in decimal: 0x8000 is 32768 and 0x4001 is 16385.
    tree.Root().FirstChild().NextSibling().DebugDump(out, 1);
    EXPECT_EQ(std::string(out.c_str()),
        "\tm_Name Type:string ByteSize:-1 MetaFlag:32768 (node index: 4)\n"
        "\t\tArray Type:Array ByteSize:-1 MetaFlag:16385 IsArray (node index: 5)\n"
        "\t\t\tsize Type:int ByteSize:4 MetaFlag:0 (node index: 6)\n"
        "\t\t\tdata Type:char ByteSize:1 MetaFlag:0 (node index: 7)\n");
}
}
