/*
 * Exercises EngineString across its three storage forms: characters kept inline up to 15, an owned
 * heap block, and a reference to text that belongs to someone else. Tests drive a string through
 * edits, compare the text with a std::string or literal, and then look at the pointer, capacity,
 * form or memory label to see which storage path ran. Expected capacities are exact, so a change
 * to the growth policy shows up here even when the text stays right. The tests share no state and
 * can run in any order.
 */
#include "Runtime/utilities/EngineString.h"

#include "Runtime/utilities/PathNameUtility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace
{
// Steps of 7 modulo 26 give a, h, o, v, c and so on, visiting the whole alphabet before repeating.
// Neighbouring characters therefore differ, and a copy that is off by a few positions cannot
// compare equal.
std::string Pattern(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += char('a' + (i * 7) % 26);
    return text;
}

// Builds from size() instead of stopping at the terminator, so embedded zero bytes and a wrong
// stored length both show up in a comparison.
std::string Std(const EngineString& s)
{
    return std::string(s.c_str(), s.size());
}

// A string that has grown (or was built) to exactly this heap capacity.
EngineString WithCapacity(const char* text, size_t capacity)
{
    EngineString s(text);
    // Values up to 15 would leave a short string inline, so a caller that wants a heap block has
    // to pass more than that.
    s.reserve(capacity);
    return s;
}
} // namespace

TEST(EngineStringTest, FormsFollowLengthOnConstruction)
{
    EngineString empty;
    EXPECT_TRUE(empty.is_inline());
    EXPECT_EQ(empty.size(), 0u);
    // Capacity counts characters without the terminating zero, which is why a string of exactly 15
    // characters is still inline and one of 16 is the first to need a block.
    EXPECT_EQ(empty.capacity(), 15u);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.get_memory_label(), kMemString);

    EngineString fifteen("123456789012345");
    EXPECT_TRUE(fifteen.is_inline());
    EXPECT_EQ(fifteen.capacity(), 15u);

    EngineString sixteen("1234567890123456");
    EXPECT_FALSE(sixteen.is_inline());
    EXPECT_FALSE(sixteen.is_reference());
    EXPECT_EQ(sixteen.capacity(), 16u);
    EXPECT_STREQ(sixteen.c_str(), "1234567890123456");
    // The heap block starts on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sixteen.c_str()) % 16, 0u);

    EngineString labelled("abc", 3, kMemManager);
    EXPECT_EQ(labelled.get_memory_label(), kMemManager);
    // A null C string is accepted and gives an empty string.
    EXPECT_EQ(EngineString(nullptr).size(), 0u);
}

// When the text no longer fits, the new capacity is the larger of twice the old capacity and the
// length needed. 15 + 1 = 16 gives 30, while 15 + 40 = 55 exceeds 30 and gives 55. With a block of
// 40, 3 + 37 = 40 still fits and 3 + 38 = 41 doubles to 80.
TEST(EngineStringTest, AppendGrowthDoublesOrTakesTheNeed)
{
    struct Case
    {
        const char* start;
        size_t startCapacity; // 0: as constructed
        size_t appended;
        size_t expectedCapacity;
    } cases[] = {
        {"123456789012345", 0, 1, 30},     // full inline string
        {"123456789012345", 0, 40, 55},    // more than double: exactly the need
        {"abc", 40, 38, 80},               // heap 40 needing 41
        {"abc", 40, 37, 40},               // fits: no growth
        {"abc", 40, 100, 103},             // more than double: exactly the need
    };
    for (const Case& c : cases)
    {
        EngineString s = c.startCapacity != 0 ? WithCapacity(c.start, c.startCapacity) : EngineString(c.start);
        const std::string expected = std::string(c.start) + std::string(c.appended, 'x');
        // The temporary std::string lives until the end of the full expression, so its pointer
        // stays valid for the whole append.
        s.append(std::string(c.appended, 'x').c_str(), c.appended);
        EXPECT_EQ(s.capacity(), c.expectedCapacity) << c.start << " + " << c.appended;
        EXPECT_EQ(Std(s), expected);
        // The terminator is not part of size(), so the text comparison above would not notice if
        // it were missing.
        EXPECT_EQ(s.c_str()[s.size()], 0);
    }

    // Appending one character at a time passes through the inline form and then repeated
    // doublings: 15, 30, 60 and so on up to 1920.
    EngineString loop;
    std::string expected;
    for (int i = 0; i < 1000; ++i)
    {
        loop += char('a' + i % 26);
        expected += char('a' + i % 26);
    }
    EXPECT_EQ(Std(loop), expected);
}

// The source pointer lies inside the buffer being grown, so the old storage has to stay readable
// until its characters are copied. Length 5 doubles to 10 and stays inline, 10 and 15 move from
// inline to heap, and 16 and 40 move from one heap block to another.
TEST(EngineStringTest, AppendOfItsOwnCharactersSurvivesStorageMoves)
{
    for (size_t length : {5u, 10u, 15u, 16u, 40u})
    {
        const std::string text = Pattern(length);
        EngineString whole(text.c_str());
        whole.append(whole.c_str(), whole.size());
        EXPECT_EQ(Std(whole), text + text);

        EngineString part(text.c_str());
        // The source ends exactly where the appended text begins, so the old terminator is
        // overwritten without harming the characters still to be read.
        part.append(part.c_str() + 2, length - 2);
        EXPECT_EQ(Std(part), text + text.substr(2));

        EngineString viaOperator(text.c_str());
        // Here the argument is the string itself, so its length changes during the call as well as
        // its storage; the length to append has to be the one from before.
        viaOperator += viaOperator;
        EXPECT_EQ(Std(viaOperator), text + text);
    }
}

// Length 10 covers the inline form and 30 the heap form. Source and destination overlap, so the
// characters must be moved as memmove does; an unchanged pointer and capacity show that no new
// block was taken.
TEST(EngineStringTest, AssignFromItsOwnTextMovesDownWithoutAllocating)
{
    for (size_t length : {10u, 30u})
    {
        const std::string text = Pattern(length);
        EngineString s(text.c_str());
        const char* before = s.c_str();
        const size_t capacity = s.capacity();

        s.assign(s.c_str() + 2, length - 2);
        EXPECT_EQ(Std(s), text.substr(2));
        EXPECT_EQ(s.c_str(), before);
        EXPECT_EQ(s.capacity(), capacity);

        // A requested length running past the end is cut at the end of the old text.
        s.assign(s.c_str() + 3, 1000);
        // The first assign already dropped 2 characters and this one drops 3 more, hence offset 5
        // in the original. For length 10, 8 characters remain and the request for 1000 is cut to
        // 5.
        EXPECT_EQ(Std(s), text.substr(5));
        EXPECT_EQ(s.c_str(), before);
    }
}

TEST(EngineStringTest, AssignReusesOrReplacesTheHeapBlock)
{
    EngineString s(Pattern(40).c_str());
    const char* block = s.c_str();
    // Five characters would fit inline, but the string keeps its block of 40 so that later growth
    // need not allocate again.
    s = "short";
    EXPECT_EQ(s.c_str(), block) << "a large enough heap block is kept";
    EXPECT_EQ(s.capacity(), 40u);
    EXPECT_EQ(Std(s), "short");

    // Assignment does not use the doubling rule of append: going from 40 to 50 gives 50, not 80.
    s = Pattern(50).c_str();
    EXPECT_EQ(s.capacity(), 50u) << "a new block has exactly the new length";
    EXPECT_EQ(Std(s), Pattern(50));

    // Self-assignment must leave the text as it was, although source and destination are the same
    // storage.
    s.assign(s);
    EXPECT_EQ(Std(s), Pattern(50));
}

// The source lies in the very text being edited, so shifting the tail or changing the block could
// destroy it before it is read. The result must be as if the source had been copied first.
TEST(EngineStringTest, ReplaceCopiesInsideSourcesAside)
{
    // Sources on both sides of the stack-copy limit, inside the string, with the
    // tail moving left, right and not at all.
    const std::string text = Pattern(5000);
    struct Case
    {
        // Replacing 5 characters with 1999 moves the tail right, 3000 with 2000 moves it left, and
        // 2000 with 2000 leaves it in place. The case at 4999 replaces the last character with a
        // source, 3000 to 4999, that includes that character.
        size_t pos, count, srcOffset, srcLength;
    } cases[] = {
        {10, 5, 100, 1999}, {10, 5, 100, 2000}, {10, 3000, 100, 2000}, {0, 0, 0, 2500},
        {4000, 1000, 0, 1999}, {200, 2000, 0, 2000}, {4999, 1, 3000, 2000},
    };
    for (const Case& c : cases)
    {
        EngineString s(text.c_str());
        s.replace(c.pos, c.count, s.c_str() + c.srcOffset, c.srcLength);
        // The expected value takes its source from the untouched text, which gives the copy-first
        // meaning directly.
        std::string expected = text;
        expected.replace(c.pos, c.count, text.substr(c.srcOffset, c.srcLength));
        EXPECT_EQ(Std(s), expected) << c.pos << " " << c.count << " " << c.srcLength;
    }
}

TEST(EngineStringTest, ReplaceInsertEraseAndMakingRoom)
{
    struct Case
    {
        const char* start;
        // The count is clamped as well: at position 1 of "abc" a count of 100 removes just "bc".
        // With both values at size_t(-1), the clamping has to avoid a wrapped pos + count.
        size_t pos, count;
        const char* src;
        const char* expected;
    } cases[] = {
        {"hello world", 6, 5, "there", "hello there"},
        {"hello world", 0, 0, ">> ", ">> hello world"},
        {"hello world", 5, 6, "", "hello"},
        {"hello", 5, 0, " world and more text", "hello world and more text"},
        {"abc", 1, 100, "XYZ", "aXYZ"},
        // Positions past the end are clamped to the length.
        {"abc", 10, 2, "de", "abcde"},
        {"abc", size_t(-1), size_t(-1), "!", "abc!"},
    };
    for (const Case& c : cases)
    {
        EngineString s(c.start);
        s.replace(c.pos, c.count, c.src, strlen(c.src));
        EXPECT_EQ(Std(s), c.expected) << c.start << " @" << c.pos;
    }

    EngineString s("abcdef");
    s.insert(3, "123");
    EXPECT_EQ(Std(s), "abc123def");
    // Removes "c12", the three characters from index 2 on.
    s.erase(2, 3);
    EXPECT_EQ(Std(s), "ab3def");
    // With no count, everything from the position on is removed, here "ef".
    s.erase(4);
    EXPECT_EQ(Std(s), "ab3d");
    // Erasing past the end changes nothing, also for the largest possible position below.
    s.erase(99, 2);
    EXPECT_EQ(Std(s), "ab3d");
    s.erase(size_t(-1));
    EXPECT_EQ(Std(s), "ab3d");

    // A null source only shifts the tail and sets the length; the caller fills the gap.
    EngineString room("ab");
    room.replace(1, 0, nullptr, 20);
    // 2 + 20 = 22 characters, which also forces the move from inline to heap. 'b' travels from
    // index 1 to 21, and indexes 1 to 20 are not checked because their contents are up to the
    // caller. The assertion stops the test before index 21 is read from a shorter string.
    ASSERT_EQ(room.size(), 22u);
    EXPECT_EQ(room[0], 'a');
    EXPECT_EQ(room[21], 'b');
    EXPECT_EQ(room.c_str()[22], 0);
}

// A start at or past the end gives an empty string, and a count that runs over the end is cut:
// from 6, a count of 100 gives "world".
TEST(EngineStringTest, SubstrClampsAndKeepsTheLabel)
{
    EngineString s("hello world", 11, kMemManager);
    struct Case
    {
        size_t pos, count;
        const char* expected;
    } cases[] = {
        {0, EngineString::npos, "hello world"}, {6, 3, "wor"}, {6, 100, "world"},
        {11, 5, ""}, {12, 1, ""}, {size_t(-1), size_t(-1), ""},
    };
    for (const Case& c : cases)
    {
        EngineString sub = s.substr(c.pos, c.count);
        EXPECT_EQ(Std(sub), c.expected);
        // The result inherits the label of its source, even when it is empty.
        EXPECT_EQ(sub.get_memory_label(), kMemManager);
    }
}

// A reference holds a pointer to outside text. Copies share that pointer, and the first change to
// one of them gives that string its own storage while the others go on sharing.
TEST(EngineStringTest, ReferencesShareUntilChanged)
{
    const char outside[] = "referenced outside text";
    // sizeof includes the terminator, so one is taken off to get the 23 characters.
    const size_t length = sizeof(outside) - 1;
    EngineString ref = EngineString::CreateReference(outside, length, kMemManager);
    EXPECT_TRUE(ref.is_reference());
    EXPECT_EQ(ref.c_str(), outside);
    // The capacity of a reference equals its length, so any append has to leave the shared text.
    EXPECT_EQ(ref.capacity(), length);
    EXPECT_EQ(ref.get_memory_label(), kMemManager);

    EngineString copy(ref);
    EXPECT_TRUE(copy.is_reference());
    EXPECT_EQ(copy.c_str(), outside);
    EXPECT_EQ(copy.get_memory_label(), kMemManager);

    EngineString assigned(kMemDefault);
    assigned = ref;
    EXPECT_TRUE(assigned.is_reference());
    // Copy construction takes over the label, but assignment shares the text and keeps the label
    // the target was created with.
    EXPECT_EQ(assigned.get_memory_label(), kMemDefault);

    copy.append("!");
    EXPECT_FALSE(copy.is_reference());
    EXPECT_EQ(Std(copy), std::string(outside) + "!");
    // The doubling rule starts from the reference's capacity of 23: 24 characters are needed and
    // 46 are provided.
    EXPECT_EQ(copy.capacity(), 2 * length);

    EngineString replaced(ref);
    replaced.replace(0, 10, "R", 1);
    EXPECT_FALSE(replaced.is_reference());
    EXPECT_EQ(Std(replaced), "R outside text");

    EngineString resized(ref);
    resized.resize(4);
    EXPECT_EQ(Std(resized), "refe");
    // Clearing also gives up the reference instead of keeping a zero-length one.
    EngineString cleared(ref);
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_FALSE(cleared.is_reference());

    // None of the edits above may have written through the shared pointer.
    EXPECT_STREQ(outside, "referenced outside text");
    EXPECT_TRUE(ref.is_reference());
}

// The in-place move used for owned text is not allowed here, because it would write into the
// outside array. The remainder is copied out instead: offset 2 leaves 24 characters for a heap
// block, and offset 20 leaves 6 that fit inline.
TEST(EngineStringTest, ReferenceAssignedFromItsOwnCharactersBecomesAnOwnedCopy)
{
    char outside[] = "0123456789abcdefghijklmnop";
    const std::string original = outside;
    for (size_t offset : {2u, 20u})
    {
        EngineString ref = EngineString::CreateReference(outside, strlen(outside));
        ref.assign(ref.c_str() + offset, 1000);
        EXPECT_FALSE(ref.is_reference());
        EXPECT_EQ(Std(ref), original.substr(offset));
        EXPECT_EQ(std::string(outside), original);
    }
}

// Adopting such a reference would leave the string pointing into storage that it is itself about
// to give up or overwrite, so the characters are copied whether the string is inline or on the
// heap.
TEST(EngineStringTest, AssigningAReferenceIntoItsOwnStorageCopies)
{
    EngineString inlineString("short text");
    inlineString = EngineString::CreateReference(inlineString.c_str() + 6, 4);
    EXPECT_FALSE(inlineString.is_reference());
    EXPECT_EQ(Std(inlineString), "text");

    EngineString heap(Pattern(40).c_str());
    heap = EngineString::CreateReference(heap.c_str() + 10, 30);
    EXPECT_FALSE(heap.is_reference());
    EXPECT_EQ(Std(heap), Pattern(40).substr(10));
}

TEST(EngineStringTest, DestroyingAReferenceFreesNothing)
{
    // The referenced text sits on the stack; freeing it would be reported by the
    // address sanitizer.
    char outside[64] = "text on the stack that is long enough for a heap block";
    {
        EngineString ref = EngineString::CreateReference(outside, strlen(outside));
        // The copy refers to the same array, so two destructors run at the end of this block and
        // neither may free it.
        EngineString copy = ref;
    }
    EXPECT_STREQ(outside, "text on the stack that is long enough for a heap block");
}

// Unlike append, reserve takes the requested capacity literally and can lower it, down to the
// current length. At 15 or less a text that fits returns to the inline form and its block is no
// longer needed.
TEST(EngineStringTest, ReserveMovesBetweenForms)
{
    EngineString s("abc");
    s.reserve(10);
    EXPECT_TRUE(s.is_inline());
    s.reserve(100);
    EXPECT_FALSE(s.is_inline());
    EXPECT_EQ(s.capacity(), 100u);
    s.reserve(20);
    EXPECT_EQ(s.capacity(), 20u) << "reserve can shrink a heap block";
    s.reserve(15);
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ(Std(s), "abc");

    const char outside[] = "outside";
    EngineString small = EngineString::CreateReference(outside, 7);
    // A reference becomes owned even though its capacity of 7 already covers the request.
    small.reserve(7);
    EXPECT_TRUE(small.is_inline());
    EXPECT_EQ(Std(small), "outside");
    EngineString large = EngineString::CreateReference(outside, 7);
    large.reserve(32);
    EXPECT_EQ(large.capacity(), 32u);
    EXPECT_EQ(Std(large), "outside");

    EngineString longText(Pattern(30).c_str());
    longText.reserve(3);
    EXPECT_EQ(longText.capacity(), 30u) << "never below the length";
}

// Taking ownership allocates exactly the length, and text of 15 characters or fewer goes inline
// instead of to the heap.
TEST(EngineStringTest, MakeOwnedAndResize)
{
    const std::string longText = Pattern(20);
    EngineString ref = EngineString::CreateReference(longText.c_str(), longText.size(), kMemManager);
    ref.MakeOwned();
    EXPECT_FALSE(ref.is_reference());
    EXPECT_EQ(ref.capacity(), 20u);
    EXPECT_EQ(ref.get_memory_label(), kMemManager);
    // A different address proves that the text was copied and not merely relabelled.
    EXPECT_NE(ref.c_str(), longText.c_str());

    EngineString shortRef = EngineString::CreateReference("tiny", 4);
    shortRef.MakeOwned();
    EXPECT_TRUE(shortRef.is_inline());
    EXPECT_EQ(Std(shortRef), "tiny");

    EngineString s("ab");
    s.resize(40, '-');
    EXPECT_EQ(s.capacity(), 40u) << "resize sets exactly the length, no doubling";
    EXPECT_EQ(Std(s), "ab" + std::string(38, '-'));
    s.resize(1);
    EXPECT_EQ(Std(s), "a");
    // Shrinking has to write a new terminator at the new end, since old characters still follow
    // it.
    EXPECT_EQ(s.c_str()[1], 0);
}

// The label decides which allocator account a heap block is freed under, so it belongs to the
// string object: construction from another string takes its label, and assignment leaves the
// target's alone.
TEST(EngineStringTest, LabelsFollowCopyAndAssignmentRules)
{
    EngineString source(Pattern(30).c_str(), 30, kMemManager);

    EngineString copy(source);
    EXPECT_EQ(copy.get_memory_label(), kMemManager);

    EngineString moved(std::move(copy));
    EXPECT_EQ(moved.get_memory_label(), kMemManager);
    EXPECT_EQ(Std(moved), Pattern(30));

    EngineString target(kMemDefault);
    target = source;
    EXPECT_EQ(target.get_memory_label(), kMemDefault);

    // Moving a heap block between labels would free it under the wrong label, so the
    // text is copied instead; a matching label steals the block.
    EngineString other(kMemDefault);
    EngineString donor(source);
    other = std::move(donor);
    EXPECT_EQ(other.get_memory_label(), kMemDefault);
    EXPECT_EQ(Std(other), Pattern(30));

    EngineString same(kMemManager);
    EngineString sameDonor(source);
    const char* block = sameDonor.c_str();
    same = std::move(sameDonor);
    // The same address shows that the block changed hands without a copy. The donor has to end up
    // empty, or both destructors would free one block.
    EXPECT_EQ(same.c_str(), block);
    EXPECT_TRUE(sameDonor.empty());

    EXPECT_EQ(EngineString("from a C string").get_memory_label(), kMemString);
    // Concatenation with a C string on either side is new text: label String.
    EXPECT_EQ((source + "x").get_memory_label(), kMemString);
    EXPECT_EQ(("x" + source).get_memory_label(), kMemString);
    EXPECT_EQ((source + source).get_memory_label(), kMemManager);
}

// Moving an object with memcpy is valid only if it holds no pointer into itself, so both the
// inline and the heap form are tried.
TEST(EngineStringTest, StringsAreBitwiseRelocatable)
{
    for (const char* text : {"inline", "a text long enough to live on the heap"})
    {
        alignas(EngineString) unsigned char first[sizeof(EngineString)];
        alignas(EngineString) unsigned char second[sizeof(EngineString)];
        new (first) EngineString(text);
        memcpy(second, first, sizeof(EngineString));
        // Wiping the old bytes exposes an inline string that still reads from its former address.
        memset(first, 0xcd, sizeof(EngineString));
        EngineString* relocated = reinterpret_cast<EngineString*>(second);
        EXPECT_STREQ(relocated->c_str(), text);
        // Appending checks that the relocated object can still grow and release its storage, not
        // just be read.
        relocated->append("!");
        EXPECT_EQ(Std(*relocated), std::string(text) + "!");
        // Only the relocated object is destroyed. The bytes in the first buffer no longer count as
        // an owner, and a second destructor call would free the same block twice.
        relocated->~EngineString();
    }
}

TEST(EngineStringTest, Searches)
{
    // Indexes used below: slashes at 4 and 7, "file" at 8, dots at 12 and 17, "ext" from 18 to 20,
    // length 21.
    const EngineString s("path/to/file.name.ext");
    const size_t npos = EngineString::npos;
    EXPECT_EQ(s.find('/'), 4u);
    EXPECT_EQ(s.find('/', 5), 7u);
    EXPECT_EQ(s.find('#'), npos);
    // A start past the end finds nothing.
    EXPECT_EQ(s.find('p', 100), npos);
    EXPECT_EQ(s.find("file"), 8u);
    EXPECT_EQ(s.find("file", 9), npos);
    // An empty search text matches at the start position.
    EXPECT_EQ(s.find(""), 0u);
    EXPECT_EQ(s.find("ext", 18), 18u);
    EXPECT_EQ(s.rfind('.'), 17u);
    // The second argument of the backward searches is the last index considered, so 16 skips the
    // dot at 17 and finds the one at 12.
    EXPECT_EQ(s.rfind('.', 16), 12u);
    EXPECT_EQ(s.rfind('p', 0), 0u);
    EXPECT_EQ(s.rfind('#'), npos);
    EXPECT_EQ(s.rfind("a"), 14u);
    EXPECT_EQ(s.rfind("path"), 0u);
    EXPECT_EQ(s.find_first_of("./"), 4u);
    EXPECT_EQ(s.find_first_of("./", 8), 12u);
    EXPECT_EQ(s.find_first_of("#"), npos);
    EXPECT_EQ(s.find_first_not_of("pathto/"), 8u);
    EXPECT_EQ(s.find_last_of("/"), 7u);
    EXPECT_EQ(s.find_last_of("/", 6), 4u);
    EXPECT_EQ(s.find_last_not_of("ext."), 15u);
    // The set holds every character of the string, so the search runs off the front.
    EXPECT_EQ(s.find_last_not_of("path/tofilenamext."), npos);
    // On an empty string a backward search must not start at size() - 1, which would wrap to a
    // huge index.
    EXPECT_EQ(EngineString().rfind('a'), npos);
    EXPECT_EQ(EngineString().find_last_of("a"), npos);
}

// Bytes compare as unsigned values: 0x80 is 128 and sorts after 'a' (97), although a signed char
// would make it negative. When one text is a prefix of the other, the shorter one is less.
TEST(EngineStringTest, ComparisonIsBytewiseUnsigned)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"abc", "abd", true}, {"abd", "abc", false}, {"ab", "abc", true}, {"abc", "ab", false},
        {"", "a", true}, {"a", "a", false}, {"Z", "a", true}, {"\x80", "a", false}, {"a", "\xff", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineString(c.a) < EngineString(c.b), c.less) << c.a << " < " << c.b;

    EXPECT_TRUE(EngineString("abc") == "abc");
    EXPECT_TRUE("abc" == EngineString("abc"));
    EXPECT_TRUE(EngineString("abc") != EngineString("abcd"));
    // Equality is by length and bytes, so embedded zero bytes count.
    EXPECT_FALSE(EngineString("a\0b", 3) == EngineString("a\0c", 3));
    EXPECT_TRUE(EngineString("a\0b", 3) == EngineString("a\0b", 3));
    EXPECT_EQ(Std(EngineString("ab") + "cd" + EngineString("ef") + 'g'), "abcdefg");
    EXPECT_EQ(Std("<" + EngineString("x")), "<x");
}

// The conversion writes in place, so a reference must first become owned or the const array would
// be modified. The 19 characters get a block of exactly that size under the same label.
TEST(EngineStringTest, ConvertBackslashesToSlashesOwnsReferencesFirst)
{
    const char outside[] = "C:\\dir\\sub\\file.txt";
    EngineString ref = EngineString::CreateReference(outside, strlen(outside), kMemManager);
    ConvertBackslashesToSlashes(ref);
    EXPECT_EQ(Std(ref), "C:/dir/sub/file.txt");
    EXPECT_FALSE(ref.is_reference());
    EXPECT_EQ(ref.capacity(), ref.size());
    EXPECT_EQ(ref.get_memory_label(), kMemManager);
    EXPECT_STREQ(outside, "C:\\dir\\sub\\file.txt");

    EngineString owned("a\\b");
    ConvertBackslashesToSlashes(owned);
    EXPECT_EQ(Std(owned), "a/b");
}
