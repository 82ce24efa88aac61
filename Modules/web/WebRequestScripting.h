#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

// The managed methods and classes of "QuarnEngine.QuarnWebRequestModule.dll" that native
// code calls back into. Built on first use, rebuilt after every domain load and freed
// before every unload, so it always names the current domain's methods. Main thread.
struct WebRequestScriptingClasses
{
    ManagedMethodPtr receiveData;
    ManagedMethodPtr getProgress;
    ManagedMethodPtr completeContent;
    ManagedMethodPtr receiveContentLength;
    ManagedClassPtr asyncOperationClass;
    ManagedMethodPtr redirectTo;
};

extern const char* const kWebRequestAssembly;

// Null while no managed domain is loaded.
const WebRequestScriptingClasses* GetWebRequestScriptingClasses();

// The script calls of the module's core: QuarnWebRequest, the download handler base,
// buffer, script, asset bundle and file calls, the upload handlers.
void RegisterWebRequestInternalCalls();
// The calls of the three smaller modules: the audio clip and movie texture handlers,
// the texture handler, and the legacy WebRequestWWW calls.
void RegisterWebRequestAudioInternalCalls();
void RegisterWebRequestTextureInternalCalls();
void RegisterWebRequestWWWInternalCalls();

// The managed WebRequestUtils.RedirectTo as the pipeline's redirect resolver: a raised
// exception is logged and resolves to the empty URL.
EngineString ResolveRedirectThroughScripts(const char* currentUrl, const char* location);
