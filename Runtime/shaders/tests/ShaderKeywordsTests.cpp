#include "Runtime/shaders/ShaderKeywords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

TEST(ShaderKeywordTest, BuiltinsHoldTheirIndicesAndNewNamesFollowInOrder)
{
    const struct
    {
        const char* name;
        int index;
    } builtins[] = {{"SPOT", 0}, {"SHADOWS_SCREEN", 6}, {"INSTANCING_ON", 26}, {"EDITOR_VISUALIZATION", 32}};
    for (const auto& entry : builtins)
    {
        EXPECT_EQ(entry.index, GetShaderKeywordIndex(entry.name)) << entry.name;
        EXPECT_STREQ(entry.name, GetShaderKeywordName(entry.index));
    }
    const int first = GetShaderKeywordIndex("QUARN_TEST_KEYWORD_FIRST");
    EXPECT_GE(first, 33);
    EXPECT_EQ(first + 1, GetShaderKeywordIndex("QUARN_TEST_KEYWORD_SECOND"));
    EXPECT_EQ(first, GetShaderKeywordIndex("QUARN_TEST_KEYWORD_FIRST"));
    // Case matters.
    EXPECT_EQ(first + 2, GetShaderKeywordIndex("quarn_test_keyword_first"));
    EXPECT_STREQ("QUARN_TEST_KEYWORD_SECOND", GetShaderKeywordName(first + 1));
    EXPECT_STREQ("", GetShaderKeywordName(300));
    EXPECT_STREQ("", GetShaderKeywordName(-1));

    ShaderKeywordSet set;
    EXPECT_TRUE(set.IsEmpty());
    set.Enable(first);
    set.Enable(255);
    EXPECT_TRUE(set.IsEnabled(first));
    EXPECT_TRUE(set.IsEnabled(255));
    EXPECT_EQ(uint64_t(1) << 63, set.words[3]);
    ShaderKeywordSet other;
    other.Enable(255);
    EXPECT_TRUE(set.Intersects(other));
    set.Disable(255);
    EXPECT_FALSE(set.Intersects(other));
}

// Filling the registry is for good, so it is done in a child process.
TEST(ShaderKeywordDeathTest, AFullRegistryAnswers255AndRegistersNoMore)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT({
        dup2(STDERR_FILENO, STDOUT_FILENO); // the log writes to standard output
        int last = 0;
        for (int i = 0; last < kMaxShaderKeywords - 1; ++i)
            last = GetShaderKeywordIndex(("QUARN_TEST_FILL_" + std::to_string(i)).c_str());
        const int over = GetShaderKeywordIndex("QUARN_TEST_ONE_TOO_MANY");
        const int again = GetShaderKeywordIndex("QUARN_TEST_ONE_TOO_MANY");
        const bool kept = strcmp(GetShaderKeywordName(255), "QUARN_TEST_ONE_TOO_MANY") != 0;
        fprintf(stderr, "answers %d %d, kept %d\n", over, again, kept ? 1 : 0);
        fflush(stderr);
        _exit(0);
    }, ::testing::ExitedWithCode(0),
        "Maximum number \\(256\\) of shader keywords exceeded, keyword QUARN_TEST_ONE_TOO_MANY will be ignored.\n"
        "You will have to delete some shaders or make them use less keywords.\n"
        "Keywords used in project now: DIRECTIONAL DIRECTIONAL_COOKIE .* QUARN_TEST_FILL_0 .*answers 255 255, kept 1");
}
