#pragma once

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/UploadHandler.h"
#include "Modules/web/WebRequestManager.h"
#include "Modules/web/WebRequestPipeline.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/memory/MemoryLabel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The requests' world for one test: the background queue, an initialised manager,
// a native redirect resolver, and the warnings and errors that were logged.
class WebRequestTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs main-thread jobs until the request has finished (the ctest time-out is the
    // only bound).
    static void WaitUntilDone(QuarnWebRequest& request);
    // Created, with URL, and a buffer handler attached (the caller's reference kept
    // in the request only).
    static QuarnWebRequest* MakeRequest(const std::string& url, bool withBuffer = true);
    static std::string BodyOf(QuarnWebRequest& request);
    static std::vector<std::string> TakeLog();

private:
    bool m_OwnsJobQueue = false;
    bool m_OwnsFileSystem = false;
};

// Resolves absolute locations as they are and "/path" against the current origin.
EngineString ResolveRedirectForTests(const char* currentUrl, const char* location);

// The blocks the calling thread takes under the label, and from the general heap
// (operator new), while the work runs.
struct LabelTally
{
    uint64_t underLabel;
    uint64_t general;
};
LabelTally CountLabelAllocations(MemoryLabel label, const std::function<void()>& work);
