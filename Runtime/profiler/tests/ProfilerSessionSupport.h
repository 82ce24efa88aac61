#pragma once

#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/profiler/Profiler.h"
#include "Runtime/profiler/ProfilerGraphicsServices.h"
#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/profiler/tests/ProfilerRawReader.h"
#include "Runtime/profiler/tests/ProfilerTestSupport.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

// A temporary folder, the file system, the marker registry and a Profiler created on
// the test's thread (its main thread). Tear-down destroys the Profiler and leaves
// every thread without a buffer, as the runtime's clean-up does.
class ProfilerSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn-profiler-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        if (!VirtualFileSystemExists())
        {
            CreateVirtualFileSystem();
            m_CreatedFileSystem = true;
        }
        CreateProfilerMarkerRegistry();
        CreateProfiler();
    }

    void TearDown() override
    {
        DestroyProfiler();
        ResetThreadProfilerBufferSlots();
        DestroyProfilerMarkerRegistry();
        SetProfilerGraphicsServices(nullptr);
        if (m_CreatedFileSystem)
            DestroyVirtualFileSystem();
        nftw(m_Root.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }

    // Opens capture.raw and switches output and recording on.
    void StartCapture()
    {
        ASSERT_TRUE(GetProfiler()->SetOutputFile(EngineString(Path("capture").c_str())));
        GetProfiler()->SetOutputEnabled(true);
        GetProfiler()->SetEnabled(true);
    }

    // Switches recording off, closes the file and reads it.
    std::string StopCapture()
    {
        GetProfiler()->SetEnabled(false);
        GetProfiler()->SetOutputEnabled(false);
        DestroyProfiler();
        return ReadFile(Path("capture.raw"));
    }

    std::string m_Root;
    bool m_CreatedFileSystem = false;
};
