#include "platform/linux/DynamicLibrary.h"

#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_Output;

bool CaptureOutput(LogOutputKind, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Output.push_back(buffer);
    return false;
}

// The path of the maths library this process already uses.
std::string MathLibraryPath()
{
    void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return std::string();
    Dl_info info;
    void* symbol = dlsym(handle, "cos");
    dlclose(handle);
    if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return info.dli_fname;
}

class DynamicLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Path = MathLibraryPath();
        if (m_Path.empty() || m_Path.find('/') == std::string::npos)
            GTEST_SKIP() << "no maths library path";
        g_Output.clear();
        m_SavedHook = GetLogOutputHook();
        SetLogOutputHook(CaptureOutput);
    }

    void TearDown() override
    {
        SetLogOutputHook(m_SavedHook);
        if (!m_Path.empty())
            UnloadDynamicLibraryByPath(m_Path.c_str());
    }

    std::string m_Path;
    LogOutputHook m_SavedHook = nullptr;
};
} // namespace

TEST_F(DynamicLibraryTest, APathIsOpenedOnceAndRemembered)
{
    void* handle = LoadDynamicLibrary(m_Path.c_str(), false);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, LoadDynamicLibrary(m_Path.c_str(), true));
    EXPECT_EQ(handle, FindLoadedDynamicLibrary(m_Path.c_str()));

    // Another spelling of the same file is an entry of its own.
    const size_t slash = m_Path.rfind('/');
    const std::string doubled = m_Path.substr(0, slash) + "/" + m_Path.substr(slash);
    void* again = LoadDynamicLibrary(doubled.c_str(), false);
    EXPECT_NE(nullptr, again);
    UnloadDynamicLibraryByPath(doubled.c_str());

    // A library not in the process is not loaded by the lookup.
    EXPECT_EQ(nullptr, FindLoadedDynamicLibrary("/nonexistent/libnothing.so"));
    EXPECT_EQ(nullptr, LoadDynamicLibrary("/nonexistent/libnothing.so", false));
    EXPECT_TRUE(g_Output.empty());
}

TEST_F(DynamicLibraryTest, SymbolLookupsReportOnlyRequiredSymbols)
{
    void* handle = LoadDynamicLibrary(m_Path.c_str(), false);
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(nullptr, LookupSymbol(handle, "cos", false));
    EXPECT_EQ(nullptr, LookupSymbol(handle, "no_such_symbol", true));
    EXPECT_TRUE(g_Output.empty());
    EXPECT_EQ(nullptr, LookupSymbol(handle, "no_such_symbol", false));
    ASSERT_EQ(1u, g_Output.size());
    EXPECT_EQ(0u, g_Output[0].find("Could not load symbol no_such_symbol : "));

    EXPECT_NE(nullptr, LookupSymbolInLibrary(m_Path.c_str(), "sin"));
    EXPECT_EQ(nullptr, LookupSymbolInLibrary("/nonexistent/libnothing.so", "sin"));
    EXPECT_EQ(1u, g_Output.size());
}

TEST_F(DynamicLibraryTest, SymbolTablesStopAtTheFirstMissingSymbol)
{
    void* cosine = nullptr;
    void* sine = nullptr;
    EXPECT_TRUE(LoadDynamicLibrarySymbols(m_Path.c_str(), "cos", &cosine, "sin", &sine, nullptr));
    EXPECT_NE(nullptr, cosine);
    EXPECT_NE(nullptr, sine);

    void* missing = &cosine;
    void* untouched = &sine;
    EXPECT_FALSE(LoadDynamicLibrarySymbols(m_Path.c_str(), "no_such_symbol", &missing, "sin", &untouched, nullptr));
    EXPECT_EQ(nullptr, missing);
    EXPECT_EQ(&sine, untouched);

    void* first = &cosine;
    EXPECT_FALSE(LoadDynamicLibrarySymbols("/nonexistent/libnothing.so", "cos", &first, nullptr));
    EXPECT_EQ(nullptr, first);
}

TEST_F(DynamicLibraryTest, UnloadingForgetsTheLibrary)
{
    int unknown = 0;
    UnloadDynamicLibrary(&unknown);
    void* handle = LoadDynamicLibrary(m_Path.c_str(), false);
    ASSERT_NE(nullptr, handle);
    UnloadDynamicLibrary(handle);
    // Opened again through the system loader (the process keeps the library itself).
    EXPECT_NE(nullptr, LoadDynamicLibrary(m_Path.c_str(), false));
    UnloadDynamicLibraryByPath("/never/opened.so");
}

TEST(DynamicLibraryName, AppendsTheSharedObjectSuffix)
{
    EXPECT_STREQ("libgame.so", MakeDynamicLibraryFileName("libgame").c_str());
    EXPECT_STREQ("libgame.so.so", MakeDynamicLibraryFileName("libgame.so").c_str());
    EngineString labelled("name", 4, kMemTempAlloc);
    EXPECT_EQ(kMemTempAlloc, MakeDynamicLibraryFileName(labelled).get_memory_label());
}
