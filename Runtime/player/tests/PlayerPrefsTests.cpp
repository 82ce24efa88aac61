/*
 * Tests the preference store on its own, then the process-wide store behind PlayerPrefs and the
 * yes/no flags kept in the current folder. The store's tests mostly stay in memory: they set
 * values, build the file text and read it back, or feed hand-written text to the reader. The
 * PlayerPrefs tests work on a real "prefs" file, where a sync of a clean store reads the file and
 * a sync of a changed one writes it. They drop the shared store between steps, so that a later
 * read can only come from disk. The file-writing tests then look at the folder itself: inodes,
 * modes, links and what is left after a failed write.
 */
#include "Runtime/services/PlayerPrefs.h"

#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/files/tests/FileTestSupport.h"
#include "Runtime/memory/tests/main/FreshProcess.h"
#include "Runtime/services/PreferenceStore.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/services/PlayerPrefsFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Copies by size and not up to the first zero byte, so a value such as "a\0b" is compared whole.
std::string Text(const EngineString& s)
{
    return std::string(s.c_str(), s.size());
}

// The way back from Text: the size is passed along, where a bare C string would cut "a\0b" down to
// "a".
EngineString Bytes(const std::string& s)
{
    return EngineString(s.c_str(), s.size());
}

// Goes through the text alone, without a file. The text is handed over as a C string, so a zero
// byte in a value has to be encoded in it or the rest would be lost. A failed read is recorded but
// does not stop the test: the caller then gets whatever the read left.
PreferenceStore RoundTrip(const PreferenceStore& store)
{
    PreferenceStore read;
    EXPECT_TRUE(read.ReadText(store.BuildFileText().c_str()));
    return read;
}

// The PlayerPrefs calls are static and share one store, so each test has to begin and end with it
// dropped, or its keys would leak into the next test. The tear-down undoes the set-up in reverse
// order.
class PlayerPrefsTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ResetPlayerPrefsFolder();
        PlayerPrefs::ResetStore();
    }
    void TearDown() override
    {
        PlayerPrefs::ResetStore();
        ResetPlayerPrefsFolder();
        FileSystemTest::TearDown();
    }
    // The file that PlayerPrefs::Sync reads and writes, as a std::string for the file helpers and
    // for matching log texts.
    std::string PrefsPath() { return std::string(GetPlayerPrefsFolder().c_str()) + "/prefs"; }
};
} // namespace

TEST(PreferenceStoreTest, KindsDefaultsAndTheDirtyFlag)
{
    PreferenceStore store;
    EXPECT_FALSE(store.IsDirty());
    store.DeleteKey("missing");
    store.DeleteAll();
    EXPECT_FALSE(store.IsDirty()) << "deleting nothing changes nothing";

    store.SetInt("k", 7);
    EXPECT_TRUE(store.IsDirty());
    // The default of -1 differs from the stored 7, so a lookup that missed the key would show.
    EXPECT_EQ(store.GetInt("k", -1), 7);
    EXPECT_EQ(store.GetFloat("k", 2.5f), 2.5f) << "another kind is never converted";
    EXPECT_EQ(Text(store.GetString("k", "d")), "d");
    EXPECT_TRUE(store.HasKey("k"));
    EXPECT_FALSE(store.HasKey("K")) << "keys are case-sensitive";

    store.SetString("k", "v");
    EXPECT_EQ(store.GetInt("k", -1), -1) << "the last value stored decides the kind";
    EXPECT_EQ(Text(store.GetString("k", "d")), "v");

    PreferenceStore same;
    same.SetFloat("f", 1.0f);
    PreferenceStore other = same;
    other.SetFloat("f", 1.0f);
    EXPECT_TRUE(other.IsDirty()) << "storing the same value still marks the store";
    other.DeleteKey("f");
    EXPECT_FALSE(other.HasKey("f"));
    EXPECT_EQ(other.Count(), 0u);
}

TEST(PreferenceStoreTest, FileTextIsExact)
{
    // The keys are set out of order on purpose: the text lists them by byte value, so "B" (0x42)
    // comes before "a" (0x61), "a" before its extension "a1", and "b" before "big".
    PreferenceStore store;
    store.SetInt("b", -42);
    store.SetInt("a1", 0);
    store.SetFloat("a", 3.14159274f);
    store.SetString("B", "hello");
    store.SetString("empty", "");
    store.SetFloat("big", 1000000.0f);
    // The characters with a meaning in markup become named references. The tab becomes a numeric
    // one, since an XML parser may turn a raw tab in an attribute into a space and so change the
    // key.
    store.SetInt("key<&>\"'\t", 1);
    EXPECT_EQ(Text(store.BuildFileText()),
        "<quarn_prefs version_major=\"1\" version_minor=\"1\">\n"
        "\t<pref name=\"B\" type=\"string\">aGVsbG8=</pref>\n"
        "\t<pref name=\"a\" type=\"float\">3.14159274</pref>\n"
        "\t<pref name=\"a1\" type=\"int\">0</pref>\n"
        "\t<pref name=\"b\" type=\"int\">-42</pref>\n"
        "\t<pref name=\"big\" type=\"float\">1000000</pref>\n"
        "\t<pref name=\"empty\" type=\"string\"></pref>\n"
        "\t<pref name=\"key&lt;&amp;&gt;&quot;&apos;&#x09;\" type=\"int\">1</pref>\n"
        "</quarn_prefs>");
}

TEST(PreferenceStoreTest, FloatTextIsPrintfsNineDigitForm)
{
    // Nine significant digits are enough to tell any two finite floats apart. 123456789.0f, for
    // example, is really 123456792 and prints as that, and 1e-5f prints as 9.99999975e-06. Zeros,
    // infinities and NaNs are held to printf's spelling as well, sign included.
    const float values[] = {0.0f, -0.0f, 1.0f, -2.5f, 3.14159274f, 1e6f, 1e-5f, 123456789.0f, 1e-4f, 0.1f, 1e38f, 1e-38f, 1e-45f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN()};
    for (const float value : values)
    {
        PreferenceStore store;
        store.SetFloat("f", value);
        char expected[64];
        snprintf(expected, sizeof(expected), "%.9g", double(value));
        // The search text runs from the type attribute to the closing tag, so a value with extra
        // digits does not pass as a match.
        EXPECT_NE(Text(store.BuildFileText()).find(std::string("type=\"float\">") + expected + "</pref>"), std::string::npos) << expected;
    }
}

TEST(PreferenceStoreTest, Base64)
{
    // The inputs leave one, two and no bytes over after the groups of three, which gives two, one
    // and no padding signs. The last case has bytes above 0x7f and reaches the "/" of the
    // alphabet. No input holds a zero byte, so strlen gives the full length.
    const struct
    {
        const char* bytes;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\x01", "//4B"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Text(EncodeBase64(c.bytes, strlen(c.bytes))), c.encoded);
        EXPECT_EQ(Text(DecodeBase64(c.encoded)), c.bytes);
    }
    // Decoding ends at the first character outside the alphabet, the padding sign and a space
    // included, and keeps the whole bytes gathered so far. "Zm 9v" has two characters before the
    // space, 12 bits, hence the single byte "f". In "Zm9vY" the last character brings only 6 bits
    // and adds nothing, while "Zm9vYmE" has 42 bits, five bytes, without any padding.
    const struct
    {
        const char* text;
        const char* decoded;
    } decodes[] = {{"Zm9v=Zm9v", "foo"}, {"Zm9v!Zm9v", "foo"}, {"Zm9vY", "foo"}, {"Zm9vYmE", "fooba"}, {"Zm 9v", "f"}};
    for (const auto& d : decodes)
        EXPECT_EQ(Text(DecodeBase64(d.text)), d.decoded) << d.text;
}

// Every value comes back as it was stored: floats bit for bit, empty strings as
// empty strings, and keys whatever bytes they hold.
TEST(PreferenceStoreTest, ValuesAndKeysSurviveARoundTrip)
{
    const float floats[] = {3.14159274f, 1000000.0f, 0.00001f, -0.0f, 1.0f / 3.0f, std::numeric_limits<float>::max(),
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    PreferenceStore store;
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i)
        store.SetFloat(Bytes("f" + std::to_string(i)), floats[i]);
    // NaN is kept out of the table because only its being a NaN is checked, not its bits.
    store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    store.SetString("empty", "");
    // The length is given because the literal has a zero byte inside; without it the string would
    // end after "a".
    store.SetString("binary", Bytes(std::string("a\0b\n\xff", 5)));
    store.SetInt("min", std::numeric_limits<int32_t>::min());
    const char* keys[] = {"<", "&", "\"", "'", "a\tb", "line\nfeed", "&#x41;", "&amp;", "caf\xc3\xa9", " lead", "]]>"};
    for (const char* key : keys)
        store.SetInt(key, 5);

    const PreferenceStore read = RoundTrip(store);
    for (size_t i = 0; i < sizeof(floats) / sizeof(floats[0]); ++i)
    {
        const float back = read.GetFloat(Bytes("f" + std::to_string(i)), 99.0f);
        // Compared as bytes, since == would take -0.0f for 0.0f.
        EXPECT_EQ(memcmp(&back, &floats[i], sizeof(float)), 0) << floats[i] << " came back as " << back;
    }
    EXPECT_TRUE(std::isnan(read.GetFloat("nan", 0.0f)));
    EXPECT_TRUE(read.HasKey("empty")) << "an empty string is a value, not a missing key";
    EXPECT_EQ(Text(read.GetString("empty", "default")), "");
    EXPECT_EQ(Text(read.GetString("binary", "")), std::string("a\0b\n\xff", 5));
    EXPECT_EQ(read.GetInt("min", 0), std::numeric_limits<int32_t>::min());
    for (const char* key : keys)
        EXPECT_EQ(read.GetInt(key, 0), 5) << key;
    // The ampersand of the key "&#x41;" has to be escaped when written; left bare, it would be
    // read back as the character "A".
    EXPECT_FALSE(read.HasKey("A")) << "a key spelling a character reference stays that key";
    EXPECT_EQ(read.Count(), store.Count());
}

TEST(PreferenceStoreTest, ReaderTakesOlderAndForeignForms)
{
    // Strings are decoded from base64 only when the root says version 1.1, whatever the root is
    // called; with 1.0 or no version the text is taken as it stands. Type names match in any case.
    // Numbers are read as far as they make sense, so "  -12abc" gives -12 and "x" gives 0. An int
    // too big for 32 bits wraps: 4294967297 is 2^32 + 1 and gives 1.
    const struct
    {
        const char* text;
        const char* key;
        const char* kind; // "int", "float", "string" or "none"
        const char* expected;
    } cases[] = {
        {"<quarn_prefs version_major=\"1\" version_minor=\"0\"><pref name=\"s\" type=\"string\">aGk=</pref></quarn_prefs>", "s", "string", "aGk="},
        {"<quarn_prefs><pref name=\"s\" type=\"string\">plain</pref></quarn_prefs>", "s", "string", "plain"},
        {"<quarn_prefs version_major=\"1\" version_minor=\"1\"><pref name=\"s\" type=\"string\">aGk=</pref></quarn_prefs>", "s", "string", "hi"},
        {"<other version_major=\"1\" version_minor=\"1\"><pref name=\"s\" type=\"STRING\">aGk=</pref></other>", "s", "string", "hi"},
        {"<r><pref name=\"i\" type=\"INT\">  -12abc</pref></r>", "i", "int", "-12"},
        {"<r><pref name=\"i\" type=\"int\">x</pref></r>", "i", "int", "0"},
        {"<r><pref name=\"i\" type=\"int\">4294967297</pref></r>", "i", "int", "1"},
        {"<r><pref name=\"f\" type=\"Float\">3.14159</pref></r>", "f", "float", "3.14159"},
        {"<r><pref name=\"f\" type=\"float\">1e+06</pref></r>", "f", "float", "1000000"},
        {"<r><pref name=\"f\" type=\"float\">1.5e-05</pref></r>", "f", "float", "1.5e-05"},
        // Decimal text only: hexadecimal reads as its leading 0.
        {"<r><pref name=\"f\" type=\"float\">0x10</pref></r>", "f", "float", "0"},
        {"<r><pref name=\"f\" type=\"float\">0x1p4</pref></r>", "f", "float", "0"},
        {"<r><pref name=\"f\" type=\"float\">+2.5e1x</pref></r>", "f", "float", "25"},
        {"<r><pref name=\"f\" type=\"float\">-.5</pref></r>", "f", "float", "-0.5"},
        {"<r><pref name=\"f\" type=\"float\">inf</pref></r>", "f", "float", "inf"},
        {"<r><pref name=\"f\" type=\"float\">-inf</pref></r>", "f", "float", "-inf"},
        {"<r><pref name=\"f\" type=\"float\">1e999</pref></r>", "f", "float", "inf"},
        {"<r><pref name=\"f\" type=\"float\">three</pref></r>", "f", "float", "0"},
        {"<r><pref name=\"b\" type=\"bool\">1</pref></r>", "b", "none", ""},
        {"<r><pref type=\"int\">1</pref><pref name=\"after\" type=\"int\">2</pref></r>", "after", "int", "2"},
        {"<r><pref name=\"t\">1</pref></r>", "t", "none", ""},
        {"<r><pref name=\"i\" type=\"int\"></pref></r>", "i", "none", ""},
        {"<r><pref name=\"f\" type=\"float\"/></r>", "f", "none", ""},
        {"<r><pref name=\"d\" type=\"int\">1</pref><pref name=\"d\" type=\"int\">2</pref></r>", "d", "int", "2"},
        {"<r><Pref name=\"p\" type=\"int\">1</Pref><x><pref name=\"p\" type=\"int\">1</pref></x></r>", "p", "none", ""},
        {"<r><pref name=\"&#x41;\" type=\"int\">3</pref></r>", "A", "int", "3"},
    };
    // A read succeeds even when an entry is passed over. An entry without a name or a type, with
    // an unknown type or with no text adds no key, and neither does one that is not a "pref"
    // directly under the root. Of two entries with the same name the later one wins.
    for (const auto& c : cases)
    {
        PreferenceStore store;
        store.SetInt("kept", 1);
        ASSERT_TRUE(store.ReadText(c.text)) << c.text;
        EXPECT_EQ(store.GetInt("kept", 0), 1) << "keys the file lacks stay";
        const std::string kind = c.kind;
        if (kind == "none")
            EXPECT_FALSE(store.HasKey(c.key)) << c.text;
        else if (kind == "int")
            EXPECT_EQ(std::to_string(store.GetInt(c.key, -999)), c.expected) << c.text;
        else if (kind == "float")
            EXPECT_EQ(store.GetFloat(c.key, -999.0f), strtof(c.expected, nullptr)) << c.text;
        else
            EXPECT_EQ(Text(store.GetString(c.key, "default")), c.expected) << c.text;
    }
    PreferenceStore store;
    // Text that does not parse, and empty text, make the read return false and leave the store
    // unmarked, so the failure by itself gives nothing to write.
    EXPECT_FALSE(store.ReadText("not xml at all"));
    EXPECT_FALSE(store.ReadText(""));
    EXPECT_FALSE(store.IsDirty());
}

TEST_F(PlayerPrefsTest, SyncWithoutAFolderLogs)
{
    unsetenv("HOME");
    // Has to follow the unsetenv: the folder is to be looked up afresh with HOME already gone.
    ResetUserFolderCaches();
    PlayerLogCapture log;
    PlayerPrefs::SetInt("k", 1);
    PlayerPrefs::Sync();
    EXPECT_TRUE(log.Contains("Unable to synchronize player prefs\n"));
    // The failed sync does not cost the value: it can still be read from memory.
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 1);
}

// A clean store reads the file; the first write of a run keeps the stored keys that
// memory has neither set nor deleted, and memory's values win.
TEST_F(PlayerPrefsTest, FirstWriteKeepsStoredPreferences)
{
    {
        // Puts the file in place through a store of its own, so the shared store knows nothing of
        // these keys when the first write comes.
        PreferenceStore earlier;
        earlier.SetInt("seeded", 11);
        earlier.SetInt("overwritten", 1);
        earlier.SetInt("deleted", 2);
        ASSERT_TRUE(earlier.WriteFile(GetPlayerPrefsFolder() + "/prefs"));
    }
    // The key is set first because deleting a key that memory lacks changes nothing; this way
    // there is a real deletion for the merge to respect.
    PlayerPrefs::SetInt("deleted", 0);
    PlayerPrefs::DeleteKey("deleted");
    PlayerPrefs::SetInt("overwritten", 5);
    PlayerPrefs::Sync();

    // With the store dropped, the next sync finds it clean and reads the file, so the checks below
    // see what was written and not what memory still held.
    PlayerPrefs::ResetStore();
    PlayerPrefs::Sync();
    EXPECT_EQ(PlayerPrefs::GetInt("seeded"), 11);
    EXPECT_EQ(PlayerPrefs::GetInt("overwritten"), 5);
    EXPECT_FALSE(PlayerPrefs::HasKey("deleted"));
    EXPECT_FALSE(PlayerPrefs::GetStore().IsDirty());

    PlayerPrefs::DeleteAll();
    PlayerPrefs::Sync();
    PlayerPrefs::ResetStore();
    PlayerPrefs::Sync();
    EXPECT_EQ(PlayerPrefs::GetStore().Count(), 0u) << "clearing everything is not undone by the merge";
}

namespace
{
// One entry, then elements nested inside the root so that the text is depth elements
// deep in all (the root counts); closed or left open.
std::string NestedPrefsText(int depth, bool closed)
{
    // The entry comes before the nesting, so "k" is near the top however deep the rest goes. The
    // loops start at 1 because the root is the first level: a depth of 3 gives the root and two
    // "a" elements.
    std::string text = "<quarn_prefs><pref name=\"k\" type=\"int\">5</pref>";
    for (int i = 1; i < depth; ++i)
        text += "<a>";
    if (closed)
    {
        for (int i = 1; i < depth; ++i)
            text += "</a>";
        text += "</quarn_prefs>";
    }
    return text;
}
} // namespace

// The parser recurses once a level of nesting: a text nested deeper than the store's
// bound is refused before it is parsed, from a file and from memory alike.
TEST_F(PlayerPrefsTest, DeeplyNestedTextIsRefusedBeforeItIsParsed)
{
    struct Case
    {
        int depth;
        bool closed;
        bool read;
    };
    // The bound itself is still accepted and one level more is refused. The unclosed text shows
    // that the refusal does not wait for closing tags.
    const Case cases[] = {
        {1000, true, true},
        {PreferenceStore::kMaxElementDepth, true, true},
        {PreferenceStore::kMaxElementDepth + 1, true, false},
        {100000, true, false},
        {100000, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        const std::string text = NestedPrefsText(c.depth, c.closed);
        WriteFile(PrefsPath(), text);
        PreferenceStore fromFile;
        EngineString error;
        EXPECT_EQ(c.read, fromFile.ReadFile(EngineString(PrefsPath().c_str()), &error));
        // A refused text must leave no trace: "k" stands before the nesting, yet it must not have
        // been stored.
        EXPECT_EQ(c.read ? 1 : 0, fromFile.GetInt("k", 0) == 5 ? 1 : 0);
        // The number is spelled out in the message, here and in the first-sync test further down,
        // so a change of kMaxElementDepth has to be carried into both.
        EXPECT_EQ(c.read ? "" : "elements nested deeper than 2048 levels", Text(error));
        PreferenceStore fromText;
        EXPECT_EQ(c.read, fromText.ReadText(text.c_str()));
    }
}

// What the bound must not refuse: the store's own files and the markup the parser
// skips (comments, character data, quoted values with brackets, empty elements).
TEST(PreferenceStoreTest, TheDepthBoundFollowsTheParsersMarkup)
{
    // The real depth never goes beyond two: the root and its 10000 side-by-side children. A check
    // that counted the "<a><a>" inside comments, quoted values or character data would pass the
    // bound after some hundred entries and refuse a good file.
    std::string wide = "<?xml version=\"1.0\" encoding='UTF-8' ?><!-- <a><a> --><!DOCTYPE x><quarn_prefs>";
    for (int i = 0; i < 5000; ++i)
        wide += "<pref name=\"k" + std::to_string(i) + "\" type=\"string\" note='<a><a>' /><x><![CDATA[<a><a>]]></x>";
    wide += "<pref name=\"last\" type=\"int\">3</pref></quarn_prefs>";
    PreferenceStore store;
    ASSERT_TRUE(store.ReadText(wide.c_str()));
    EXPECT_EQ(store.GetInt("last", 0), 3);
    // Brackets the parser reads as a quoted value, a comment, character data or a
    // declaration cannot hide elements it nests: closed and within the bound the text
    // reads, beyond it it is refused.
    for (const char* opening : {"<a x=\"/>\">", "<a x='</a>'>", "<a><!-- </a> -->", "<a><![CDATA[ </a> ]]>", "<a><?xml version='</a>'?>"})
    {
        // Each opening adds one real level and holds something that looks like its end. A check
        // taken in by it would see the depth fall back each time and let 5000 levels through to
        // the parser.
        SCOPED_TRACE(opening);
        // The two depths have to stay on either side of kMaxElementDepth, the root adding one
        // level to each.
        for (int depth : {1000, 5000})
        {
            std::string nested = "<quarn_prefs><pref name=\"k\" type=\"int\">5</pref>";
            for (int i = 0; i < depth; ++i)
                nested += opening;
            for (int i = 0; i < depth; ++i)
                nested += "</a>";
            nested += "</quarn_prefs>";
            PreferenceStore store;
            EXPECT_EQ(depth < PreferenceStore::kMaxElementDepth, store.ReadText(nested.c_str())) << depth;
        }
    }
}

// The first sync over a file that is there and holds no preferences (random bytes, plain
// text, a document without an element): said with the path and the reason, memory
// stays empty, and the next write replaces the file with a readable one.
TEST_F(PlayerPrefsTest, AFileOfNoPreferencesLeavesMemoryIsSaidAndIsReplacedByAValidOne)
{
    std::string noise;
    // A fixed start value gives the same bytes on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int i = 0; i < 3000; ++i)
    {
        state = state * 1103515245u + 12345u;
        // Takes the bits from 16 up, because the lowest bits of such a generator repeat after a
        // few steps.
        noise += char(state >> 16);
    }
    // The texts are std::strings because they may hold zero bytes, as the second one does at its
    // very start. Three of the reasons end at the opening bracket, which leaves the detail after
    // it unchecked.
    const struct
    {
        const char* name;
        std::string text;
        const char* reason;
    } kCases[] = {
        {"random bytes", noise, "it is no preferences file ("},
        {"a few bytes", std::string("\x00\x9f<<&\xff random", 14), "it is no preferences file ("},
        {"plain text", "volume=3\n", "it is no preferences file ("},
        {"a comment alone", "<!-- <quarn_prefs> -->", "it holds no element"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Makes every case a first sync; otherwise the "s" stored by the case before would still
        // be in memory.
        PlayerPrefs::ResetStore();
        WriteFile(PrefsPath(), c.text);
        PlayerLogCapture log;
        PlayerPrefs::Sync();
        EXPECT_TRUE(log.Contains("Unable to read player prefs from " + PrefsPath() + ": " + c.reason)) << log.Text();
        EXPECT_TRUE(log.Contains("the game starts with new settings, which replace it")) << log.Text();
        EXPECT_EQ(PlayerPrefs::GetStore().Count(), 0u);
        // Marks the store as changed, so that the next sync writes where the last one read.
        PlayerPrefs::SetString("s", "v");
        PlayerPrefs::Sync();
        PreferenceStore read;
        ASSERT_TRUE(read.ReadFile(EngineString(PrefsPath().c_str())));
        EXPECT_EQ(Text(read.GetString("s", "")), "v");
    }
}

// The player's first sync at start over a file nested far too deep: refused (logged),
// memory unchanged, and the next write replaces it with a readable file.
TEST_F(PlayerPrefsTest, ADeeplyNestedFileIsRefusedAtTheFirstSyncAndThenReplaced)
{
    WriteFile(PrefsPath(), NestedPrefsText(100000, false));
    PlayerLogCapture log;
    PlayerPrefs::Sync();
    EXPECT_TRUE(log.Contains("Unable to read player prefs from " + PrefsPath() + ": elements nested deeper than 2048 levels")) << log.Text();
    EXPECT_EQ(PlayerPrefs::GetStore().Count(), 0u);
    PlayerPrefs::SetString("s", "v");
    PlayerPrefs::Sync();
    PreferenceStore read;
    ASSERT_TRUE(read.ReadFile(EngineString(PrefsPath().c_str())));
    EXPECT_EQ(Text(read.GetString("s", "")), "v");
}

namespace
{
// Agreed between the two halves of the test: the parent sets this variable and the child reads it.
constexpr const char* kBigWritePath = "QUARN_PREFS_BIG_WRITE_PATH";
}

// The child's half of the test below, in a run of its own under a file size limit:
// it writes a store too big for the limit to the file its environment names and
// exits 0 when the write reports its failure.
TEST(PlayerPrefsChild, DISABLED_WriteABigStoreUnderTheSizeLimit)
{
    const char* path = getenv(kBigWritePath);
    // Running disabled tests by hand gets here without the variable; the test then ends without
    // writing anything.
    if (path == nullptr)
        return;
    PreferenceStore big;
    // 4096 bytes make 5464 characters of base64, far more than the 256 bytes the parent allows.
    big.SetString("big", Bytes(std::string(4096, 'x')));
    EngineString error;
    // The condition covers both parts: exit code 1 if the write succeeded or if it failed without
    // an error text, 0 only for a failure that is explained.
    _exit(big.WriteFile(EngineString(path), &error) || error.empty() ? 1 : 0);
}

// A write that fails part way (here: the file size limit) keeps the old file whole
// and leaves no temporary file behind.
TEST_F(PlayerPrefsTest, FailedWriteKeepsTheOldFile)
{
    PreferenceStore old;
    old.SetInt("old", 1);
    const EngineString path = GetPlayerPrefsFolder() + "/prefs";
    ASSERT_TRUE(old.WriteFile(path));
    const std::string before = ReadFile(path.c_str());

    const int status = RunTestInFreshProcess("PlayerPrefsChild.DISABLED_WriteABigStoreUnderTheSizeLimit",
        {std::string(kBigWritePath) + "=" + path.c_str()}, [] {
            // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is
            // ignored, the write fails with an error the store can report. An ignored signal and a
            // resource limit both carry over an exec.
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {256, 256};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    // The -1 is tested first, since the wait macros mean nothing for a status that is not one.
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write reports its failure (status " << status << ")";
    EXPECT_EQ(ReadFile(path.c_str()), before);

    DIR* folder = opendir(GetPlayerPrefsFolder().c_str());
    ASSERT_NE(folder, nullptr);
    // Names that begin with a dot are not counted, which leaves out "." and "..".
    int entries = 0;
    while (const dirent* entry = readdir(folder))
        entries += entry->d_name[0] != '.';
    closedir(folder);
    EXPECT_EQ(entries, 1) << "only prefs is left in the folder";
}

// A sync whose text is already on disk leaves the file (same inode), whatever its
// mode; a different text is replaced.
TEST_F(PlayerPrefsTest, WriteReplacesTheFileOnlyWhenItWouldChange)
{
    const EngineString path = GetPlayerPrefsFolder() + "/prefs";
    struct stat status;
    // Besides returning the inode, or 0 when there is no file, this fills in status, and the mode
    // check further down relies on the latest call.
    const auto inode = [&] { return stat(path.c_str(), &status) == 0 ? status.st_ino : ino_t(0); };
    PreferenceStore store;
    store.SetInt("width", 1024);
    ASSERT_TRUE(store.WriteFile(path));
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));

    // Setting the same value marks the store as changed, yet the file stays: what decides is the
    // text on disk, not the flag.
    store.SetInt("width", 1024);
    ASSERT_TRUE(store.WriteFile(path));
    EXPECT_EQ(inode(), first) << "the same text is not written again";

    // A mode of the user's own choice is no reason to write.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(store.WriteFile(path));
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    store.SetInt("width", 1280);
    ASSERT_TRUE(store.WriteFile(path));
    // Another inode under the same name means that a new file took the old one's place.
    EXPECT_NE(inode(), first);
    PreferenceStore read;
    ASSERT_TRUE(read.ReadFile(path));
    EXPECT_EQ(read.GetInt("width", 0), 1280);
}

// A write replaces the file the way rewriting it in place would leave it: a file keeps
// its mode, a new one gets the process's umask, and a "prefs" that is a symbolic link
// stays one, its target (existing or not yet) holding the new text.
TEST_F(PlayerPrefsTest, WriteKeepsTheModeTheUmaskAndASymbolicLink)
{
    const std::string folder = GetPlayerPrefsFolder().c_str();
    const EngineString path = GetPlayerPrefsFolder() + "/prefs";
    struct stat status;
    // Uses lstat, so a link would be reported as itself. A missing file gives 07777, which no case
    // here expects.
    const auto mode = [&](const std::string& file) { return lstat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777u; };
    PreferenceStore store;
    int width = 640;
    // Every call stores a new width. With the same text the file would be left alone, and the
    // checks on modes and links would prove nothing.
    const auto write = [&] {
        store.SetInt("width", ++width);
        return store.WriteFile(path);
    };

    // A new file gets 0666 less the bits of the umask; 027, for example, leaves 0640.
    const struct
    {
        mode_t umask;
        unsigned expected;
    } created[] = {{022, 0644}, {077, 0600}, {027, 0640}};
    for (const auto& c : created)
    {
        unlink(path.c_str());
        const mode_t previous = umask(c.umask);
        const bool written = write();
        // The umask belongs to the whole process, so it is put back before the ASSERT, which would
        // leave the test early on a failure.
        umask(previous);
        ASSERT_TRUE(written);
        EXPECT_EQ(mode(path.c_str()), c.expected) << "umask " << std::oct << c.umask;
    }
    // The file exists now, so the umask must play no part: under 022 a new file could not have the
    // group write bit of 0664.
    for (unsigned kept : {0600u, 0640u, 0664u})
    {
        ASSERT_EQ(chmod(path.c_str(), kept), 0);
        ASSERT_TRUE(write());
        EXPECT_EQ(mode(path.c_str()), kept) << std::oct << kept;
    }

    // A target that exists, one still to be created and one outside the folder. Relative links are
    // resolved from the folder that holds the link, so each target is found under that folder's
    // path.
    const struct
    {
        const char* link;
        const char* target;
    } links[] = {{"stored/prefs.real", "stored/prefs.real"}, {"stored/not-yet", "stored/not-yet"}, {"../prefs-elsewhere", "../prefs-elsewhere"}};
    ASSERT_EQ(mkdir((folder + "/stored").c_str(), 0755), 0);
    WriteFile((folder + "/stored/prefs.real").c_str(), "old");
    ASSERT_EQ(chmod((folder + "/stored/prefs.real").c_str(), 0600), 0);
    for (const auto& c : links)
    {
        SCOPED_TRACE(c.link);
        // Removes the link of the round before, not the file it points to.
        unlink(path.c_str());
        ASSERT_EQ(symlink(c.link, path.c_str()), 0);
        ASSERT_TRUE(write());
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        PreferenceStore read;
        // Reads by the target's own path, which shows that the text went there.
        ASSERT_TRUE(read.ReadFile(EngineString((folder + "/" + c.target).c_str())));
        EXPECT_EQ(read.GetInt("width", 0), width);
    }
    // The mode set before the link was written through has survived.
    EXPECT_EQ(mode(folder + "/stored/prefs.real"), 0600u);
    // This file lies outside the prefs folder, so it is removed by hand.
    unlink((folder + "/../prefs-elsewhere").c_str());
}

namespace
{
// Drops the shared store around each test but leaves the prefs folder alone, since the flags are
// kept in the current folder.
class GlobalPreferencesTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        PlayerPrefs::ResetStore();
    }
    void TearDown() override
    {
        PlayerPrefs::ResetStore();
        FileSystemTest::TearDown();
    }
};
} // namespace

// The application's yes/no flags live in "global.prefs" of the current folder, in the
// format of the player's "prefs" file, and keep the other keys the file holds.
TEST_F(GlobalPreferencesTest, FlagsAreKeptInTheCurrentFoldersGlobalPrefsFile)
{
    // Nothing is stored yet, so the default comes back. From here on the defaults are mostly the
    // opposite of the stored flag, to tell a value read from a fallback.
    EXPECT_TRUE(GetGlobalBoolPreference("flag", true));
    SetGlobalBoolPreference("flag", true);
    EXPECT_TRUE(GetGlobalBoolPreference("flag", false));

    PreferenceStore file;
    ASSERT_TRUE(file.ReadFile(EngineString(Path("global.prefs").c_str())));
    EXPECT_EQ(Text(file.GetString(EngineString("flag"), EngineString())), "yes");
    file.SetString(EngineString("other"), EngineString("kept"));
    // Only for the check below: in capitals the word does not count as true.
    file.SetString(EngineString("loud"), EngineString("YES"));
    ASSERT_TRUE(file.WriteFile(EngineString(Path("global.prefs").c_str())));

    // Rewrites the file after it was changed from outside the flag functions, so the keys added
    // there survive only if the file's present content is taken along.
    SetGlobalBoolPreference("flag", false);
    EXPECT_FALSE(GetGlobalBoolPreference("flag", true));
    EXPECT_FALSE(GetGlobalBoolPreference("loud", false));
    PreferenceStore after;
    ASSERT_TRUE(after.ReadFile(EngineString(Path("global.prefs").c_str())));
    EXPECT_EQ(Text(after.GetString(EngineString("other"), EngineString())), "kept");
}
