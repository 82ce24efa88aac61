/*
 * Checks how keyword and tag names are turned into small integers and back, and how keyword sets
 * are parsed from text, joined and compared. A name keeps its number for the life of the process,
 * so these tests share one registry and measure new keywords from the index the first one receives
 * instead of expecting fixed values. The test that uses the registry up runs in a process of its
 * own. The last test interns names from several threads at once and compares what each was told.
 */
#include "Runtime/shaders/ShaderKeywords.h"

#include "Runtime/shaders/ShaderTags.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

TEST(ShaderKeywordTest, BuiltinsHoldTheirIndicesAndNewNamesFollowInOrder)
{
    const struct
    {
        const char* name;
        int index;
    } builtins[] = {{"SPOT", 0}, {"SHADOWS_SCREEN", 6}, {"QUARN_HDR_ON", 23}, {"LOD_FADE_PERCENTAGE", 24}, {"LOD_FADE_CROSSFADE", 25},
        {"INSTANCING_ON", 26}, {"EDITOR_VISUALIZATION", 32}};
    for (const auto& entry : builtins)
    {
        EXPECT_EQ(entry.index, GetShaderKeywordIndex(entry.name)) << entry.name;
        EXPECT_STREQ(entry.name, GetShaderKeywordName(entry.index));
    }
    const int first = GetShaderKeywordIndex("QUARN_TEST_KEYWORD_FIRST");
    // A lower bound only, since other tests in the same process may already have added names after
    // the built-in ones.
    EXPECT_GE(first, 33);
    EXPECT_EQ(first + 1, GetShaderKeywordIndex("QUARN_TEST_KEYWORD_SECOND"));
    // Asking again for a known name uses up no index, which is why the next new spelling gets
    // first + 2 and not first + 3.
    EXPECT_EQ(first, GetShaderKeywordIndex("QUARN_TEST_KEYWORD_FIRST"));
    // Case matters.
    EXPECT_EQ(first + 2, GetShaderKeywordIndex("quarn_test_keyword_first"));
    EXPECT_STREQ("QUARN_TEST_KEYWORD_SECOND", GetShaderKeywordName(first + 1));
    // Indices outside the registry give an empty string, not null: EXPECT_STREQ would fail on a
    // null pointer here.
    EXPECT_STREQ("", GetShaderKeywordName(300));
    EXPECT_STREQ("", GetShaderKeywordName(-1));

    ShaderKeywordSet set;
    EXPECT_TRUE(set.IsEmpty());
    set.Enable(first);
    set.Enable(255);
    EXPECT_TRUE(set.IsEnabled(first));
    EXPECT_TRUE(set.IsEnabled(255));
    // Bit 255 lives in word 255 / 64 = 3 at position 255 % 64 = 63. The whole word is compared, so
    // this also needs first to be below 192, outside that word.
    EXPECT_EQ(uint64_t(1) << 63, set.words[3]);
    ShaderKeywordSet other;
    other.Enable(255);
    EXPECT_TRUE(set.Intersects(other));
    set.Disable(255);
    // The bit for first is still set here, so the answer comes from having no bit in common, not
    // from an empty set.
    EXPECT_FALSE(set.Intersects(other));
}

// Filling the registry is for good, so it is done in a child process: one started
// afresh, since a child forked while another thread held the heap's lock waits for it
// for ever.
TEST(ShaderKeywordDeathTest, AFullRegistryAnswersMinusOneSetsNoBitAndRegistersNoMore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child registers names until one gets index 255, so it does not matter how many were
    // taken before. The extra name is asked for twice to show that a refusal leaves nothing
    // registered. EXPECT_EXIT matches standard error only, hence the redirected log and the
    // printed answers, and _exit does not flush stdio, so fflush comes first.
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO); // the log writes to standard output
        int last = 0;
        for (int i = 0; last < kMaxShaderKeywords - 1; ++i)
            last = GetShaderKeywordIndex(("QUARN_TEST_FILL_" + std::to_string(i)).c_str());
        const int over = GetShaderKeywordIndex("QUARN_TEST_ONE_TOO_MANY");
        const int again = GetShaderKeywordIndex("QUARN_TEST_ONE_TOO_MANY");
        const bool kept = strcmp(GetShaderKeywordName(255), "QUARN_TEST_ONE_TOO_MANY") != 0;
        // A set made from the name selects nothing, not the last keyword's variants.
        ShaderKeywordSet set;
        ShaderKeywordSet::FromKeywordString(EngineString("QUARN_TEST_ONE_TOO_MANY"), set);
        fprintf(stderr, "answers %d %d, kept %d, empty %d\n", over, again, kept ? 1 : 0, set.IsEmpty() ? 1 : 0);
        fflush(stderr);
        _exit(0);
    }, ::testing::ExitedWithCode(0),
        "Maximum number \\(256\\) of shader keywords exceeded, keyword QUARN_TEST_ONE_TOO_MANY will be ignored.\n"
        "You will have to delete some shaders or make them use less keywords.\n"
        "Keywords used in project now: DIRECTIONAL DIRECTIONAL_COOKIE .* QUARN_TEST_FILL_0 .*answers -1 -1, kept 1, empty 1");
}

TEST(ShaderKeywordTest, KeywordStringsSplitOnSpacesOnlyAndJoinSorted)
{
    const struct
    {
        const char* text;
        std::vector<int> bits;
    } cases[] = {{"", {}}, {"   ", {}}, {" SPOT  POINT ", {0, 3}}, {"DIRECTIONAL", {1}}};
    for (const auto& entry : cases)
    {
        ShaderKeywordSet set;
        // A bit set beforehand shows that parsing replaces the set instead of adding to it; even
        // the empty text has to clear it.
        set.Enable(200);
        ShaderKeywordSet::FromKeywordString(EngineString(entry.text), set);
        ShaderKeywordSet expected;
        for (int bit : entry.bits)
            expected.Enable(bit);
        EXPECT_TRUE(set == expected) << "'" << entry.text << "'";
    }
    // A tab belongs to the name.
    ShaderKeywordSet tabbed;
    // The whole text counts as one keyword, so one bit is set and it is not SPOT's bit 0.
    ShaderKeywordSet::FromKeywordString(EngineString("SPOT\tPOINT"), tabbed);
    EXPECT_EQ(1, tabbed.CountEnabled());
    EXPECT_FALSE(tabbed.IsEnabled(0));
    // Past the stack buffer the text still parses.
    std::string longText(2500, 'X');
    // SPOT stands at the very end of the 2505 characters, so its bit shows that the parser got
    // through all of them.
    longText += " SPOT";
    ShaderKeywordSet longSet;
    ShaderKeywordSet::FromKeywordString(EngineString(longText.c_str()), longSet);
    EXPECT_TRUE(longSet.IsEnabled(0));

    EngineString joined;
    ShaderKeywordSet empty;
    empty.ToKeywordString(joined);
    EXPECT_STREQ("", joined.c_str());
    // The indices are POINT 3, DIRECTIONAL 1 and SPOT 0. Index order would put SPOT first, so the
    // expected text proves sorting by name.
    ShaderKeywordSet three;
    three.Enable(GetShaderKeywordIndex("POINT"));
    three.Enable(GetShaderKeywordIndex("DIRECTIONAL"));
    three.Enable(GetShaderKeywordIndex("SPOT"));
    three.ToKeywordString(joined);
    EXPECT_STREQ("DIRECTIONAL POINT SPOT", joined.c_str());

    dynamic_array<EngineString> names(kMemTempAlloc);
    names.push_back(EngineString("B"));
    names.push_back(EngineString("AB"));
    names.push_back(EngineString("A"));
    // The output still holds the previous text, so an exact match also shows that it is
    // overwritten, not appended to.
    BuildKeywordString(names, joined);
    EXPECT_STREQ("A AB B", joined.c_str());
    // Sorting must not disturb the caller's array: the plain join below depends on the original
    // order.
    EXPECT_STREQ("B", names[0].c_str());
    JoinWithSpaces(names, joined);
    EXPECT_STREQ("B AB A", joined.c_str());
}

TEST(ShaderTagTest, WellKnownTagsAndPassTypesHoldTheirIds)
{
    EXPECT_EQ(1, GetShaderTagID(EngineString("LIGHTMODE")));
    // Unlike keywords, tags are matched without regard to case.
    EXPECT_EQ(1, GetShaderTagID(EngineString("LightMode")));
    EXPECT_EQ(4, GetShaderTagID(EngineString("VERTEX")));
    EXPECT_EQ(27, GetShaderTagID(EngineString("SRPDEFAULTUNLIT")));
    // Id 0 stands for no tag: both the empty name and the invalid marker give it, and looking it
    // up returns an empty name.
    EXPECT_EQ(0, GetShaderTagID(EngineString("")));
    EXPECT_EQ(0, GetShaderTagID(EngineString("<invalid>")));
    EXPECT_EQ(23, PassTypeTagIDs[kPassDeferred]);
    EXPECT_EQ(int32_t(kShaderTagShadowCaster), PassTypeTagIDs[kPassShadowCaster]);
    const int32_t first = GetShaderTagID(EngineString("QuarnTestTagFirst"));
    EXPECT_GE(first, 28);
    EXPECT_EQ(first, GetShaderTagID(EngineString("QUARNTESTTAGFIRST")));

    EngineString name;
    GetShaderTagName(name, 4);
    EXPECT_STREQ("Vertex", name.c_str());
    GetShaderTagName(name, first);
    // The first spelling registered is the one kept, although the upper-case form was looked up
    // since.
    EXPECT_STREQ("QuarnTestTagFirst", name.c_str());
    GetShaderTagName(name, 0);
    EXPECT_STREQ("", name.c_str());
    GetShaderTagName(name, 100000);
    EXPECT_STREQ("<unknown tag>", name.c_str());
}

TEST(ShaderTagTest, ThreadsInterningTheSameNamesAgreeOnTheirIds)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 64;
    // The rows are sized before the threads start and each thread writes only its own, so the
    // results need no lock.
    std::vector<std::vector<int32_t>> ids(kThreads, std::vector<int32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kNames; ++i)
            {
                // Each thread visits all 64 names once but starts 7 further on than the one
                // before: thread 3 at i = 50 reaches (50 + 21) % 64 = 7. Different threads thus
                // get to be first with different names.
                const int n = (i + t * 7) % kNames;
                ids[t][n] = GetShaderTagID(EngineString(("QuarnRaceTag" + std::to_string(n)).c_str()));
                // Keywords are interned alongside the tags, with just 8 names so that the threads
                // often ask for the same one. The index is not checked.
                GetShaderKeywordIndex(("QUARN_RACE_KEYWORD_" + std::to_string(n % 8)).c_str());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(ids[0], ids[t]);
    // Agreement alone would not reveal two names sharing an id; sorting brings equal ids together,
    // where adjacent_find detects them.
    std::vector<int32_t> sorted = ids[0];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end()));
}
