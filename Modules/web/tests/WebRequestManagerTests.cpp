#include "Modules/web/WebRequestManager.h"

#include "Modules/web/WebError.h"
#include "Modules/web/WebTransport.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Modules/web/tests/WebRequestTestSupport.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

using WebRequestManagerLifetime = WebRequestTest;

// The runtime's clean-up destroys the manager and the transfers' shared context; its
// next initialisation makes both again under WebRequest (with the OpenSSL lock table),
// the manager aligned to 16 and not initialised, and a request then runs through them.
// Each failed check sets one bit of the child's exit status.
TEST_F(WebRequestManagerLifetime, TheManagerAndTheTransfersContextLiveFromTheRuntimesInitialisationToItsCleanup)
{
    // A child of its own start: the transfer needs the job queue's workers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            GetWebRequestManager().Initialize();
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const uint64_t made = CountLabelAllocations(kMemWebRequest, [] { RegisterRuntimeInitializeAndCleanup::ExecuteInitializations(); }).underLabel;
            WebRequestManager& manager = GetWebRequestManager();
            int failures = 0;
            if (manager.IsInitialized() || manager.GetCurlReferenceCount() != 0)
                failures |= 1;
            if (reinterpret_cast<uintptr_t>(&manager) % 16 != 0)
                failures |= 2;
            // The lock table, the manager and the context.
            if (made < 3)
                failures |= 4;
            manager.Initialize();
            LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
                LoopbackHttpServer::Response response;
                response.body = "again";
                return response;
            });
            QuarnWebRequest* request = MakeRequest(server.Url("/"));
            if (request->Send() != 0)
                failures |= 8;
            WaitUntilDone(*request);
            if (request->GetError() != kWebErrorOK || BodyOf(*request) != "again")
                failures |= 16;
            std::_Exit(failures);
        },
        testing::ExitedWithCode(0), "");
}

// What is released after the runtime's clean-up (a request, a network transport holding
// its libcurl handle) finds no manager to tell and ends quietly.
TEST_F(WebRequestManagerLifetime, WhatIsReleasedAfterTheCleanupHasNoManagerToTell)
{
    struct Case
    {
        const char* name;
        std::function<std::function<void()>()> make; // returns the release
    };
    const Case cases[] = {
        {"request",
            [] {
                QuarnWebRequest* request = QuarnWebRequest::Create();
                return std::function<void()>([request] { request->Release(); });
            }},
        {"network transport",
            [] {
                WebTransport* transport = CreateNetworkTransport();
                return std::function<void()>([transport] { QuarnDelete(transport, kMemWebRequest); });
            }},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                const std::function<void()> release = c.make();
                RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
                release();
                std::_Exit(GetWebRequestManagerPtr() == nullptr ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}
