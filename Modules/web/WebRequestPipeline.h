#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class QuarnWebRequest;

// The steps of a sent request, run one at a time per request on background jobs
// under the request's step lock. A null step on the stack is a pause marker: the runner
// stops there and is scheduled again by whoever ends the pause (the network transport's
// pump job, a resolved redirect, a main-thread completion).

// The job function; data = the request. Releases the pipeline's reference once the
// stack is empty.
void RunWebRequestSteps(void* request);
void WebRequestPrepareStep(QuarnWebRequest& request);
void WebRequestPerformStep(QuarnWebRequest& request);
void WebRequestRedirectStep(QuarnWebRequest& request);
void WebRequestFinishStep(QuarnWebRequest& request);
void WebRequestFinishAfterMainThread(QuarnWebRequest& request);

// The end of one transfer attempt with the transport's code: records the response,
// follows a redirect or settles the result. The network transport's pump job calls it
// with the step lock held (scheduleRunner true); the synchronous transport from inside
// the Perform step.
void OnTransferDone(QuarnWebRequest& request, int32_t transferCode, bool scheduleRunner);

// Resolves a redirect's "Location" against the current URL (the managed
// WebRequestUtils.RedirectTo once the scripting module installs it). An empty result
// makes the next attempt fail in its transport.
typedef EngineString (*RedirectResolver)(const char* currentUrl, const char* location);
void SetRedirectResolver(RedirectResolver resolver);
EngineString ResolveRedirectTarget(const char* currentUrl, const char* location);
