// QuarnEngine.Networking.QuarnWebRequest, its download and upload handlers from
// scripts, and the module's table of managed methods that native code calls back.
// Every managed request and handler keeps its native object's pointer in its first
// field; a null self (or a released one) raises ArgumentNullException "_quarn_self".
// Raising skips C++ destructors, so each call frees what it made before it raises.
#include "Modules/web/WebRequestScripting.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/video-textures/MovieTexture.h"
#include "Modules/web/DownloadHandler.h"
#include "Modules/web/DownloadHandlerAssetBundle.h"
#include "Modules/web/DownloadHandlerAudio.h"
#include "Modules/web/DownloadHandlerFile.h"
#include "Modules/web/DownloadHandlerScript.h"
#include "Modules/web/DownloadHandlerTexture.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/UploadHandler.h"
#include "Modules/web/WebError.h"
#include "Modules/web/WebRequestManager.h"
#include "Modules/web/WebRequestPipeline.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/Texture2D.h"

#include <cstring>
#include <new>

using namespace binding;

const char* const kWebRequestAssembly = "QuarnEngine.QuarnWebRequestModule.dll";

namespace
{
constexpr const char* kNetworking = "QuarnEngine.Networking";
WebRequestScriptingClasses* g_ScriptingClasses = nullptr;

void BuildScriptingClasses()
{
    if (g_ScriptingClasses == nullptr)
        g_ScriptingClasses = static_cast<WebRequestScriptingClasses*>(
            MallocWithLabel(sizeof(WebRequestScriptingClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__));
    WebRequestScriptingClasses& classes = *g_ScriptingClasses;
    classes.receiveData = scripting::FindMethodByNames(kWebRequestAssembly, kNetworking, "DownloadHandler", "ReceiveData");
    classes.getProgress = scripting::FindMethodByNames(kWebRequestAssembly, kNetworking, "DownloadHandler", "GetProgress");
    classes.completeContent = scripting::FindMethodByNames(kWebRequestAssembly, kNetworking, "DownloadHandler", "CompleteContent");
    classes.receiveContentLength = scripting::FindMethodByNames(kWebRequestAssembly, kNetworking, "DownloadHandler", "ReceiveContentLength");
    classes.asyncOperationClass = scripting::FindClass(kWebRequestAssembly, kNetworking, "QuarnWebRequestAsyncOperation");
    classes.redirectTo = scripting::FindMethodByNamesOrLogError(kWebRequestAssembly, "QuarnEngineInternal", "WebRequestUtils", "RedirectTo");
}

void FreeScriptingClasses()
{
    if (g_ScriptingClasses == nullptr)
        return;
    FreeWithLabel(g_ScriptingClasses, kMemScriptManager);
    g_ScriptingClasses = nullptr;
}

template<class T>
T& Native(ManagedObjectPtr self)
{
    T* native = NativeOrNull<T>(self);
    if (native == nullptr)
        scripting::RaiseArgumentNullException("_quarn_self");
    return *native;
}

QuarnWebRequest& Request(ManagedObjectPtr self)
{
    return Native<QuarnWebRequest>(self);
}

ManagedArrayPtr NewByteArray(int32_t length)
{
    ManagedClassPtr byteClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kByte);
    if (byteClass == nullptr)
        scripting::RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    return scripting::CreateArray(byteClass, 1, length);
}

// The response of a request the script may read: done, or its handler has seen the
// final response's headers; and there is one.
const WebHeaders* ReadableResponseHeaders(QuarnWebRequest& request)
{
    DownloadHandler* handler = request.GetDownloadHandler();
    if (!request.IsDone() && (handler == nullptr || !handler->HasReceivedHeaders()))
        return nullptr;
    return request.GetResponseHeaders();
}

// QuarnEngine.Networking.QuarnWebRequest.
ManagedStringPtr GetWebErrorStringCall(int32_t code)
{
    const char* text = GetWebErrorString(code);
    return text != nullptr ? scripting::CreateString(text) : nullptr;
}
void* CreateRequest()
{
    return QuarnWebRequest::Create();
}
void ReleaseRequest(ManagedObjectPtr self)
{
    Request(self).Release();
}
ManagedObjectPtr BeginWebRequest(ManagedObjectPtr self)
{
    QuarnWebRequest& request = Request(self);
    // Built here, on the main thread: a redirect resolves on a worker attached to the
    // domain and must find the table ready.
    const WebRequestScriptingClasses* classes = GetWebRequestScriptingClasses();
    const char* exceptionText = nullptr;
    WebRequestAsyncOperation* operation = request.BeginWebRequest(&exceptionText);
    if (exceptionText != nullptr)
        scripting::RaiseInvalidOperationException("%s", exceptionText);
    if (operation == nullptr)
        return nullptr;
    ManagedObjectPtr wrapper = WrapAsyncOperation(operation, classes != nullptr ? classes->asyncOperationClass : nullptr);
    operation->Release();
    return wrapper;
}
void AbortRequest(ManagedObjectPtr self) { Request(self).Abort(); }
int32_t SetMethod(ManagedObjectPtr self, int32_t verb) { return Request(self).SetMethod(verb); }
int32_t SetCustomMethod(ManagedObjectPtr self, ManagedStringPtr verb)
{
    QuarnWebRequest& request = Request(self);
    MarshalledString text(verb);
    return request.SetCustomMethod(text.c_str());
}
int32_t GetMethod(ManagedObjectPtr self) { return Request(self).GetMethod(); }
ManagedStringPtr GetCustomMethod(ManagedObjectPtr self) { return ReturnString(Request(self).GetCustomMethod()); }
int32_t GetError(ManagedObjectPtr self) { return int32_t(Request(self).GetError()); }
bool GetUse100Continue(ManagedObjectPtr self) { return Request(self).GetUseHttpContinue(); }
void SetUse100Continue(ManagedObjectPtr self, bool use) { Request(self).SetUseHttpContinue(use); }
ManagedStringPtr GetUrl(ManagedObjectPtr self) { return ReturnString(Request(self).GetUrlCopy()); }
int32_t SetUrl(ManagedObjectPtr self, ManagedStringPtr url)
{
    QuarnWebRequest& request = Request(self);
    MarshalledString text(url);
    return request.SetUrl(text.c_str());
}
int64_t GetResponseCode(ManagedObjectPtr self) { return Request(self).GetResponseCode(); }
float GetUploadProgress(ManagedObjectPtr self) { return Request(self).GetUploadProgress(); }
float GetDownloadProgress(ManagedObjectPtr self) { return Request(self).GetDownloadProgress(); }
uint64_t GetUploadedBytes(ManagedObjectPtr self) { return Request(self).GetUploadedBytes(); }
uint64_t GetDownloadedBytes(ManagedObjectPtr self) { return Request(self).GetDownloadedBytes(); }
bool IsExecuting(ManagedObjectPtr self) { return Request(self).GetState() == kWebRequestRunning; }
bool GetIsModifiable(ManagedObjectPtr self) { return Request(self).IsModifiable(); }
bool GetIsDone(ManagedObjectPtr self) { return Request(self).IsDone(); }
bool GetIsNetworkError(ManagedObjectPtr self) { return Request(self).IsNetworkError(); }
bool GetIsHttpError(ManagedObjectPtr self) { return Request(self).IsHttpError(); }
int32_t GetRedirectLimit(ManagedObjectPtr self) { return Request(self).GetRedirectLimit(); }
void SetRedirectLimitFromScripting(ManagedObjectPtr self, int32_t limit)
{
    QuarnWebRequest& request = Request(self);
    ManagedExceptionPtr exception = nullptr;
    {
        bool isArgumentException = false;
        EngineString text(kMemWebRequest);
        const char* message = request.SetRedirectLimitFromScripting(limit, &isArgumentException, text);
        if (message != nullptr)
            exception = isArgumentException ? scripting::CreateArgumentException("%s", message)
                                            : scripting::CreateInvalidOperationException("%s", message);
    }
    if (exception != nullptr)
        scripting::RaiseException(exception);
}
bool GetChunked(ManagedObjectPtr self) { return Request(self).GetChunked(); }
int32_t SetChunked(ManagedObjectPtr self, bool chunked) { return Request(self).SetChunked(chunked); }
int32_t GetTimeoutMsec(ManagedObjectPtr self) { return int32_t(Request(self).GetTimeout()); }
int32_t SetTimeoutMsec(ManagedObjectPtr self, int32_t milliseconds) { return Request(self).SetTimeout(milliseconds); }
ManagedStringPtr GetRequestHeader(ManagedObjectPtr self, ManagedStringPtr name)
{
    QuarnWebRequest& request = Request(self);
    MarshalledString key(name);
    const EngineString* value = request.GetRequestHeader(key.c_str());
    return value != nullptr ? ReturnString(*value) : nullptr;
}
int32_t InternalSetRequestHeader(ManagedObjectPtr self, ManagedStringPtr name, ManagedStringPtr value)
{
    QuarnWebRequest& request = Request(self);
    MarshalledString key(name);
    MarshalledString text(value);
    return request.SetRequestHeader(key.c_str(), text.c_str());
}
ManagedStringPtr GetResponseHeader(ManagedObjectPtr self, ManagedStringPtr name)
{
    QuarnWebRequest& request = Request(self);
    const WebHeaders* headers = ReadableResponseHeaders(request);
    if (headers == nullptr)
        return nullptr;
    MarshalledString key(name);
    const EngineString* value = headers->Find(key.c_str());
    return value != nullptr ? ReturnString(*value) : nullptr;
}
ManagedArrayPtr GetResponseHeaderKeys(ManagedObjectPtr self)
{
    QuarnWebRequest& request = Request(self);
    ManagedClassPtr stringClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kString);
    if (stringClass == nullptr)
        scripting::RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    const WebHeaders* headers = ReadableResponseHeaders(request);
    int32_t count = 0;
    if (headers != nullptr)
        for (const WebHeaders::Header& header : *headers)
            (void)header, ++count;
    ManagedArrayPtr keys = scripting::CreateArray(stringClass, sizeof(void*), count);
    int32_t index = 0;
    if (headers != nullptr)
        for (const WebHeaders::Header& header : *headers)
            scripting::SetArrayStringElement(keys, index++, ReturnString(header.name));
    return keys;
}
int32_t SetUploadHandler(ManagedObjectPtr self, ManagedObjectPtr handler)
{
    return Request(self).SetUploadHandler(NativeOrNull<UploadHandler>(handler));
}
int32_t SetDownloadHandler(ManagedObjectPtr self, ManagedObjectPtr handler)
{
    return Request(self).SetDownloadHandler(NativeOrNull<DownloadHandler>(handler));
}

// The download handlers.
void ReleaseDownloadHandler(ManagedObjectPtr self) { Native<DownloadHandler>(self).Release(); }
bool DownloadHandlerIsDone(ManagedObjectPtr self) { return Native<DownloadHandler>(self).IsDone(); }
ManagedStringPtr DownloadHandlerGetContentType(ManagedObjectPtr self) { return ReturnString(Native<DownloadHandler>(self).GetContentType()); }
ManagedArrayPtr InternalGetByteArray(ManagedObjectPtr wrapper)
{
    DownloadHandler* handler = NativeOrNull<DownloadHandler>(wrapper);
    if (handler == nullptr)
        scripting::RaiseNullReferenceException("DownloadHandler has already been destroyed");
    const uint64_t size = handler->GetDataSize();
    // One managed array holds at most 2^31 - 1 bytes: a larger body cannot be handed
    // over whole, and cutting its length to 32 bits would hand over a wrong one.
    if (size > uint64_t(INT32_MAX))
        scripting::RaiseExceptionFromName("System", "OutOfMemoryException",
            "The downloaded body of %llu bytes is too large for one byte array", static_cast<unsigned long long>(size));
    const uint8_t* data = handler->GetData();
    ManagedArrayPtr array = NewByteArray(data != nullptr ? int32_t(size) : 0);
    if (data != nullptr && size != 0)
        memcpy(scripting::GetArrayFirstElementAddress(array), data, size_t(size));
    return array;
}
void* CreateDownloadHandlerBuffer(ManagedObjectPtr object) { return DownloadHandlerBuffer::Create(object); }
void* CreateDownloadHandlerScript(ManagedObjectPtr object) { return DownloadHandlerScript::Create(object); }
void SetPreallocatedBuffer(ManagedObjectPtr self, ManagedArrayPtr buffer)
{
    Native<DownloadHandlerScript>(self).SetPreallocatedBuffer(buffer);
}
void* CreateDownloadHandlerAssetBundle(ManagedObjectPtr object, ManagedStringPtr url, uint32_t crc)
{
    MarshalledString text(url);
    return DownloadHandlerAssetBundle::Create(object, text.c_str(), crc);
}
void* CreateCachedDownloadHandlerAssetBundle(ManagedObjectPtr object, ManagedStringPtr url, ManagedStringPtr name, const Hash128* hash, uint32_t crc)
{
    MarshalledString urlText(url);
    MarshalledString nameText(name);
    return DownloadHandlerAssetBundle::CreateCached(object, urlText.c_str(), nameText.c_str(), hash != nullptr ? *hash : Hash128(), crc);
}
ManagedObjectPtr GetAssetBundleCall(ManagedObjectPtr self) { return Wrap(Native<DownloadHandlerAssetBundle>(self).GetAssetBundle()); }
void* CreateDownloadHandlerFile(ManagedObjectPtr object, ManagedStringPtr path)
{
    // A null path is refused like a null self, before the file system sees it.
    if (path == nullptr)
        scripting::RaiseArgumentNullException("_quarn_self");
    ManagedExceptionPtr exception = nullptr;
    DownloadHandlerFile* handler = nullptr;
    {
        EngineString failure(kMemWebRequest);
        MarshalledString text(path);
        handler = DownloadHandlerFile::Create(object, text.c_str(), failure);
        if (handler == nullptr)
            exception = scripting::CreateArgumentException("%s", failure.c_str());
    }
    if (exception != nullptr)
        scripting::RaiseException(exception);
    return handler;
}
bool GetRemoveFileOnAbort(ManagedObjectPtr self) { return Native<DownloadHandlerFile>(self).GetRemoveFileOnAbort(); }
void SetRemoveFileOnAbort(ManagedObjectPtr self, bool remove) { Native<DownloadHandlerFile>(self).SetRemoveFileOnAbort(remove); }

// The upload handlers.
void ReleaseUploadHandler(ManagedObjectPtr self) { Native<UploadHandler>(self).Release(); }
void* CreateUploadHandlerRaw(ManagedObjectPtr object, ManagedArrayPtr data)
{
    dynamic_array<uint8_t> payload(kMemTempAlloc);
    const int32_t length = data != nullptr ? scripting::GetArrayLength(data) : 0;
    if (length > 0)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(scripting::GetArrayFirstElementAddress(data));
        payload.assign(bytes, bytes + length);
    }
    return UploadHandlerRaw::Create(payload, object);
}
ManagedStringPtr UploadGetContentType(ManagedObjectPtr self) { return ReturnString(Native<UploadHandler>(self).GetContentType()); }
void UploadSetContentType(ManagedObjectPtr self, ManagedStringPtr contentType)
{
    UploadHandler& handler = Native<UploadHandler>(self);
    MarshalledString text(contentType);
    handler.SetContentType(text.c_str());
}
ManagedArrayPtr UploadGetData(ManagedObjectPtr self)
{
    UploadHandler& handler = Native<UploadHandler>(self);
    const uint64_t size = handler.GetBytesSent() + handler.GetRemaining();
    const uint8_t* data = handler.GetData();
    ManagedArrayPtr array = NewByteArray(data != nullptr ? int32_t(size) : 0);
    if (data != nullptr && size != 0)
        memcpy(scripting::GetArrayFirstElementAddress(array), data, size_t(size));
    return array;
}
float UploadGetProgress(ManagedObjectPtr self) { return Native<UploadHandler>(self).GetProgress(); }

// The texture handler.
void* CreateDownloadHandlerTexture(ManagedObjectPtr object, bool readable) { return DownloadHandlerTexture::Create(object, readable); }
ManagedObjectPtr InternalGetTextureNative(ManagedObjectPtr self)
{
    bool notFinished = false;
    Texture2D* texture = Native<DownloadHandlerTexture>(self).GetTexture(notFinished);
    if (notFinished)
        scripting::RaiseInvalidOperationException("Texture has not yet finished downloading");
    return Wrap(texture);
}

// The audio clip and movie texture handlers.
void* CreateDownloadHandlerAudioClip(ManagedObjectPtr object, ManagedStringPtr url, int32_t audioType)
{
    MarshalledString text(url);
    return DownloadHandlerAudioClip::Create(object, text.c_str(), audioType);
}
ManagedObjectPtr GetAudioClipCall(ManagedObjectPtr self) { return Wrap(Native<DownloadHandlerAudioClip>(self).GetAudioClip()); }
void* CreateDownloadHandlerMovieTexture(ManagedObjectPtr object) { return DownloadHandlerMovieTexture::Create(object); }
ManagedObjectPtr GetMovieTextureCall(ManagedObjectPtr self) { return Wrap(Native<DownloadHandlerMovieTexture>(self).GetMovieTexture()); }

// QuarnEngine.Networking.WebRequestWWW: the handler comes as an argument and is
// refused like a missing self when it is null or released.
ManagedObjectPtr InternalCreateAudioClipUsingDH(ManagedObjectPtr handler, ManagedStringPtr url, bool realtimeStream, bool compressed, int32_t audioType)
{
    DownloadHandler& native = Native<DownloadHandler>(handler);
    AudioClip* clip = nullptr;
    {
        MarshalledString text(url);
        clip = CreateAudioClipUsingDownloadHandler(native, text.c_str(), realtimeStream, compressed, audioType);
    }
    return Wrap(clip);
}
ManagedObjectPtr InternalCreateMovieTextureUsingDH(ManagedObjectPtr handler)
{
    return Wrap(CreateMovieTextureUsingDownloadHandler(Native<DownloadHandler>(handler)));
}

#define QUARN_REQUEST_CALL(name, function) {"QuarnEngine.Networking.QuarnWebRequest::" name, Fn(function)}
#define QUARN_HANDLER_CALL(klass, name, function) {"QuarnEngine.Networking." klass "::" name, Fn(function)}

const InternalCallEntry kWebRequestCalls[] = {
    QUARN_REQUEST_CALL("GetWebErrorString", GetWebErrorStringCall),
    QUARN_REQUEST_CALL("Create", CreateRequest),
    QUARN_REQUEST_CALL("Release", ReleaseRequest),
    QUARN_REQUEST_CALL("BeginWebRequest", BeginWebRequest),
    QUARN_REQUEST_CALL("Abort", AbortRequest),
    QUARN_REQUEST_CALL("SetMethod", SetMethod),
    QUARN_REQUEST_CALL("SetCustomMethod", SetCustomMethod),
    QUARN_REQUEST_CALL("GetMethod", GetMethod),
    QUARN_REQUEST_CALL("GetCustomMethod", GetCustomMethod),
    QUARN_REQUEST_CALL("GetError", GetError),
    QUARN_REQUEST_CALL("get_use100Continue", GetUse100Continue),
    QUARN_REQUEST_CALL("set_use100Continue", SetUse100Continue),
    QUARN_REQUEST_CALL("GetUrl", GetUrl),
    QUARN_REQUEST_CALL("SetUrl", SetUrl),
    QUARN_REQUEST_CALL("get_responseCode", GetResponseCode),
    QUARN_REQUEST_CALL("GetUploadProgress", GetUploadProgress),
    QUARN_REQUEST_CALL("GetDownloadProgress", GetDownloadProgress),
    QUARN_REQUEST_CALL("get_uploadedBytes", GetUploadedBytes),
    QUARN_REQUEST_CALL("get_downloadedBytes", GetDownloadedBytes),
    QUARN_REQUEST_CALL("IsExecuting", IsExecuting),
    QUARN_REQUEST_CALL("get_isModifiable", GetIsModifiable),
    QUARN_REQUEST_CALL("get_isDone", GetIsDone),
    QUARN_REQUEST_CALL("get_isNetworkError", GetIsNetworkError),
    QUARN_REQUEST_CALL("get_isHttpError", GetIsHttpError),
    QUARN_REQUEST_CALL("GetRedirectLimit", GetRedirectLimit),
    QUARN_REQUEST_CALL("SetRedirectLimitFromScripting", SetRedirectLimitFromScripting),
    QUARN_REQUEST_CALL("GetChunked", GetChunked),
    QUARN_REQUEST_CALL("SetChunked", SetChunked),
    QUARN_REQUEST_CALL("GetTimeoutMsec", GetTimeoutMsec),
    QUARN_REQUEST_CALL("SetTimeoutMsec", SetTimeoutMsec),
    QUARN_REQUEST_CALL("GetRequestHeader", GetRequestHeader),
    QUARN_REQUEST_CALL("InternalSetRequestHeader", InternalSetRequestHeader),
    QUARN_REQUEST_CALL("GetResponseHeader", GetResponseHeader),
    QUARN_REQUEST_CALL("GetResponseHeaderKeys", GetResponseHeaderKeys),
    QUARN_REQUEST_CALL("SetUploadHandler", SetUploadHandler),
    QUARN_REQUEST_CALL("SetDownloadHandler", SetDownloadHandler),
    QUARN_HANDLER_CALL("DownloadHandler", "Release", ReleaseDownloadHandler),
    QUARN_HANDLER_CALL("DownloadHandler", "IsDone", DownloadHandlerIsDone),
    QUARN_HANDLER_CALL("DownloadHandler", "GetContentType", DownloadHandlerGetContentType),
    QUARN_HANDLER_CALL("DownloadHandler", "InternalGetByteArray", InternalGetByteArray),
    QUARN_HANDLER_CALL("DownloadHandlerBuffer", "Create", CreateDownloadHandlerBuffer),
    QUARN_HANDLER_CALL("DownloadHandlerScript", "Create", CreateDownloadHandlerScript),
    QUARN_HANDLER_CALL("DownloadHandlerScript", "SetPreallocatedBuffer", SetPreallocatedBuffer),
    QUARN_HANDLER_CALL("DownloadHandlerAssetBundle", "Create", CreateDownloadHandlerAssetBundle),
    QUARN_HANDLER_CALL("DownloadHandlerAssetBundle", "CreateCached_Injected", CreateCachedDownloadHandlerAssetBundle),
    QUARN_HANDLER_CALL("DownloadHandlerAssetBundle", "get_assetBundle", GetAssetBundleCall),
    QUARN_HANDLER_CALL("DownloadHandlerFile", "Create", CreateDownloadHandlerFile),
    QUARN_HANDLER_CALL("DownloadHandlerFile", "get_removeFileOnAbort", GetRemoveFileOnAbort),
    QUARN_HANDLER_CALL("DownloadHandlerFile", "set_removeFileOnAbort", SetRemoveFileOnAbort),
    QUARN_HANDLER_CALL("UploadHandler", "Release", ReleaseUploadHandler),
    QUARN_HANDLER_CALL("UploadHandlerRaw", "Create", CreateUploadHandlerRaw),
    QUARN_HANDLER_CALL("UploadHandlerRaw", "InternalGetContentType", UploadGetContentType),
    QUARN_HANDLER_CALL("UploadHandlerRaw", "InternalSetContentType", UploadSetContentType),
    QUARN_HANDLER_CALL("UploadHandlerRaw", "InternalGetData", UploadGetData),
    QUARN_HANDLER_CALL("UploadHandlerRaw", "InternalGetProgress", UploadGetProgress),
};

const InternalCallEntry kWebRequestAudioCalls[] = {
    QUARN_HANDLER_CALL("DownloadHandlerAudioClip", "Create", CreateDownloadHandlerAudioClip),
    QUARN_HANDLER_CALL("DownloadHandlerAudioClip", "get_audioClip", GetAudioClipCall),
    QUARN_HANDLER_CALL("DownloadHandlerMovieTexture", "Create", CreateDownloadHandlerMovieTexture),
    QUARN_HANDLER_CALL("DownloadHandlerMovieTexture", "get_movieTexture", GetMovieTextureCall),
};

const InternalCallEntry kWebRequestTextureCalls[] = {
    QUARN_HANDLER_CALL("DownloadHandlerTexture", "Create", CreateDownloadHandlerTexture),
    QUARN_HANDLER_CALL("DownloadHandlerTexture", "InternalGetTextureNative", InternalGetTextureNative),
};

const InternalCallEntry kWebRequestWWWCalls[] = {
    QUARN_HANDLER_CALL("WebRequestWWW", "InternalCreateAudioClipUsingDH", InternalCreateAudioClipUsingDH),
    QUARN_HANDLER_CALL("WebRequestWWW", "InternalCreateMovieTextureUsingDH", InternalCreateMovieTextureUsingDH),
};
#undef QUARN_REQUEST_CALL
#undef QUARN_HANDLER_CALL
} // namespace

const WebRequestScriptingClasses* GetWebRequestScriptingClasses()
{
    if (g_ScriptingClasses == nullptr)
    {
        // Without a loaded runtime (native tests, a player without scripts) there is
        // nothing to call back.
        if (mono_domain_get == nullptr || !scripting::HasCurrentDomain())
            return nullptr;
        BuildScriptingClasses();
        scripting::RegisterDomainCallbacks(BuildScriptingClasses, FreeScriptingClasses);
    }
    return g_ScriptingClasses;
}

void RegisterWebRequestInternalCalls()
{
    RegisterTable(kWebRequestCalls);
    SetRedirectResolver(ResolveRedirectThroughScripts);
}

void RegisterWebRequestAudioInternalCalls()
{
    RegisterTable(kWebRequestAudioCalls);
}

void RegisterWebRequestTextureInternalCalls()
{
    RegisterTable(kWebRequestTextureCalls);
}

void RegisterWebRequestWWWInternalCalls()
{
    RegisterTable(kWebRequestWWWCalls);
}

EngineString ResolveRedirectThroughScripts(const char* currentUrl, const char* location)
{
    EngineString target(kMemWebRequest);
    const WebRequestScriptingClasses* classes = GetWebRequestScriptingClasses();
    if (classes == nullptr || classes->redirectTo == nullptr)
        return target;
    ManagedCallArguments arguments;
    arguments.AddString(currentUrl);
    arguments.AddString(location);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = scripting::InvokeMethod(classes->redirectTo, nullptr, arguments, &exception);
    if (exception != nullptr)
        scripting::LogException(exception, 0, "QuarnWebRequest redirect failed: ");
    else if (result != nullptr)
        scripting::ConvertStringToUTF8Into(target, reinterpret_cast<ManagedStringPtr>(result));
    return target;
}
