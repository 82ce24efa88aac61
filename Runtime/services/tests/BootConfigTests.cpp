#include "Runtime/services/BootConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class BootConfigTest : public testing::Test
{
protected:
    void SetUp() override { BootConfig::Clear(); }
    void TearDown() override { BootConfig::Clear(); }
};

std::string Value(const char* key, size_t index)
{
    const char* value = BootConfig::GetValue(key, index);
    return value != nullptr ? value : "(null)";
}
} // namespace

TEST_F(BootConfigTest, ArgumentsMakeKeysWithTheirValues)
{
    const char* arguments[] = {"loose", "-w", "1024", "-f", "-b", "2", "3", "-n", "-5"};
    BootConfig::ParseArgs(arguments, 9);
    EXPECT_EQ("loose", Value("", 0));
    EXPECT_EQ("1024", Value("W", 0));
    EXPECT_TRUE(BootConfig::HasKey("f"));
    EXPECT_EQ(0u, BootConfig::GetValueCount("f"));
    EXPECT_EQ("2", Value("b", 0));
    EXPECT_EQ("3", Value("b", 1));
    EXPECT_EQ("(null)", Value("b", 2));
    EXPECT_EQ("-5", Value("n", 0));
    EXPECT_FALSE(BootConfig::HasKey("missing"));
}

TEST_F(BootConfigTest, TextLinesAccumulateAndTheCommandLineReplaces)
{
    const char* arguments[] = {"-Scripting-Runtime-Version", "legacy"};
    BootConfig::ParseText(arguments, 2,
        "scripting-runtime-version = latest\r\nKey=one\nkey = two words \n  spaced\t=\tv=w\nbare\nnext\nlast");
    EXPECT_EQ("legacy", Value("scripting-runtime-version", 0));
    EXPECT_EQ(1u, BootConfig::GetValueCount("scripting-runtime-version"));
    EXPECT_EQ("one", Value("key", 0));
    EXPECT_EQ("two words", Value("KEY", 1));
    EXPECT_EQ("v=w", Value("spaced", 0));
    EXPECT_EQ("next", Value("bare", 0));
    EXPECT_TRUE(BootConfig::HasKey("last"));
    EXPECT_TRUE(BootConfig::ValueEquals("Key", "ONE"));
    EXPECT_FALSE(BootConfig::ValueEquals("absent", "one"));
}
