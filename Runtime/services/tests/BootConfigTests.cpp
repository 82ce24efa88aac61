#include "Runtime/services/BootConfig.h"

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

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

// A file too large for the reader's stack buffer is read into a temporary block of the
// engine's temporary label, not the C library's heap; a small one takes no block at
// all. Either is parsed whole, the arguments after it. The large one is past the
// thread's temporary stack, so its block comes from the temporary label's overflow
// allocator, whose peak it raises.
TEST_F(BootConfigTest, ALargeFileIsReadIntoATemporaryBlock)
{
    const BaseAllocator* overflow = GetMemoryManager().GetAllocator(kMemTempOverflow);
    ASSERT_NE(nullptr, overflow);
    const struct
    {
        bool large;
    } kCases[] = {{false}, {true}};
    for (const auto& c : kCases)
    {
        BootConfig::Clear();
        const size_t peakBefore = overflow->GetPeakAllocatedMemorySize();
        const size_t valueLength = c.large ? peakBefore + 3 * 1024 * 1024 : 10;
        char path[] = "/tmp/quarn-boot-large-XXXXXX";
        const int descriptor = mkstemp(path);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        FILE* file = fopen(path, "wb");
        ASSERT_NE(nullptr, file);
        const std::string value(valueLength, 'v');
        fprintf(file, "first=1\nlong=%s\nlast=2\n", value.c_str());
        fclose(file);
        const char* arguments[] = {"-first", "given"};
        const bool read = BootConfig::ReadFile(arguments, 2, path);
        remove(path);
        ASSERT_TRUE(read) << c.large;
        EXPECT_EQ(c.large, overflow->GetPeakAllocatedMemorySize() >= peakBefore + valueLength) << c.large;
        EXPECT_EQ(valueLength, Value("long", 0).size());
        EXPECT_EQ("2", Value("last", 0)) << c.large;
        EXPECT_EQ("given", Value("first", 0)) << c.large;
        EXPECT_EQ(1u, BootConfig::GetValueCount("first")) << c.large;
    }
}
