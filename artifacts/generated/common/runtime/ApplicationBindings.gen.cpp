// The native side of QuarnEngine.Application: application state, quitting, paths,
// frame-rate and background settings, command-line arguments.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/objects/Object.h"
#include "Runtime/files/DataFolder.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/services/PlatformAnswers.h"
#include "Runtime/services/SystemLanguage.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/threads/Log.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/files/ApplicationInfo.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CommandLine.h"
#include "Runtime/utilities/FormatString.h"
#include "platform/linux/ProcessLauncher.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

using namespace binding;

namespace
{
// Makes the request and returns; no shutdown work happens in this function itself.
// Application_CancelQuit below is the matching call for withdrawing it.
void Application_Quit() { RequestApplicationQuit(); }
void Application_CancelQuit() { CancelApplicationQuit(); }
bool Application_get_isPlaying() { return IsWorldPlaying(); }
bool Application_get_isFocused() { return IsApplicationFocused(); }
// Shared constant answer: the table at the end binds get_webSecurityEnabled, get_isEditor and
// get_isWebPlayer to this one function, so changing its result changes all three properties at
// once.
bool Application_False() { return false; }
int32_t Application_get_platform() { return GetRuntimePlatform(); }
bool Application_get_isBatchmode() { return IsBatchMode(); }
bool Application_get_isTestRun() { return IsTestRun(); }
bool Application_get_isHumanControllingUs() { return IsInteractiveSession(); }
// A fixed answer; no network state is consulted, so scripts see the same value whether or not the
// machine is connected.
int32_t Application_get_internetReachability() { return 2; }
int32_t Application_get_systemLanguage() { return GetSystemLanguage(); }

// The version number alone, without the revision that follows it.
ManagedStringPtr Application_get_quarnVersion()
{
    // The text is searched with strchr and strlen, so it has to be a non-null, zero-terminated
    // string.
    const char* version = GetEngineVersionWithRevision();
    // Only the first space matters. For a text such as "1.2.3 (abc)" it sits at offset 5, so the
    // subtraction below gives a length of 5 and scripts receive "1.2.3".
    const char* blank = strchr(version, ' ');
    // The length is passed explicitly because the version text goes on after the blank and has no
    // terminator there. With no blank at all, the whole text is returned.
    return scripting::CreateStringWithLength(version, blank != nullptr ? int32_t(blank - version) : int32_t(strlen(version)));
}

ManagedStringPtr Application_get_productName()
{
    // Settings may be absent, so the pointer is tested before the field is read and an empty
    // string stands in. The other getters here that read PlayerSettings text follow the same
    // pattern.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return ReturnString(settings != nullptr ? settings->productName : EngineString());
}

ManagedStringPtr Application_get_companyName()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return ReturnString(settings != nullptr ? settings->companyName : EngineString());
}

ManagedStringPtr Application_get_dataPath() { return ReturnString(GetDataFolder()); }

ManagedStringPtr Application_get_streamingAssetsPath() { return ReturnString(GetStreamingAssetPath()); }

int32_t Application_get_targetFrameRate() { return GetTargetFrameRate(); }
void Application_set_targetFrameRate(int32_t value) { SetTargetFrameRate(value); }
// The settings test comes first and short-circuits, so GetRunInBackground is not reached without
// player settings and the property then reads false.
bool Application_get_runInBackground() { return GetPlayerSettingsPtr() != nullptr && GetRunInBackground(); }
void Application_set_runInBackground(bool value) { SetRunInBackground(value); }
// This property and its setter work on LogType_Log alone. The GetStackTraceLogType and
// SetStackTraceLogType methods below take the log type as an argument, so for LogType_Log both
// routes reach the same setting.
int32_t Application_get_stackTraceLogType() { return GetStackTraceLogType(LogType_Log); }
void Application_set_stackTraceLogType(int32_t kind) { SetStackTraceLogType(LogType_Log, StackTraceLogType(kind)); }
int32_t Application_GetStackTraceLogType(int32_t type) { return GetStackTraceLogType(LogType(type)); }
// Managed enums arrive as plain integers and are cast straight to the native ones, so the numeric
// values on both sides have to agree.
void Application_SetStackTraceLogType(int32_t type, int32_t kind) { SetStackTraceLogType(LogType(type), StackTraceLogType(kind)); }

// The platform hands the URL to the desktop's opener.
void Application_OpenURL(ManagedStringPtr url)
{
    // The marshalled copy is a named local so that the text from Get() stays available for the
    // whole OpenURL call.
    const MarshalledString text(url);
    OpenURL(text.Get());
}

bool Application_HasARGV(ManagedStringPtr name)
{
    const MarshalledString text(name);
    return HasCommandLineArgument(text.Get());
}

ManagedStringPtr Application_GetValueForARGV(ManagedStringPtr name)
{
    const MarshalledString text(name);
    // An argument that is absent ends here with an empty string, before any value list is built.
    if (!HasCommandLineArgument(text.Get()))
        return ReturnString("");
    const dynamic_array<EngineString> values = GetValuesForCommandLineArgument(text.Get());
    // Only the first value is returned, even when the argument carries several. An argument
    // present without a value also gives an empty string, the same as an absent one, so scripts
    // that need to tell the two apart must ask Application_HasARGV.
    return ReturnString(values.empty() ? EngineString() : values[0]);
}

void Application_Unload()
{
    // Nothing is unloaded here; the call only leaves this message in the log and returns normally
    // to the script.
    LogMessage("Application.Unload is only supported on iOS, Android and Windows Store apps.", 0, "", __LINE__, 0x200);
}

void Application_Internal_ExternalCall(ManagedStringPtr script)
{
    const MarshalledString text(script);
    // The script is only logged, not run. It goes in as the argument of %s, so percent signs
    // inside it are not taken as conversions by FormatString. The formatted temporary lives until
    // the end of the full expression, which keeps its c_str() valid while LogMessage runs.
    LogMessage(FormatString("External Call: %s", text.c_str()).c_str(), 0, "", __LINE__, 0x4);
}

// These two numbers are indices into the tables behind GetCoreScriptingClasses(), the first for
// Method() and the second for Class(). They must keep step with the order of those tables, or a
// different method or class would be picked.
constexpr int32_t kCoreMethodCallLogCallback = 3;
constexpr int32_t kApplicationAsyncOperationClass = 9;

ManagedStringPtr Application_get_buildGUID()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings the result is the text form of a default-constructed GUID, not an
    // empty string as in the settings getters above.
    return ReturnString(settings != nullptr ? GUIDToString(settings->buildGUID) : GUIDToString(GUID()));
}

ManagedStringPtr Application_get_persistentDataPath() { return ReturnString(GetPersistentDataPath()); }
ManagedStringPtr Application_get_temporaryCachePath() { return ReturnString(GetTemporaryCachePath()); }

// Zero without build settings, which makes the index checks below reject every index without a
// null test of their own.
int32_t BuildSceneCount()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr ? int32_t(settings->scenes.size()) : 0;
}

// The name is ignored: any name, known or not, reports full progress. The index variant below does
// check its argument.
float Application_GetStreamProgressForLevelByName(ManagedStringPtr) { return 1.0f; }
// Progress has just two values here. With three scenes in the build, indices 0 to 2 give 1.0,
// while -1 and 3 give 0.0.
float Application_GetStreamProgressForLevel(int32_t index) { return index >= 0 && index < BuildSceneCount() ? 1.0f : 0.0f; }
bool Application_CanStreamedLevelBeLoaded(int32_t index) { return index >= 0 && index < BuildSceneCount(); }

ManagedArrayPtr Application_GetBuildTags()
{
    ManagedClassPtr stringClass = GetCommonScriptingClasses().Class(CommonManagedClassTable::kString);
    const BuildSettings* settings = GetBuildSettingsPtr();
    // A count of zero also covers missing settings: scripts get an empty array instead of null,
    // and the loop that dereferences settings is never entered.
    const int32_t count = settings != nullptr ? int32_t(settings->buildTags.size()) : 0;
    ManagedArrayPtr result = scripting::CreateArray(stringClass, sizeof(ManagedStringPtr), count);
    for (int32_t i = 0; i < count; ++i)
        *scripting::GetArrayStringElementAddress(result, i) = ReturnString(settings->buildTags[size_t(i)]);
    return result;
}

void Application_SetBuildTags(ManagedArrayPtr tags)
{
    BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings there is nowhere to keep the tags, so the call is dropped without a
    // message, before the managed array is touched.
    if (settings == nullptr)
        return;
    dynamic_array<EngineString> converted(kMemDefault);
    ConvertManagedStringArray(tags, converted);
    // The new list replaces the old one as a whole; tags set earlier are not merged in.
    settings->buildTags = converted;
}

// The requested mode is ignored and permission is always reported, in keeping with
// Application_RequestUserAuthorization, whose operation is done as soon as it is made.
bool Application_HasUserAuthorization(int32_t) { return true; }

// An operation that is finished from the start.
class FinishedOperation : public AsyncOperation
{
public:
    explicit FinishedOperation(MemoryLabel label) : AsyncOperation(label) {}
    // Constant, so code that polls the operation or waits on it has nothing to wait for.
    bool IsDone() const override { return true; }
    float GetProgress() const override { return 0.0f; }
};

ManagedObjectPtr Application_RequestUserAuthorization(int32_t)
{
    // The same memory label serves the allocation and the AsyncOperation constructor; keep the two
    // alike when changing either.
    AsyncOperation* operation = QUARN_NEW(FinishedOperation, kMemFile)(kMemFile);
    ManagedObjectPtr wrapper = scripting::CreateObject(GetCoreScriptingClasses().Class(kApplicationAsyncOperationClass));
    // The link is made in both directions: the wrapper holds the native pointer, so managed calls
    // can reach the operation, and the next line lets the operation find its wrapper. The wrapper
    // has to exist before either step.
    scripting::SetWrapperNativePointer(wrapper, operation);
    operation->SetScriptingObject(wrapper);
    return wrapper;
}

void Application_ForceCrash(int32_t mode)
{
    // Modes other than 0, 1 and 2 fall to the default and do nothing.
    switch (mode)
    {
    case 0:
        PrintToLog("Forcing a crash -- Intentionally Dereferencing NULL pointer\n");
        // The signal is raised directly, with no pointer dereferenced, despite the wording of the
        // log line. Its default action ends the process; the break is reached only if an installed
        // handler returns.
        raise(SIGSEGV);
        break;
    case 1: LogMessage("Intentionally caused fatal error", 0, "", __LINE__, 0x8011); break;
    // abort() does not return, so no break is needed before the default case.
    case 2: abort();
    default: break;
    }
}

// Every log entry to the scripts' log callback, while a scripting manager exists and
// the logging thread is in a managed domain; an exception it throws is logged.
void ForwardLogToManagedCallback(const LogMessageData& entry, LogType type, bool flag)
{
    // The manager is tested first, so the domain query is made only once a scripting manager
    // exists. An entry that fails either test is not queued for later; the callback simply never
    // sees it.
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(GetCoreScriptingClasses().Method(kCoreMethodCallLogCallback));
    // Arguments are added in the order the managed method declares them: message, stack trace,
    // type, flag. Null texts become empty strings, so scripts need no null check for either.
    call.AddString(entry.m_Message != nullptr ? entry.m_Message : "");
    call.AddString(entry.m_HandlerStackTrace != nullptr ? entry.m_HandlerStackTrace : "");
    call.AddEnum(int32_t(type));
    call.AddBoolean(flag);
    ManagedObjectPtr exception = nullptr;
    // The exception is received in a local, so one thrown by a script's callback does not travel
    // on into the native code that was logging.
    call.InvokeVoid(&exception);
}

void Application_SetLogCallbackDefined(bool defined)
{
    // The listener list is global, and the function pointer itself is the key for registering,
    // looking up and removing. The IsRegistered test makes repeated calls with true harmless:
    // after two of them the forwarder is still listed once, so each log entry reaches the scripts
    // once.
    CallbackRegistry::LogMessageCallbacks& listeners = GetGlobalCallbacks().logMessage;
    if (!defined)
        listeners.Unregister(ForwardLogToManagedCallback);
    else if (!listeners.IsRegistered(ForwardLogToManagedCallback))
        listeners.Register(ForwardLogToManagedCallback);
}

// One function answers for get_srcValue, get_streamedBytes, get_installMode and get_sandboxType; a
// property that needs a real value has to get its own function and table entry.
int32_t Application_Zero() { return 0; }
ManagedStringPtr Application_get_webSecurityHostUrl() { return ReturnString(""); }

ManagedStringPtr Application_get_version()
{
    // The application info may be absent, in which case an empty string is returned; the installer
    // name and identifier getters below do the same.
    const ApplicationInfo* info = GetApplicationInfo();
    return ReturnString(info != nullptr ? info->GetApplicationVersion() : EngineString());
}

ManagedStringPtr Application_get_installerName()
{
    const ApplicationInfo* info = GetApplicationInfo();
    return ReturnString(info != nullptr ? info->GetInstallerName() : EngineString());
}

ManagedStringPtr Application_get_identifier()
{
    const ApplicationInfo* info = GetApplicationInfo();
    return ReturnString(info != nullptr ? info->GetApplicationIdentifier() : EngineString());
}

ManagedStringPtr Application_get_cloudProjectId()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return ReturnString(settings != nullptr ? settings->cloudProjectId : EngineString());
}

ManagedStringPtr Application_get_absoluteURL()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return ReturnString(settings != nullptr ? settings->absoluteURL : EngineString());
}

bool Application_get_submitAnalytics()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Missing settings count as no consent to analytics: the answer is false.
    return settings != nullptr && settings->GetSubmitAnalytics();
}

int32_t Application_get_backgroundLoadingPriority() { return GetPreloadQueue().GetThreadPriority(); }
void Application_set_backgroundLoadingPriority(int32_t priority) { GetPreloadQueue().SetThreadPriority(priority); }

bool Application_get_isLoadingLevel()
{
    // The pointer accessor is used so that a script may ask before a queue exists and get false.
    // The priority accessors above go through the reference form instead and have no such
    // fallback.
    PreloadQueue* queue = GetPreloadQueuePtr();
    return queue != nullptr && queue->IsLoadingAnything();
}

// A loaded scene bundle whose archive holds both of the scene's files answers first,
// as a scene load would take it from there; else the build's scene list.
bool Application_CanStreamedLevelBeLoadedByName(ManagedStringPtr name)
{
    const MarshalledString text(name);
    // Filled by the bundle lookup because that call requires it, then discarded: this function
    // only answers the question and starts no load.
    SceneLoadRequest fromBundle;
    if (CanLoadSceneFromAssetBundle(text.Get(), fromBundle))
        return true;
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Compared with -1, the not-found result, since index 0 is a valid scene.
    return settings != nullptr && settings->FindSceneIndex(text.Get()) != -1;
}

void Application_DontDestroyOnLoad(ManagedObjectPtr object)
{
    // A managed reference with no native object behind it is skipped without an error, so the
    // scene manager never receives null.
    if (Object* native = NativeOrNull<Object>(object))
        GetSceneManager().DontDestroyOnLoad(native);
}

bool Application_RequestAdvertisingIdentifierAsync(ManagedObjectPtr delegate)
{
    return RequestAdvertisingIdentifierAsync(GetAdvertisingIdentifierProvider(), delegate);
}

// Pairs each managed method's full name with its native function. The names carry no parameter
// list, so the string and index variants of a method need different names, such as
// CanStreamedLevelBeLoadedByName beside CanStreamedLevelBeLoaded. A new binding needs both a
// function above and a row here; without the row, RegisterApplicationBindings does not pass it on.
const InternalCallEntry kApplicationCalls[] = {
    {"QuarnEngine.Application::get_webSecurityEnabled", Fn(Application_False)},
    {"QuarnEngine.Application::get_srcValue", Fn(Application_Zero)},
    {"QuarnEngine.Application::get_streamedBytes", Fn(Application_Zero)},
    {"QuarnEngine.Application::get_webSecurityHostUrl", Fn(Application_get_webSecurityHostUrl)},
    {"QuarnEngine.Application::get_version", Fn(Application_get_version)},
    {"QuarnEngine.Application::get_installerName", Fn(Application_get_installerName)},
    {"QuarnEngine.Application::get_identifier", Fn(Application_get_identifier)},
    {"QuarnEngine.Application::get_installMode", Fn(Application_Zero)},
    {"QuarnEngine.Application::get_sandboxType", Fn(Application_Zero)},
    {"QuarnEngine.Application::get_cloudProjectId", Fn(Application_get_cloudProjectId)},
    {"QuarnEngine.Application::get_absoluteURL", Fn(Application_get_absoluteURL)},
    {"QuarnEngine.Application::get_submitAnalytics", Fn(Application_get_submitAnalytics)},
    {"QuarnEngine.Application::get_backgroundLoadingPriority", Fn(Application_get_backgroundLoadingPriority)},
    {"QuarnEngine.Application::set_backgroundLoadingPriority", Fn(Application_set_backgroundLoadingPriority)},
    {"QuarnEngine.Application::get_isLoadingLevel", Fn(Application_get_isLoadingLevel)},
    {"QuarnEngine.Application::CanStreamedLevelBeLoadedByName", Fn(Application_CanStreamedLevelBeLoadedByName)},
    {"QuarnEngine.Application::DontDestroyOnLoad", Fn(Application_DontDestroyOnLoad)},
    {"QuarnEngine.Application::RequestAdvertisingIdentifierAsync", Fn(Application_RequestAdvertisingIdentifierAsync)},
    {"QuarnEngine.Application::Quit", Fn(Application_Quit)},
    {"QuarnEngine.Application::CancelQuit", Fn(Application_CancelQuit)},
    {"QuarnEngine.Application::Unload", Fn(Application_Unload)},
    {"QuarnEngine.Application::get_isPlaying", Fn(Application_get_isPlaying)},
    {"QuarnEngine.Application::get_isFocused", Fn(Application_get_isFocused)},
    {"QuarnEngine.Application::get_isEditor", Fn(Application_False)},
    {"QuarnEngine.Application::get_isWebPlayer", Fn(Application_False)},
    {"QuarnEngine.Application::get_platform", Fn(Application_get_platform)},
    {"QuarnEngine.Application::get_isBatchmode", Fn(Application_get_isBatchmode)},
    {"QuarnEngine.Application::get_isTestRun", Fn(Application_get_isTestRun)},
    {"QuarnEngine.Application::get_isHumanControllingUs", Fn(Application_get_isHumanControllingUs)},
    {"QuarnEngine.Application::get_quarnVersion", Fn(Application_get_quarnVersion)},
    {"QuarnEngine.Application::get_productName", Fn(Application_get_productName)},
    {"QuarnEngine.Application::get_companyName", Fn(Application_get_companyName)},
    {"QuarnEngine.Application::get_dataPath", Fn(Application_get_dataPath)},
    {"QuarnEngine.Application::get_streamingAssetsPath", Fn(Application_get_streamingAssetsPath)},
    {"QuarnEngine.Application::get_internetReachability", Fn(Application_get_internetReachability)},
    {"QuarnEngine.Application::get_systemLanguage", Fn(Application_get_systemLanguage)},
    {"QuarnEngine.Application::get_targetFrameRate", Fn(Application_get_targetFrameRate)},
    {"QuarnEngine.Application::set_targetFrameRate", Fn(Application_set_targetFrameRate)},
    {"QuarnEngine.Application::get_runInBackground", Fn(Application_get_runInBackground)},
    {"QuarnEngine.Application::set_runInBackground", Fn(Application_set_runInBackground)},
    {"QuarnEngine.Application::get_stackTraceLogType", Fn(Application_get_stackTraceLogType)},
    {"QuarnEngine.Application::set_stackTraceLogType", Fn(Application_set_stackTraceLogType)},
    {"QuarnEngine.Application::GetStackTraceLogType", Fn(Application_GetStackTraceLogType)},
    {"QuarnEngine.Application::SetStackTraceLogType", Fn(Application_SetStackTraceLogType)},
    {"QuarnEngine.Application::OpenURL", Fn(Application_OpenURL)},
    {"QuarnEngine.Application::HasARGV", Fn(Application_HasARGV)},
    {"QuarnEngine.Application::GetValueForARGV", Fn(Application_GetValueForARGV)},
    {"QuarnEngine.Application::Internal_ExternalCall", Fn(Application_Internal_ExternalCall)},
    {"QuarnEngine.Application::SetLogCallbackDefined", Fn(Application_SetLogCallbackDefined)},
    {"QuarnEngine.Application::get_buildGUID", Fn(Application_get_buildGUID)},
    {"QuarnEngine.Application::get_persistentDataPath", Fn(Application_get_persistentDataPath)},
    {"QuarnEngine.Application::get_temporaryCachePath", Fn(Application_get_temporaryCachePath)},
    {"QuarnEngine.Application::GetStreamProgressForLevelByName", Fn(Application_GetStreamProgressForLevelByName)},
    {"QuarnEngine.Application::GetStreamProgressForLevel", Fn(Application_GetStreamProgressForLevel)},
    {"QuarnEngine.Application::CanStreamedLevelBeLoaded", Fn(Application_CanStreamedLevelBeLoaded)},
    {"QuarnEngine.Application::GetBuildTags", Fn(Application_GetBuildTags)},
    {"QuarnEngine.Application::SetBuildTags", Fn(Application_SetBuildTags)},
    {"QuarnEngine.Application::HasUserAuthorization", Fn(Application_HasUserAuthorization)},
    {"QuarnEngine.Application::RequestUserAuthorization", Fn(Application_RequestUserAuthorization)},
    {"QuarnEngine.Application::ForceCrash", Fn(Application_ForceCrash)},
};
} // namespace

// The one function here with external linkage; all the others sit in the unnamed namespace and are
// reached from outside through the table it registers. It has to run before scripts call into
// these Application methods.
void RegisterApplicationBindings()
{
    RegisterTable(kApplicationCalls);
}
