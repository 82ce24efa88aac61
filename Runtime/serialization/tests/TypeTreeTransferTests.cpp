/*
 * Checks how a type tree is generated from a Transfer method and how a stream is read back through
 * a stored tree. The small structures each show one feature, and the same Transfer serves to
 * generate, write and read. In the reading tests one structure supplies tree and bytes while
 * another, often with different fields, is filled from them by name. Some tests drive
 * BeginTransfer and EndTransfer by hand to see the result codes, and others change the bytes or
 * the tree to check that reading stays within the data. Renames go into a table shared by the
 * tests, so each test registers them under its own type name.
 */
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Shares its name with the CommonString of CommonString::Base(). That still works, because a name
// before "::" is looked up among namespaces, types and templates, and functions are passed over.
const char* CommonString(const char* text)
{
    return FindCommonString(GetCommonStringTable(), text);
}

struct Color
{
    // Goes into the tree as the type name of the nested field or array element.
    static const char* GetTypeString() { return CommonString("ColorRGBA"); }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
    }
    float r = 0;
    float g = 0;
};

struct OneFloat
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(value, "m_Value");
    }
    // Not transferred. It moves value away from the start, so a correct byte offset differs from
    // 0.
    int32_t padding = 0;
    float value = 1.5f;
};

struct WithString
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
    }
    EngineString name;
};

struct BoolAligned
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Align(); // first inside the root: no flag
        transfer.Transfer(flag, "m_Flag");
        // The bool takes one byte, so three padding bytes follow it and m_Value starts at 4 in the
        // stream.
        transfer.Align();
        transfer.Transfer(value, "m_Value");
    }
    bool flag = false;
    int32_t value = 0;
};

struct IgnoredIndex
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(a, "a");
        transfer.Transfer(b, "b", kIgnoreInMetaFiles);
        transfer.Transfer(c, "c");
    }
    int32_t a = 0, b = 0, c = 0;
};

struct StrongReference
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The flag is given to the reference alone; its members are transferred elsewhere and have
        // to inherit it.
        transfer.Transfer(reference, "m_GameObject", kStrongPPtrMask);
    }
    TestReference reference;
};

TEST(TypeTreeGenerateTest, OneFloatFieldGivesARootAndOneChildWithOffset)
{
    OneFloat data;
    const TypeTree tree = GenerateTree(data, "OneFloat");
    ASSERT_EQ(tree.GetNodeCount(), 2u);
    TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetName(), CommonString::Base());
    EXPECT_STREQ(root.GetTypeName(), "OneFloat");
    // Just the transferred float counts, so the root has 4 bytes although the structure also holds
    // padding.
    EXPECT_EQ(root->m_ByteSize, 4);
    EXPECT_EQ(root->m_Index, 0);
    EXPECT_EQ(root.GetByteOffset(), 0u);
    TypeTreeIterator child = root.FirstChild();
    EXPECT_EQ(child->m_ByteSize, 4);
    EXPECT_EQ(child->m_Index, 1);
    EXPECT_EQ(child.GetTypeName(), CommonString::Float());
    // The offset is the distance from the object's address handed to the transfer, here past the
    // padding member.
    EXPECT_EQ(child.GetByteOffset(), uint32_t(offsetof(OneFloat, value)));
}

TEST(TypeTreeGenerateTest, StringFieldHasArraySizeAndDataWithAlignment)
{
    WithString data;
    const TypeTree tree = GenerateTree(data, "WithString");
    // Base, m_Name, Array, size and data, at positions 0 to 4.
    ASSERT_EQ(tree.GetNodeCount(), 5u);
    const TypeTreeNode& root = tree.m_Nodes[0];
    const TypeTreeNode& name = tree.m_Nodes[1];
    const TypeTreeNode& array = tree.m_Nodes[2];
    EXPECT_EQ(name.m_ByteSize, -1);
    EXPECT_EQ(array.m_ByteSize, -1);
    EXPECT_EQ(array.m_IsArray, 1);
    EXPECT_EQ(array.m_MetaFlag, 0x4001u);
    EXPECT_EQ(name.m_MetaFlag, 0x8000u);
    // The mark climbs from the aligned array through the string to the root, so a reader can tell
    // from any ancestor that alignment occurs below it.
    EXPECT_EQ(root.m_MetaFlag, 0x8000u);
    EXPECT_EQ(TypeTreeIterator(&tree, 3).GetName(), CommonString::Size());
    EXPECT_EQ(tree.m_Nodes[3].m_ByteSize, 4);
    EXPECT_EQ(TypeTreeIterator(&tree, 4).GetTypeName(), CommonString::Char());
    // The members of a string lie in temporaries: no byte offsets.
    EXPECT_EQ(TypeTreeIterator(&tree, 4).GetByteOffset(), kNoByteOffset);
    EXPECT_EQ(TypeTreeIterator(&tree, 1).GetByteOffset(), 0u);
}

TEST(TypeTreeGenerateTest, AlignFlagsTheLastFieldAndItsParent)
{
    BoolAligned data;
    const TypeTree tree = GenerateTree(data, "BoolAligned");
    ASSERT_EQ(tree.GetNodeCount(), 3u);
    // Align works backwards: it flags the field transferred just before it, m_Flag, and marks the
    // root.
    EXPECT_EQ(tree.m_Nodes[1].m_MetaFlag, 0x4000u);
    EXPECT_EQ(tree.m_Nodes[2].m_MetaFlag, 0u);
    EXPECT_EQ(tree.m_Nodes[0].m_MetaFlag, 0x8000u);
    // 1 + 4: the padding is not part of the size. A reader must therefore heed the flags and
    // cannot step over such a node by its size alone.
    EXPECT_EQ(tree.m_Nodes[0].m_ByteSize, 5);
}

TEST(TypeTreeGenerateTest, IgnoredFieldsTakeNoIndexUnderFlag0x20)
{
    IgnoredIndex data;
    const TypeTree plain = GenerateTree(data, "IgnoredIndex");
    EXPECT_EQ(plain.m_Nodes[2].m_Index, 2);
    EXPECT_EQ(plain.m_Nodes[3].m_Index, 3);
    const TypeTree flagged = GenerateTree(data, "IgnoredIndex", kTransferNoFieldIndexForIgnoredFields);
    // The ignored field keeps its node but gets -1, and the numbering closes up: the root is 0, a
    // is 1 and c is 2.
    EXPECT_EQ(flagged.m_Nodes[2].m_Index, -1);
    EXPECT_EQ(flagged.m_Nodes[3].m_Index, 2);
}

TEST(TypeTreeGenerateTest, ReferenceMembersInheritTheStrongFlag)
{
    StrongReference data;
    const TypeTree tree = GenerateTree(data, "StrongReference");
    ASSERT_EQ(tree.GetNodeCount(), 4u);
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).GetTypeName(), "PPtr<Object>");
    // 4 bytes for m_FileID and 8 for the SInt64 behind it.
    EXPECT_EQ(tree.m_Nodes[1].m_ByteSize, 12);
    EXPECT_EQ(tree.m_Nodes[2].m_MetaFlag, 0x800041u);
    EXPECT_EQ(tree.m_Nodes[3].m_MetaFlag, 0x800041u);
    EXPECT_STREQ(TypeTreeIterator(&tree, 2).GetName(), "m_FileID");
    EXPECT_EQ(TypeTreeIterator(&tree, 3).GetTypeName(), CommonString::SInt64());
}

TEST(TypeTreeGenerateTest, SecondDataRangeOffsetsCarryBit31)
{
    OneFloat object;
    OneFloat managed;
    TypeTree tree;
    TypeTreeGenerateTransfer transfer(tree, 0, &object, int32_t(sizeof(object)));
    // The managed value lies in a separate object, so its distance from the first one would mean
    // nothing. The second range gives it a base of its own.
    transfer.SetSecondDataRange(&managed, int32_t(sizeof(managed)));
    transfer.BeginTransfer(CommonString::Base(), "Script", &object, 0);
    transfer.Transfer(managed.value, "m_ScriptField");
    transfer.EndTransfer();
    // Bit 31 tells which of the two bases the offset belongs to.
    EXPECT_EQ(TypeTreeIterator(&tree, 1).GetByteOffset(), 0x80000000u | uint32_t(offsetof(OneFloat, value)));
}

// Layouts of one type as two versions of its code see it.
struct Blob
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The count comes first because a reader needs it to size the array before the bytes are
        // copied. The data pointer must be taken after the resize, which may move the buffer.
        transfer.TransferTypeless(&count, "m_Blob");
        if (TransferFunction::IsReading())
            bytes.resize_initialized(count);
        transfer.TransferTypelessData(count, bytes.data());
        transfer.Align();
        transfer.TransferStreamingInfo(info, "m_Info");
    }
    uint32_t count = 0;
    dynamic_array<uint8_t> bytes;
    StreamingInfo info;
};

struct LayoutOld
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(speed, "m_Speed");
        transfer.Transfer(removed, "m_Removed");
        transfer.Transfer(oldName, "m_OldName");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(count, "m_Count");
        transfer.Transfer(labels, "m_Labels");
        transfer.Transfer(enabled, "m_Enabled");
        // Without this the weights would start at an odd position right after the one-byte bool.
        transfer.Align();
        transfer.Transfer(weights, "m_Weights");
        transfer.Transfer(points, "m_Points");
    }
    float speed = 2.5f;
    EngineString removed = "gone";
    int32_t oldName = 77;
    Color color{0.25f, 0.5f};
    int32_t count = 300;
    std::vector<EngineString> labels = {"zero", "one", "two", "three", "four", "five", "six"};
    bool enabled = true;
    std::vector<float> weights = {1, 2, 3};
    std::vector<Color> points = {{1, 2}, {3, 4}};
};

struct LayoutNew
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Stored last but read first: fields are looked up by name, so the order may differ from
        // the stored one.
        transfer.Transfer(points, "m_Points");
        transfer.Transfer(color, "m_Color");
        transfer.Transfer(newName, "m_NewName");
        transfer.Transfer(added, "m_Added");
        // DidReadLastField speaks of the latest transfer, so it must be asked before the next
        // field.
        addedWasStored = transfer.DidReadLastField();
        transfer.Transfer(speed, "m_Speed");
        transfer.Transfer(count, "m_Count");
        transfer.Transfer(labels, "m_Labels");
        transfer.Transfer(enabled, "m_Enabled");
        enabledWasStored = transfer.DidReadLastField();
        transfer.Align();
        transfer.Transfer(weights, "m_Weights");
    }
    std::vector<Color> points;
    Color color;
    int32_t newName = 0;
    // An unusual start value, so that the test can see the missing field was left alone.
    int32_t added = -9;
    double speed = 0;
    uint8_t count = 0;
    std::vector<EngineString> labels;
    bool enabled = false;
    std::vector<double> weights;
    // Both marks start as the opposite of what the test expects, so they pass just when Transfer
    // sets them.
    bool addedWasStored = true;
    bool enabledWasStored = false;
};

TEST(TypeTreeReadTest, ReorderedRenamedAddedRemovedAndConvertedFieldsLandRight)
{
    // The rename is tied to the type name used for reading, "LayoutNew", and not to the stored
    // "LayoutOld".
    RegisterRenamedSerializedField("LayoutNew", "m_OldName", "m_NewName");
    for (bool swap : {false, true})
    {
        LayoutOld old;
        const TypeTree stored = GenerateTree(old, "LayoutOld");
        const std::vector<uint8_t> bytes = WriteDirect(old, 0, swap);
        LayoutNew data;
        // Starts as true so that the check below proves the reader reported its state.
        bool outOfBounds = true;
        ReadThroughTree(data, "LayoutNew", stored, bytes, swap ? uint32_t(kSwapEndianess) : 0u, &outOfBounds);
        EXPECT_FALSE(outOfBounds);
        ASSERT_EQ(data.points.size(), 2u);
        EXPECT_EQ(data.points[1].g, 4);
        EXPECT_EQ(data.color.g, 0.5f);
        EXPECT_EQ(data.newName, 77);
        EXPECT_EQ(data.added, -9);
        EXPECT_FALSE(data.addedWasStored);
        EXPECT_EQ(data.speed, 2.5);
        EXPECT_EQ(data.count, 44); // int 300 truncated to UInt8
        ASSERT_EQ(data.labels.size(), 7u);
        // The labels differ in length, so the sixth one is right just when each one before it was
        // measured with its padding.
        EXPECT_EQ(data.labels[5], "five");
        EXPECT_TRUE(data.enabled);
        EXPECT_TRUE(data.enabledWasStored);
        // Each stored float element converts through ("float", "double").
        ASSERT_EQ(data.weights.size(), 3u);
        EXPECT_EQ(data.weights[2], 3.0);
    }
}

TEST(TypeTreeReadTest, ReadingTheWriterLayoutConsumesExactlyItsBytes)
{
    LayoutOld old;
    const TypeTree stored = GenerateTree(old, "LayoutOld");
    const std::vector<uint8_t> bytes = WriteDirect(old);
    LayoutOld back;
    // A new LayoutOld already holds the same labels and weights as the stored one. Emptied first,
    // they can match just by being read.
    back.labels.clear();
    back.weights.clear();
    EXPECT_EQ(ReadThroughTree(back, "LayoutOld", stored, bytes), bytes.size());
    EXPECT_EQ(back.labels, old.labels);
    EXPECT_EQ(back.weights, old.weights);

    // Skipping the whole stored root lands on the end of the data.
    dynamic_array<uint8_t> array;
    array.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(array);
    CachedReader reader;
    reader.InitRead(&cache, 0, array.size());
    uint64_t position = 0;
    // Skipping needs no object: the tree gives the sizes, and the reader supplies array counts and
    // string lengths. position is moved forward in place.
    TypeTreeReadTransfer::SkipNode(stored.Root(), reader, position, false);
    EXPECT_EQ(position, bytes.size());
    reader.End();
}

template<typename T>
struct NamedField
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The name is chosen at run time, so one structure can play both the old and the new
        // layout of a type.
        transfer.Transfer(value, name);
    }
    const char* name = "m_Field";
    T value{};
};

struct TwoNames
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Old and new name are both stored with different values, which shows which one the reader
        // prefers.
        transfer.Transfer(oldValue, "m_IsOrthoGraphic");
        transfer.Transfer(newValue, "m_Orthographic");
    }
    int32_t oldValue = 1;
    int32_t newValue = 2;
};

TEST(TypeTreeReadTest, RenamesApplyOnlyWhenTheCurrentNameIsNotStored)
{
    RegisterRenamedSerializedField("RenameTarget", "m_IsOrthoGraphic", "m_Orthographic");
    NamedField<int32_t> onlyOld;
    onlyOld.name = "m_IsOrthoGraphic";
    onlyOld.value = 5;
    NamedField<int32_t> reader;
    reader.name = "m_Orthographic";
    // The stored tree has just the old name, so the lookup falls back to the rename.
    ReadThroughTree(reader, "RenameTarget", GenerateTree(onlyOld, "Old"), WriteDirect(onlyOld));
    EXPECT_EQ(reader.value, 5);

    TwoNames both;
    reader.value = 0;
    ReadThroughTree(reader, "RenameTarget", GenerateTree(both, "Old"), WriteDirect(both));
    // 2 belongs to the current name; the old name would have given 1.
    EXPECT_EQ(reader.value, 2);

    // Under another type name the rename does not apply.
    reader.value = 0;
    ReadThroughTree(reader, "OtherType", GenerateTree(onlyOld, "Old"), WriteDirect(onlyOld));
    EXPECT_EQ(reader.value, 0);

    // Two older names map to one current name.
    RegisterRenamedSerializedField("PhysicsLike", "m_SolverVelocityIterationCount", "m_DefaultSolverVelocityIterations");
    RegisterRenamedSerializedField("PhysicsLike", "m_SolverVelocityIterations", "m_DefaultSolverVelocityIterations");
    NamedField<int32_t> stored;
    stored.name = "m_SolverVelocityIterations";
    stored.value = 8;
    reader.name = "m_DefaultSolverVelocityIterations";
    ReadThroughTree(reader, "PhysicsLike", GenerateTree(stored, "Old"), WriteDirect(stored));
    EXPECT_EQ(reader.value, 8);
    const RenamedFieldSet* set = FindRenamedSerializedFields(GetRenamedSerializedFields(), "PhysicsLike", "m_DefaultSolverVelocityIterations");
    ASSERT_NE(set, nullptr);
    // Registering a second old name adds to the set of the current name and does not replace the
    // first.
    EXPECT_EQ(set->names.size(), 2u);
    // A missing table counts as one without renames.
    EXPECT_EQ(FindRenamedSerializedFields(nullptr, "PhysicsLike", "x"), nullptr);
}

TEST(TypeTreeReadTest, RenamedFieldTableOwningCopiesKeepsEachNameOnce)
{
    // With owning set, the table keeps its own text, so callers may reuse or free theirs.
    RenamedFieldTable table(kMemSerialization, true);
    char scratch[16] = "m_Old";
    table.Add("Type", scratch, "m_New");
    // The same name twice leaves one entry.
    table.Add("Type", scratch, "m_New");
    // The buffer has the same address but new text, so "m_Older" is new just when names are
    // compared by content.
    strcpy(scratch, "m_Older");
    table.Add("Type", scratch, "m_New");
    // Overwrites the text handed in; the set below must still hold both names.
    strcpy(scratch, "xxxxxxx");
    const RenamedFieldSet* set = table.Find("Type", "m_New");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->names.size(), 2u);
    EXPECT_TRUE(set->Contains("m_Old"));
    EXPECT_TRUE(set->Contains("m_Older"));
    EXPECT_EQ(table.Find("Type", "m_Other"), nullptr);
}

TEST(TypeTreeReadTest, FieldsThatAreNotStoredKeepTheirValues)
{
    NamedField<int32_t> stored;
    stored.value = 3;
    TypeTree tree = GenerateTree(stored, "T");
    const std::vector<uint8_t> bytes = WriteDirect(stored);
    dynamic_array<uint8_t> array;
    array.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(array);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, array.size(), 0, kMemTempAlloc).InitRead(&cache, 0, array.size());
    EXPECT_EQ(transfer.BeginTransfer(CommonString::Base(), "T", nullptr, true), 1);
    int32_t missing = 11;
    transfer.Transfer(missing, "m_Missing");
    EXPECT_EQ(missing, 11);
    EXPECT_FALSE(transfer.DidReadLastField());
    // A junk value that is not called. It shows that BeginTransfer resets the pointer when the
    // types match.
    ConversionFunction conversion = reinterpret_cast<ConversionFunction>(1);
    EXPECT_EQ(transfer.BeginTransfer("m_Field", CommonString::Int(), &conversion, false), 2);
    EXPECT_EQ(conversion, nullptr);
    EXPECT_TRUE(transfer.IsCurrentVersion());
    // The code now claims version 2 while the stored node has version 1, so it is no longer
    // current. The version belongs to the field that is open, so it is set between BeginTransfer
    // and EndTransfer.
    transfer.SetVersion(2);
    EXPECT_FALSE(transfer.IsCurrentVersion());
    EXPECT_TRUE(transfer.IsVersionAtMost(1));
    EXPECT_TRUE(transfer.IsVersion(1));
    transfer.EndTransfer();
    // The failed lookup of m_Missing had set this to false; a completed field turns it back.
    EXPECT_TRUE(transfer.DidReadLastField());
    // The same field can be opened again. -1 means that it was found with another type, and the
    // conversion pointer then says whether it can be read.
    EXPECT_EQ(transfer.BeginTransfer("m_Field", CommonString::Float(), &conversion, false), -1);
    EXPECT_NE(conversion, nullptr); // ("int", "float") is registered
    transfer.EndTransfer();
    // Still -1 without a conversion, so a caller must check the pointer before calling it.
    // EndTransfer is due in either case.
    EXPECT_EQ(transfer.BeginTransfer("m_Field", CommonString::Double(), &conversion, false), -1);
    EXPECT_EQ(conversion, nullptr);
    transfer.EndTransfer();
    // Closes the root, which has been open since the first BeginTransfer.
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

TEST(TypeTreeReadTest, RootNameMismatchIsReportedAndReadingGoesOn)
{
    // Must exist before the read to catch its message.
    SerializationLogCapture log;
    NamedField<int32_t> stored;
    stored.value = 4;
    TypeTree tree = GenerateTree(stored, "T");
    tree.SetName(tree.Root(), "NotBase");
    NamedField<int32_t> back;
    ReadThroughTree(back, "T", tree, WriteDirect(stored));
    EXPECT_EQ(back.value, 4);
    EXPECT_EQ(log.CountExact("name != m_OldBaseType.Name()"), 1);
}

TEST(TypeTreeReadTest, SwappedValuesAreReversed)
{
    // 42 with the high byte first. Unswapped on a little-endian machine these bytes would read as
    // 0x2A000000.
    const std::vector<uint8_t> bytes = {0, 0, 0, 0x2A};
    NamedField<int32_t> stored;
    NamedField<int32_t> back;
    ReadThroughTree(back, "T", GenerateTree(stored, "T"), bytes, kSwapEndianess);
    EXPECT_EQ(back.value, 42);
}

TEST(TypeTreeReadTest, AlignedBoolIsFoundAsFieldByFieldButReadInPlace)
{
    BoolAligned stored;
    stored.flag = true;
    stored.value = 6;
    const TypeTree tree = GenerateTree(stored, "B");
    const std::vector<uint8_t> bytes = WriteDirect(stored);
    dynamic_array<uint8_t> array;
    array.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(array);
    TypeTreeReadTransfer transfer;
    transfer.Init(tree.Root(), 0, array.size(), 0, kMemTempAlloc).InitRead(&cache, 0, array.size());
    transfer.BeginTransfer(CommonString::Base(), "B", nullptr, true);
    EXPECT_EQ(transfer.BeginTransfer("m_Flag", CommonString::Bool(), nullptr, false), 1);
    bool flag = false;
    // Reads at the place BeginTransfer found; the value has no node of its own below m_Flag.
    transfer.TransferBasicData(flag);
    EXPECT_TRUE(flag);
    transfer.EndTransfer();
    int32_t value = 0;
    transfer.Transfer(value, "m_Value");
    // m_Value is found at 4 although the flag ended at 1, because its alignment flag makes the
    // reader step over three padding bytes.
    EXPECT_EQ(value, 6);
    transfer.EndTransfer();
    // 1 byte, 3 of padding and 4 for the int.
    EXPECT_EQ(transfer.GetCachedReader().End(), 8u);
}

TEST(TypeTreeReadTest, StoredArrayCountsOfZeroOrLessSkipOnlyTheCount)
{
    NamedField<std::vector<EngineString>> stored;
    const TypeTree tree = GenerateTree(stored, "A");
    TypeTreeIterator field = tree.Root().FirstChild();
    for (int32_t count : {0, -3})
    {
        std::vector<uint8_t> bytes(4);
        memcpy(bytes.data(), &count, 4);
        // Filler behind the count: a skip that took elements from here would end beyond 4.
        bytes.resize(16, 0xEE);
        dynamic_array<uint8_t> array;
        array.assign(bytes.data(), bytes.data() + bytes.size());
        ByteArrayCacheReader cache(array);
        CachedReader reader;
        reader.InitRead(&cache, 0, array.size());
        uint64_t position = 0;
        TypeTreeReadTransfer::SkipNode(field, reader, position, false);
        EXPECT_EQ(position, 4u) << count;
        reader.End();
    }
}

// Stored trees are outside input: a count that cannot fit is refused, and a skip
// of elements that take no bytes ends at once.
TEST(TypeTreeReadTest, CorruptCountsAndTreesStayInsideTheObject)
{
    SerializationLogCapture log;
    NamedField<std::vector<int32_t>> stored;
    stored.value = {1, 2, 3};
    const TypeTree tree = GenerateTree(stored, "A");
    std::vector<uint8_t> bytes = WriteDirect(stored);
    const int32_t huge = 0x7FFFFFFF;
    // The count in front of the three elements becomes 0x7FFFFFFF while the data stays at 4 + 12 =
    // 16 bytes.
    memcpy(bytes.data(), &huge, 4);
    NamedField<std::vector<int32_t>> back;
    bool outOfBounds = false;
    ReadThroughTree(back, "A", tree, bytes, 0, &outOfBounds);
    EXPECT_TRUE(outOfBounds);
    // The count is refused before the array is sized, so no memory is requested for it.
    EXPECT_TRUE(back.value.empty());

    // An element node that claims variable size but has no children takes no bytes.
    TypeTree broken = tree;
    // Position 4 is the element: Base, m_Field, Array and size come before it.
    TypeTreeIterator element(&broken, 4);
    ASSERT_EQ(element.GetName(), CommonString::Data());
    element->m_ByteSize = -1;
    dynamic_array<uint8_t> array;
    array.assign(bytes.data(), bytes.data() + bytes.size());
    ByteArrayCacheReader cache(array);
    CachedReader reader;
    reader.InitRead(&cache, 0, array.size());
    uint64_t position = 0;
    TypeTreeReadTransfer::SkipNode(broken.Root(), reader, position, false);
    // Just the count was passed. Elements of no size cannot move the position, so they are not
    // walked one by one.
    EXPECT_EQ(position, 4u);
    reader.End();

    // Fixed sizes that run far past the object stop one byte after its end.
    TypeTree wide = tree;
    TypeTreeIterator(&wide, 4)->m_ByteSize = 0x7FFFFFFF;
    // The first reader was ended above, so the second skip gets its own.
    CachedReader second;
    second.InitRead(&cache, 0, array.size());
    position = 0;
    TypeTreeReadTransfer::SkipNode(wide.Root(), second, position, false);
    // 17 for 16 bytes of data. Stopping just past the end keeps the position from overflowing and
    // still shows that the skip ran out of the object.
    EXPECT_EQ(position, array.size() + 1);
    second.End();
}

TEST(TypeTreeReadTest, TypelessDataAndStreamingInfoRead)
{
    Blob stored;
    stored.count = 5;
    for (uint8_t i = 0; i < 5; ++i)
        stored.bytes.push_back(uint8_t(i + 10));
    stored.info.offset = 64;
    stored.info.size = 32;
    stored.info.path = "resources.resS";
    const TypeTree tree = GenerateTree(stored, "Blob");
    EXPECT_STREQ(TypeTreeIterator(&tree, 1).GetTypeName(), "TypelessData");
    // The alignment flag on the typeless node tells the reader of the three bytes that pad the
    // five data bytes to 8.
    EXPECT_EQ(tree.m_Nodes[1].m_MetaFlag & kAlignBytesFlag, kAlignBytesFlag);
    const std::vector<uint8_t> bytes = WriteDirect(stored);
    Blob back;
    // The tree reader stops after the last value it read: the path's alignment
    // padding is not consumed.
    EXPECT_EQ(ReadThroughTree(back, "Blob", tree, bytes), bytes.size() - 2);
    ASSERT_EQ(back.count, 5u);
    EXPECT_EQ(back.bytes[4], 14);
    EXPECT_EQ(back.info.offset, 64u);
    EXPECT_EQ(back.info.size, 32u);
    EXPECT_EQ(back.info.path, "resources.resS");
}
}
