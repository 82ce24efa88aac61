/*
 * Pins down how file names are judged, repaired and derived from URLs, using tables whose rows run
 * through the functions one by one. CheckFileName grades a name, and IsValidFileName must agree
 * with it by accepting just grade 0. The other tables feed MakeValidFileName, EscapeUrlAsFileName
 * and UnescapeFileName, the last two also as a pair.
 */
#include "Runtime/utilities/FileNameUtility.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(FileNameUtilityTest, CheckFileNameTellsTheFormFromTheCharacters)
{
    struct Case
    {
        const char* name;
        int status;
    };
    // Grade 1 covers slashes, a trailing dot or space, and lower-case device stems before a dot;
    // grade 2 covers other forbidden characters and a leading space. An empty name gets grade 0.
    const Case cases[] = {
        {"readme.txt", 0}, {"a/b", 1}, {"a\\b", 1}, {"con.txt", 1}, {"nul.x", 1}, {"com1.log", 1}, {"lpt9.a", 1},
        {"con", 0}, {"CON.txt", 0}, {"com.txt", 0}, {"coma.txt", 0}, {"file.", 1}, {"file ", 1}, {" file", 2},
        {"a:b", 2}, {"a?b", 2}, {"a\"b", 2}, {"a|b", 2}, {"", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CheckFileName(EngineString(c.name)), c.status) << c.name;
        EXPECT_EQ(IsValidFileName(EngineString(c.name)), c.status == 0) << c.name;
    }
    EXPECT_STREQ(GetInvalidFileNameChars(), "/?<>\\:*|\"");
    EXPECT_FALSE(IsValidFileNameChar('*'));
    EXPECT_TRUE(IsValidFileNameChar('a'));
}

TEST(FileNameUtilityTest, MakeValidFileNameRepairsWhatItCan)
{
    struct Case
    {
        const char* name;
        const char* result;
    };
    // Leading spaces go, bad characters turn into '_', and of a trailing run only the last
    // character is replaced: "name.." gives "name._".
    const Case cases[] = {
        {"  My Game", "My Game"}, {"a:b*c", "a_b_c"}, {"name.", "name_"}, {"name..", "name._"}, {"con.txt", ""},
        {"   ", ""}, {"", ""}, {"ok", "ok"}, {"a/b ", "a_b_"}, {"My Co.", "My Co_"}, {"q?<>\\:*|\"", "q________"},
        // A device stem is refused only before a dot, and only in lower case.
        {"con", "con"}, {"com1", "com1"}, {"nul.txt", ""}, {"lpt9.x", ""}, {"CON", "CON"}, {"com", "com"},
        {"console", "console"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(MakeValidFileName(EngineString(c.name)).c_str()), c.result) << c.name;
    // A name of three spaces comes back empty but under the caller's label, while a refused device
    // name comes back under kMemString.
    EngineString labelled("   ", 3, kMemProfiler);
    EXPECT_EQ(MakeValidFileName(labelled).get_memory_label(), kMemProfiler);
    EXPECT_EQ(MakeValidFileName(EngineString("con.txt", 7, kMemProfiler)).get_memory_label(), kMemString);
    // A reference is copied before it is changed.
    const char text[] = "x:y";
    EngineString reference = EngineString::CreateReference(text, 3);
    EXPECT_EQ(MakeValidFileName(reference), "x_y");
    EXPECT_STREQ(text, "x:y");
}

TEST(FileNameUtilityTest, UrlsFlattenToFileNamesAndEscapesDecodeAgain)
{
    struct Case
    {
        std::string url;
        const char* name;
    };
    // Percent escapes are decoded first: "%2e" becomes '.', which is then written "_2e". "x%4"
    // holds no complete escape, so its '%' is itself written as "_25".
    const Case cases[] = {
        {"Data:/Pics.zip//a b?x=1", "data_3a-pics_2ezip-a b"}, {"A%2FB", "a-b"}, {"a%41", "aa"}, {"%2e", "_2e"},
        {"\xC3", "_c3"}, {"x%4", "x_254"}, {"%zz", "_00"}, {"", ""}, {"?all dropped", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(EscapeUrlAsFileName(EngineString(c.url.c_str())).c_str()), c.name) << c.url;

    struct Back
    {
        const char* name;
        const char* text;
    };
    const Back backs[] = {{"a_2eb", "a.b"}, {"x_zz", "x "}, {"plain", "plain"}, {"_3a", ":"}, {"end_", "end "}};
    for (const Back& b : backs)
        EXPECT_EQ(std::string(UnescapeFileName(EngineString(b.name)).c_str()), b.text) << b.name;
    // The trip back works here because the text has no capitals, slashes or query, which
    // flattening changes or drops.
    EXPECT_EQ(std::string(UnescapeFileName(EscapeUrlAsFileName(EngineString("http:x.y"))).c_str()), "http:x.y");
}
}
