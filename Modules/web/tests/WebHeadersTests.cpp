/*
 * Checks the lookup of error texts and the header collection directly, without a request or a
 * server. Headers enter the collection by three routes: SetValidated returns a code and stores
 * only when it is 0, Set stores without those checks, and ParseHeaderLine takes raw bytes with a
 * length. All three fill the same collection, which is then read back by name, by index, by count
 * or by iteration. Table rows each get a fresh collection, while calls within one row or one plain
 * test build on each other.
 */
#include "Modules/web/WebError.h"
#include "Modules/web/WebHeaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(WebError, TextsCoverExactlyTheFailureCodes)
{
    // Texts exist at both ends, 2 and 38, while the neighbours 1 and 39 give null. The negative
    // code checks that the lookup also has a lower bound.
    EXPECT_EQ(nullptr, GetWebErrorString(0));
    EXPECT_EQ(nullptr, GetWebErrorString(1));
    EXPECT_EQ(nullptr, GetWebErrorString(39));
    EXPECT_EQ(nullptr, GetWebErrorString(-1));
    EXPECT_STREQ("Unknown Error", GetWebErrorString(2));
    EXPECT_STREQ("Generic/unknown HTTP error", GetWebErrorString(10));
    EXPECT_STREQ("Request aborted", GetWebErrorString(17));
    EXPECT_STREQ("SSL CA certificate error", GetWebErrorString(25));
    EXPECT_STREQ("Cannot modify request at this time", GetWebErrorString(31));
    EXPECT_STREQ("No Internet Connection", GetWebErrorString(38));
}

TEST(WebHeaders, SetValidatedChecksNameValueAndSystemHeaders)
{
    struct Case
    {
        const char* name;
        const char* value;
        int32_t code;
    };
    // Code 32 refuses the name, 33 the value and 34 a system name. Paired parentheses pass in
    // X-Custom, but in Accept-Language only inside quotes. A line break passes only as CR LF
    // followed by a space. Host is refused while host passes, yet PROXY-Authorization is refused
    // in capitals.
    const Case cases[] = {
        {"X-Custom", "a(b)c", 0},
        {"X-Custom", "", 0},
        {"Accept-Language", "en (UK)", 33},
        {"accept-language", "en (UK)", 33},
        {"Accept-Language", "\"en (UK)\"", 0},
        {"X-Custom", "a(b", 33},
        {"X-Custom", "a)b", 33},
        {"X-Custom", "a\nb", 33},
        {"X-Custom", "a\tb", 33},
        {"X-Custom", "a\x7f", 33},
        {"X-Custom", "a\xc3\xa9", 33},
        {"X-Custom", "a\r\n b", 0},
        {"X-Custom", "a\r\nb", 33},
        {"X-Custom", "a\rb", 33},
        {"X-Custom", "\"open", 33},
        {"X-Custom", "a\\b", 33},
        {"X-Custom", "\"a\\\"b\"", 0},
        {"Sec-Fetch", "1", 34},
        {"PROXY-Authorization", "1", 34},
        {"Host", "example", 34},
        {"X-Quarn-Version", "1", 34},
        {"Content-Length", "1", 34},
        {"host", "example", 0},
        {"", "1", 32},
        {"X Custom", "1", 32},
        {"X:Custom", "1", 32},
        {"X-\xc3\xa9", "1", 32},
        // The name is checked before the value, the value before the system names.
        {"Bad Name", "a(", 32},
        {"Host", "a\n", 33},
    };
    for (const Case& c : cases)
    {
        WebHeaders headers;
        EXPECT_EQ(c.code, headers.SetValidated(c.name, c.value, true)) << "'" << c.name << "': '" << c.value << "'";
        // A refused header must leave nothing behind, so the count is checked along with the code.
        EXPECT_EQ(c.code == 0 ? 1u : 0u, headers.GetCount()) << c.name;
    }
}

TEST(WebHeaders, SetJoinsOrReplacesAndFindIgnoresCase)
{
    WebHeaders headers;
    // With false as the last argument a second value joins the first after a comma, and the first
    // spelling of the name stays. With true it replaces the value.
    EXPECT_EQ(0, headers.SetValidated("X-A", "1", false));
    EXPECT_EQ(0, headers.SetValidated("x-a", "2", false));
    ASSERT_EQ(1u, headers.GetCount());
    EXPECT_STREQ("X-A", headers.GetHeader(0).name.c_str());
    ASSERT_NE(nullptr, headers.Find("x-a"));
    EXPECT_STREQ("1,2", headers.Find("x-a")->c_str());
    headers.Set("X-A", "3", true);
    EXPECT_STREQ("3", headers.Find("X-A")->c_str());
    EXPECT_EQ(nullptr, headers.Find("X-B"));
    // X- is only the beginning of the stored X-A, so this shows that Find compares whole names.
    EXPECT_EQ(nullptr, headers.Find("X-"));
    // SetValidated refuses this name with 34; Set takes it.
    headers.Set("Host", "unchecked", true);
    EXPECT_STREQ("unchecked", headers.Find("HOST")->c_str());
}

namespace
{
std::string Describe(const WebHeaders& headers)
{
    std::string text;
    for (const WebHeaders::Header& header : headers)
        text += std::string("[") + header.name.c_str() + "=" + header.value.c_str() + "]";
    return text;
}
} // namespace

TEST(WebHeaders, ParseHeaderLineAddsJoinsAndEmpties)
{
    struct Case
    {
        const char* label;
        const char* lines[4];
        const char* expected;
    };
    // An empty value acts differently by position: X-Empty first gets nothing and then v, giving
    // ",v", while X-Other has 1 and is cleared by the blank value after it.
    const Case cases[] = {
        {"status and blank lines are skipped", {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n"}, "[Content-Type=text/plain]"},
        {"repeated fields join", {"Set-Cookie: a=1\r\n", "set-cookie: b=2\r\n"}, "[Set-Cookie=a=1,b=2]"},
        {"empty values add and empty", {"X-Empty:\r\n", "X-Other: 1\r\n", "x-other:   \r\n", "X-Empty: v\r\n"}, "[X-Empty=,v][X-Other=]"},
        {"leading space goes, trailing stays", {"X-Pad:   v  \r\n"}, "[X-Pad=v  ]"},
        {"name kept unchanged", {" X-Odd : v\r\n"}, "[ X-Odd =v]"},
        {"colons after the first stay in the value", {"Location: http://a:1/b\r\n"}, "[Location=http://a:1/b]"},
        {"a block of lines", {"A: 1\r\nB: 2\n\nC: 3"}, "[A=1][B=2][C=3]"},
        {"white space only", {" \r\n\t"}, ""},
    };
    for (const Case& c : cases)
    {
        WebHeaders headers;
        for (const char* line : c.lines)
        {
            // Rows with fewer than four lines have null in the remaining slots.
            if (line != nullptr)
                headers.ParseHeaderLine(line, strlen(line));
        }
        EXPECT_EQ(c.expected, Describe(headers)) << c.label;
    }
}

TEST(WebHeaders, ParseHeaderLineReadsOnlyTheGivenLength)
{
    // libcurl's lines are not terminated: nothing past the length may be read.
    const char bytes[] = "X-Len: abcdef";
    WebHeaders headers;
    // The name, colon and space take 7 of the 10 bytes, which leaves abc.
    headers.ParseHeaderLine(bytes, 10);
    EXPECT_EQ("[X-Len=abc]", Describe(headers));
    // Neither a zero length nor a null pointer adds or changes a header.
    headers.ParseHeaderLine(bytes, 0);
    headers.ParseHeaderLine(nullptr, 5);
    EXPECT_EQ(1u, headers.GetCount());
}
