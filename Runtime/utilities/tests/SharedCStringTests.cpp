/*
 * Pins down the block of common strings and the string class built on it. Text found in the block
 * is shared by pointer and carries no count; other text is copied into a counted allocation that
 * copies of the string share. The lookup index is process-wide and decides which of the two a text
 * gets, so the fixture creates it before a test and restores the earlier state afterwards. The
 * remaining tests cover the index's alignment, in a child process, and counting across threads.
 */
#include "Runtime/utilities/SharedCString.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/CommonStringTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// The common names with their byte offsets. The offsets are stored in serialized type
// trees, so any change to the block must fail here.
const struct
{
    // Each offset is the previous one plus that text's length and its terminator: "AABB" at 0
    // takes 5 bytes, so "AnimationClip" starts at 5 and, with 14 bytes, the next entry starts at
    // 19.
    size_t offset;
    const char* text;
} kCommonStrings[] = {
    {0, "AABB"}, {5, "AnimationClip"}, {19, "AnimationCurve"}, {34, "AnimationState"},
    {49, "Array"}, {55, "Base"}, {60, "BitField"}, {69, "bitset"}, {76, "bool"}, {81, "char"},
    {86, "ColorRGBA"}, {96, "Component"}, {106, "data"}, {111, "deque"}, {117, "double"},
    {124, "dynamic_array"}, {138, "FastPropertyName"}, {155, "first"}, {161, "float"},
    {167, "Font"}, {172, "GameObject"}, {183, "Generic Mono"}, {196, "GradientNEW"}, {208, "GUID"},
    {213, "GUIStyle"}, {222, "int"}, {226, "list"}, {231, "long long"}, {241, "map"},
    {245, "Matrix4x4f"}, {256, "MdFour"}, {263, "MonoBehaviour"}, {277, "MonoScript"},
    {288, "m_ByteSize"}, {299, "m_Curve"}, {307, "m_EditorClassIdentifier"},
    {331, "m_EditorHideFlags"}, {349, "m_Enabled"}, {359, "m_ExtensionPtr"}, {374, "m_GameObject"},
    {387, "m_Index"}, {395, "m_IsArray"}, {405, "m_IsStatic"}, {416, "m_MetaFlag"}, {427, "m_Name"},
    {434, "m_ObjectHideFlags"}, {452, "m_PrefabInternal"}, {469, "m_PrefabParentObject"},
    {490, "m_Script"}, {499, "m_StaticEditorFlags"}, {519, "m_Type"}, {526, "m_Version"},
    {536, "Object"}, {543, "pair"}, {548, "PPtr<Component>"}, {564, "PPtr<GameObject>"},
    {581, "PPtr<Material>"}, {596, "PPtr<MonoBehaviour>"}, {616, "PPtr<MonoScript>"},
    {633, "PPtr<Object>"}, {646, "PPtr<Prefab>"}, {659, "PPtr<Sprite>"}, {672, "PPtr<TextAsset>"},
    {688, "PPtr<Texture>"}, {702, "PPtr<Texture2D>"}, {718, "PPtr<Transform>"}, {734, "Prefab"},
    {741, "Quaternionf"}, {753, "Rectf"}, {759, "RectInt"}, {767, "RectOffset"}, {778, "second"},
    {785, "set"}, {789, "short"}, {795, "size"}, {800, "SInt16"}, {807, "SInt32"}, {814, "SInt64"},
    {821, "SInt8"}, {827, "staticvector"}, {840, "string"}, {847, "TextAsset"}, {857, "TextMesh"},
    {866, "Texture"}, {874, "Texture2D"}, {884, "Transform"}, {894, "TypelessData"},
    {907, "UInt16"}, {914, "UInt32"}, {921, "UInt64"}, {928, "UInt8"}, {934, "unsigned int"},
    {947, "unsigned long long"}, {966, "unsigned short"}, {981, "vector"}, {988, "Vector2f"},
    {997, "Vector3f"}, {1006, "Vector4f"}, {1015, "m_ScriptingClassIdentifier"}, {1042, "Gradient"},
    {1051, "Type*"}, {1057, "int2_storage"}, {1070, "int3_storage"}, {1083, "BoundsInt"},
    {1093, ""},
};

// Runs each test with the index in the state it asks for and puts the process-wide
// state back afterwards.
class SharedCStringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be read before the index is created, or TearDown would always believe it had been
        // there.
        m_HadIndex = GetCommonStringTable() != nullptr;
        CreateCommonStringIndex();
    }
    void TearDown() override
    {
        // A test may have destroyed the index or left it standing, so creation has to be harmless
        // when one already exists.
        if (m_HadIndex)
            CreateCommonStringIndex();
        else
            DestroyCommonStringIndex();
    }
    bool m_HadIndex = false;
};
} // namespace

// Plain TEST rather than the fixture: the block is constant data and is readable without the
// index.
TEST(CommonStringTableTest, BlockContentAndOffsetsAreFixed)
{
    ASSERT_EQ(sizeof(kCommonStrings) / sizeof(kCommonStrings[0]), kCommonStringEntryCount);
    // The last entry is the empty string at 1093, whose terminator is the final byte: 1093 + 1 =
    // 1094.
    EXPECT_EQ(sizeof(CommonStringTable), 1094u);
    size_t offset = 0;
    for (const auto& entry : kCommonStrings)
    {
        EXPECT_EQ(offset, entry.offset) << entry.text;
        EXPECT_STREQ(CommonStringTable + entry.offset, entry.text);
        // Steps by the length found in the block, not the one in the list, so the walk proves the
        // entries lie end to end with no gaps.
        offset += strlen(CommonStringTable + offset) + 1;
    }
    EXPECT_EQ(offset, kCommonStringTableSize);
    // "BoundsInt" starts at 1083 and has 9 characters, so 1092 is its terminator. The zero after
    // it is the empty string itself, which is the address the empty accessor must return.
    EXPECT_EQ(CommonStringTable[1092], 0);
    EXPECT_EQ(CommonStringTable[1093], 0);
    EXPECT_EQ(GetCommonStringEmpty(), CommonStringTable + 1093);
}

TEST_F(SharedCStringTest, IndexFindsEveryEntryInTheBlock)
{
    const CommonStringIndex* index = GetCommonStringTable();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->m_Label, kMemString);
    size_t entries = 0;
    // The bucket sizes must add up to the entry count, so an entry dropped or inserted twice shows
    // even if lookups still succeed.
    for (const dynamic_array<CommonStringIndex::Entry>& bucket : index->m_Buckets)
    {
        EXPECT_EQ(bucket.capacity(), bucket.size()) << "buckets are shrunk to their size";
        entries += bucket.size();
    }
    EXPECT_EQ(entries, kCommonStringEntryCount);

    for (const auto& entry : kCommonStrings)
    {
        // A pointer into the block would be returned without any search; the copy forces the
        // lookup by text.
        const std::string copy = entry.text; // equal text at another address
        EXPECT_EQ(index->Find(copy.c_str()), CommonStringTable + entry.offset) << entry.text;
    }
    EXPECT_EQ(index->Find(nullptr), nullptr);
    // A common name with a suffix must not match, and neither must one in another case.
    EXPECT_EQ(index->Find("GameObject2"), nullptr);
    EXPECT_EQ(index->Find("aabb"), nullptr);
    // Any pointer inside the block is taken as it is, even mid-entry.
    EXPECT_EQ(index->Find(CommonStringTable + 2), CommonStringTable + 2);

    // Known results of 32-bit FNV-1a; the empty text gives the offset basis unchanged.
    EXPECT_EQ(CommonStringIndex::Hash(""), 0x811c9dc5u);
    EXPECT_EQ(CommonStringIndex::Hash("a"), 0xe40c292cu);
    EXPECT_EQ(CommonStringIndex::Hash("foobar"), 0xbf9cf968u);
}

TEST_F(SharedCStringTest, CommonTextsAreSharedWithoutCounting)
{
    SharedCString empty;
    EXPECT_EQ(empty.c_str(), GetCommonStringEmpty());

    for (const char* text : {"AABB", "m_Name", "BoundsInt", ""})
    {
        const std::string copy = text;
        SharedCString s;
        s.Assign(copy.c_str());
        EXPECT_TRUE(s.IsCommon()) << text;
        EXPECT_EQ(s.c_str(), GetCommonStringTable()->Find(text));
        // Zero marks a text without a count: nothing is allocated, so there is nothing to free.
        EXPECT_EQ(s.GetRefCount(), 0);
        SharedCString other(s);
        EXPECT_EQ(other.c_str(), s.c_str());
        // Release leaves a null pointer, whereas Clear goes back to the empty string. The source
        // must keep its text either way.
        other.Release();
        EXPECT_EQ(other.c_str(), nullptr);
        EXPECT_STREQ(s.c_str(), text);
    }
    SharedCString aabb("AABB");
    EXPECT_EQ(aabb.c_str(), CommonStringTable);

    // Assigning null gives the empty common string, so c_str() can still be read.
    SharedCString fromNull;
    fromNull.Assign(nullptr);
    EXPECT_EQ(fromNull.c_str(), GetCommonStringEmpty());
}

TEST_F(SharedCStringTest, CountedTextsAreCopiedAndShared)
{
    SharedCString a;
    SharedCString b;
    a.Assign("GameObject2");
    b.Assign("GameObject2");
    EXPECT_FALSE(a.IsCommon());
    EXPECT_NE(a.c_str(), b.c_str()) << "no interning outside the common block";
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_EQ(a, b);
    // A block aligned to 16 plus the 8-byte header puts the first character at 8 modulo 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.c_str()) % 16, 8u) << "characters follow the 8-byte header";

    // Assignment drops b's own copy and joins a's, raising that count from 1 to 2.
    b = a;
    EXPECT_EQ(b.c_str(), a.c_str());
    EXPECT_EQ(a.GetRefCount(), 2);
    {
        SharedCString third(b);
        EXPECT_EQ(a.GetRefCount(), 3);
    }
    // Gives up b's share only: the count falls to 1 and a keeps its characters.
    b.Clear();
    EXPECT_EQ(b.c_str(), GetCommonStringEmpty());
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_STREQ(a.c_str(), "GameObject2");

    // A label given at construction is kept; without one the string uses kMemString.
    SharedCString labelled("a name of some object", kMemManager);
    EXPECT_EQ(labelled.GetMemoryLabel(), kMemManager);
    EXPECT_EQ(SharedCString("other").GetMemoryLabel(), kMemString);
}

TEST_F(SharedCStringTest, SelfAssignmentKeepsTheValue)
{
    SharedCString s("not a common name");
    // The argument points into the string's own buffer, whose only owner is s. Releasing it before
    // copying would read freed memory.
    s.Assign(s.c_str());
    EXPECT_STREQ(s.c_str(), "not a common name");
    EXPECT_EQ(s.GetRefCount(), 1);

    SharedCString shared(s);
    // The source buffer is shared here and the label changes, so s needs a new allocation. The old
    // buffer stays with the other string, whose count drops from 2 to 1.
    s.Assign(s.c_str(), kMemManager);
    EXPECT_STREQ(s.c_str(), "not a common name");
    EXPECT_EQ(s.GetMemoryLabel(), kMemManager);
    EXPECT_EQ(shared.GetRefCount(), 1);

    SharedCString& alias = shared;
    // With a count of 1, releasing the old value before retaining the new one would free the text
    // being assigned.
    shared = alias;
    EXPECT_STREQ(shared.c_str(), "not a common name");
    EXPECT_EQ(shared.GetRefCount(), 1);
}

// The index is "String" memory aligned to 16. The debug allocator places each block as
// near the end of its pages as the block's alignment allows, so there an index asked
// for with a smaller alignment lies off 16. In a child, which sets that allocator up.
namespace
{
// Exits 0 when the index is aligned to 16 under the debug allocator.
[[noreturn]] void MakeTheIndexUnderTheDebugAllocator()
{
    static const char* argv[] = {"player", "-debugallocator"};
    SetupCommandLine(2, argv);
    GetMemoryManager().InitializeMainThread();
    // A separate exit code tells a child that never got debug routing from one whose index is
    // misaligned.
    if (!GetMemoryManager().IsDebugRouting())
        std::_Exit(2);
    // Rebuilds the index so that the address checked comes from an allocation made under debug
    // routing.
    DestroyCommonStringIndex();
    CreateCommonStringIndex();
    std::_Exit(reinterpret_cast<uintptr_t>(GetCommonStringTable()) % 16 == 0 ? 0 : 1);
}
} // namespace

TEST(CommonStringTableDeathTest, TheIndexIsAlignedTo16)
{
    // The threadsafe style runs the test binary afresh for the child, so the command line and
    // memory manager are set up there without touching this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MakeTheIndexUnderTheDebugAllocator(), testing::ExitedWithCode(0), "");
}

TEST_F(SharedCStringTest, WithoutTheIndexOnlyBlockPointersAreCommon)
{
    // Without an index there is no search by text, so even "AABB" becomes a counted copy. A
    // pointer into the block is still recognised by its address.
    DestroyCommonStringIndex();
    ASSERT_EQ(GetCommonStringTable(), nullptr);
    SharedCString byText("AABB");
    EXPECT_FALSE(byText.IsCommon());
    EXPECT_EQ(byText.GetRefCount(), 1);
    SharedCString byPointer(CommonStringTable + 5);
    EXPECT_EQ(byPointer.c_str(), CommonStringTable + 5);
    EXPECT_STREQ(byPointer.c_str(), "AnimationClip");
    EXPECT_EQ(FindCommonString(nullptr, "AABB"), nullptr);

    // The same lookup succeeds again once the index exists.
    CreateCommonStringIndex();
    EXPECT_EQ(FindCommonString(GetCommonStringTable(), "AABB"), CommonStringTable);
}

TEST_F(SharedCStringTest, CountsSurviveSharingAcrossThreads)
{
    SharedCString original("shared between threads");
    std::vector<std::thread> threads;
    // Each pass takes two shares and drops both, so four threads hold at most 8 beside the
    // original. Any lost update would leave the final count off 1, or free the text while it is in
    // use.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&original] {
            for (int i = 0; i < 20000; ++i)
            {
                SharedCString copy(original);
                SharedCString second;
                second = copy;
            }
        });
    // The threads hold a reference to the original, so they must end before its count is read or
    // it goes out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(original.GetRefCount(), 1);
    EXPECT_STREQ(original.c_str(), "shared between threads");
}
