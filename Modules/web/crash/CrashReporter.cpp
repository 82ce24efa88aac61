/*
 * Turns exceptions from the log into JSON reports and posts them while a session runs. Session
 * events reach the manager, which makes the reporter on start, flushes it on pause and deletes it
 * on stop. One log listener passes each exception to the live reporters, where Take posts a new
 * one at once and counts its repeats in the pending map until a flush, a quit or the reporter's
 * end sends the count. Two locks are used: the gate guards the list of live reporters and comes
 * first, a reporter's own lock guards its pending map.
 */
#include "Modules/web/crash/CrashReporter.h"

#include "Modules/services/connect/ConnectClient.h"
#include "Modules/services/connect/ConnectSettings.h"
#include "Modules/services/connect/ConnectUtilities.h"
#include "Modules/services/connect/PlayerSession.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/crash/CrashReportHandlerBindings.h"
#include "Modules/web/UploadHandler.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/utilities/BuildIdentity.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/CityHash.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/threads/Thread.h"
#include "platform/linux/MachineIdentity.h"
#include "platform/linux/SystemInformation.h"

#include <algorithm>
#include <chrono>
#include <cstring>

TypeRecord CrashReportManager::s_TypeRecord;

namespace
{
constexpr size_t kKeyMessageBytes = 255;
// Well below the 65535 bytes a report keeps: traces that differ only after byte 4096 share a key,
// so the later one counts as a repeat and its own text is not kept.
constexpr size_t kKeyStackTraceBytes = 4096;

// The gate between log listeners on any thread and the destruction on the main one:
// every listener call runs under it and first checks that its reporter still lives.
Mutex g_Gate;
// Made with the first reporter and deleted with the last, so null means that none lives. Read and
// changed only under g_Gate.
dynamic_array<CrashReporter*>* g_LiveReporters = nullptr;

// Every entry of the function with this reporter, however often it was added.
template<typename List, typename Function>
void UnregisterAll(List& list, Function function, void* reporter)
{
    while (list.IsRegistered(function, reporter))
        list.Unregister(function, reporter);
}

EngineString DeviceIdForReport()
{
    if (ConnectClient* client = GetConnectClient())
        return client->GetDeviceId();
    // No client: the same keyed form, never the raw machine id.
    PlayerSettings* const settings = GetPlayerSettingsPtr();
    return GetAppSpecificDeviceIdentifier(GUIDToString(settings != nullptr ? settings->productGUID.value : GUID()));
}

void CrashReportStep() {}
} // namespace

// The order of the calls is the order of the JSON members. The counter is written as it stands, so
// callers reset it only after Post has built the text.
void CrashReport::ToText(EngineString& output)
{
    JSONWriteTransfer writer(0);
    writer.Transfer(projectId, "project_id");
    writer.Transfer(deviceId, "deviceid");
    writer.Transfer(cloudUserId, "clouduserid");
    writer.Transfer(sdkVer, "sdk_ver");
    writer.Transfer(platformId, "platformid");
    writer.Transfer(sessionId, "sessionid");
    writer.Transfer(message, "message");
    writer.Transfer(stackTrace, "stack_trace");
    writer.Transfer(version, "version");
    writer.Transfer(buildGuid, "build_guid");
    writer.Transfer(os, "os");
    writer.Transfer(cpu, "cpu");
    writer.Transfer(gfx, "gfx");
    writer.Transfer(deviceModel, "device_model");
    writer.Transfer(counter, "counter");
    writer.OutputToString(output);
}

// Hashes the two texts apart and pairs the results, so text moved from the message to the trace
// gives another key. The minimum keeps a short text within its own length.
CrashReporter::ReportKey CrashReporter::MakeKey(const EngineString& message, const EngineString& stackTrace)
{
    return ReportKey(CityHash64(message.c_str(), std::min(message.size(), kKeyMessageBytes)),
        CityHash64(stackTrace.c_str(), std::min(stackTrace.size(), kKeyStackTraceBytes)));
}

CrashReporter::CrashReporter(const EngineString& eventUrl, const EngineString& projectId, uint64_t sessionId)
    : m_Url(FormatString("%s/%s", eventUrl.c_str(), projectId.c_str())), m_ProjectId(projectId), m_SessionId(sessionId)
{
    {
        MutexAutoLock gate(g_Gate);
        if (g_LiveReporters == nullptr)
            g_LiveReporters = QUARN_NEW(dynamic_array<CrashReporter*>, kMemDefault)(kMemDefault);
        // From here a logging thread can call Take on this reporter, so what Take reads is set
        // before: URL, project and session in the initialiser list, the rest by the members'
        // defaults.
        g_LiveReporters->push_back(this);
    }
    EnsureCrashLogListener();
    GetGlobalCallbacks().applicationQuit.Register(&CrashReporter::OnQuit, this);
}

CrashReporter::~CrashReporter()
{
    // Taken before GiveUp takes m_Lock, the same order as in OnLogMessage and Take; the reverse
    // order could leave two threads waiting for each other.
    MutexAutoLock gate(g_Gate);
    // A reporter that gave up earlier has already left the quit list and posted its repeats.
    // Otherwise that happens now, so the end of a session still sends the counts.
    if (m_Enabled)
        GiveUp();
    {
        MutexAutoLock lock(m_Lock);
        m_Pending.clear();
    }
    g_LiveReporters->erase(std::find(g_LiveReporters->begin(), g_LiveReporters->end(), this));
    if (g_LiveReporters->empty())
    {
        QuarnDelete(g_LiveReporters, kMemDefault);
        g_LiveReporters = nullptr;
    }
}

void CrashReporter::OnQuit(void* reporter)
{
    dynamic_array<QuarnWebRequest*> started(kMemTempAlloc);
    static_cast<CrashReporter*>(reporter)->Flush(&started);
    // One deadline for all requests, not one each: if the first uses up the 3000 ms, the loops for
    // the rest end at once and only the releases remain.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuitPostWaitMilliseconds);
    for (QuarnWebRequest* request : started)
    {
        while (!request->IsDone() && std::chrono::steady_clock::now() < deadline)
            Thread::Sleep(0.001);
        request->Release();
    }
}

void EnsureCrashLogListener()
{
    CallbackRegistry::LogMessageCallbacks& list = GetGlobalCallbacks().logMessage;
    // With two entries a single exception would be posted and then counted as its own repeat.
    if (!list.IsRegistered(&CrashReporter::OnLogMessage))
        list.Register(&CrashReporter::OnLogMessage);
}

void CrashReporter::OnLogMessage(const LogMessageData& entry, LogType type, bool)
{
    // Leaves before the gate, so other log types never wait for a reporter that is being made or
    // destroyed.
    if (type != LogType_Exception)
        return;
    MutexAutoLock gate(g_Gate);
    if (g_LiveReporters == nullptr)
        return;
    const EngineString message(entry.m_Message != nullptr ? entry.m_Message : "");
    const EngineString stackTrace(entry.m_HandlerStackTrace != nullptr ? entry.m_HandlerStackTrace : "");
    for (size_t i = 0; i < g_LiveReporters->size(); ++i)
    {
        CrashReporter* const reporter = (*g_LiveReporters)[i];
        // A reporter that gave up stays in the list until it is destroyed, so its switch is tested
        // here.
        if (reporter->m_Enabled && reporter->m_CaptureExceptions)
            reporter->Take(message, stackTrace);
    }
}

// Runs on the logging thread with the gate held. For three equal exceptions the first is posted
// with counter 1 and stored with 0, the next two raise it to 2, and the next flush posts that 2.
void CrashReporter::Take(const EngineString& message, const EngineString& stackTrace)
{
    const ReportKey key = MakeKey(message, stackTrace);
    MutexAutoLock lock(m_Lock);
    auto found = m_Pending.find(key);
    if (found != m_Pending.end())
    {
        // The first sighting left 0 here, so 10000 repeats pass; the next makes 10001, and GiveUp
        // posts that count.
        if (++found->second.counter > kMaxRepeats)
        {
            // GiveUp locks m_Lock again on this thread, so the mutex has to be re-entrant. It also
            // empties the map, which makes the iterator invalid, hence the return.
            GiveUp();
            return;
        }
    }
    else
    {
        CrashReport report;
        BuildReport(report, message, stackTrace);
        if (Post(report))
            report.counter = 0;
        // Stored although already posted: later repeats are matched against this entry and sent
        // with its texts and data.
        m_Pending.emplace(key, report);
    }
    // The map holds each distinct exception since the last flush, posted or not, so the 101st
    // stops the reporter.
    if (m_Pending.size() > kMaxWaitingReports)
        GiveUp();
}

// Runs only for a first sighting. Absent settings leave the cloud user, version or build GUID
// empty and do not hold the report back.
void CrashReporter::BuildReport(CrashReport& report, const EngineString& message, const EngineString& stackTrace)
{
    report.projectId = m_ProjectId;
    report.deviceId = DeviceIdForReport();
    if (GetConnectSettingsOrNull() != nullptr)
        report.cloudUserId = QuarnConnectSettings::GetUserId();
    report.sdkVer = FormatString("q%s", GetEngineVersion());
    report.platformId = GetRuntimePlatformCode();
    report.sessionId = m_SessionId;
    report.message = message.size() > CrashReport::kMaxMessageBytes ? EngineString(message.c_str(), CrashReport::kMaxMessageBytes) : message;
    report.stackTrace =
        stackTrace.size() > CrashReport::kMaxStackTraceBytes ? EngineString(stackTrace.c_str(), CrashReport::kMaxStackTraceBytes) : stackTrace;
    PlayerSettings* const player = GetPlayerSettingsPtr();
    report.version = player != nullptr ? player->bundleVersion : EngineString();
    BuildSettings* const build = GetBuildSettingsPtr();
    report.buildGuid = build != nullptr ? GUIDToString(build->buildGUID) : EngineString();
    report.os = GetOperatingSystemDescription();
    report.cpu = GetProcessorModelName();
    report.gfx = GetGraphicsCaps().rendererString;
    report.deviceModel = GetDeviceModel();
    report.counter = 1;
}

// Returns without waiting for the answer. Callers reset the counter on its result, so a report
// counts as sent once handed over, not once received.
bool CrashReporter::Post(CrashReport& report, dynamic_array<QuarnWebRequest*>* started)
{
    EngineString text;
    report.ToText(text);
    UploadHandlerRaw* const upload = UploadHandlerRaw::Create(text.c_str(), text.size());
    upload->SetContentType("application/json");
    QuarnWebRequest* const request = QuarnWebRequest::Create();
    if (request->IsModifiable())
    {
        request->SetUrl(m_Url.c_str());
        request->SetMethod(kHttpVerbPOST);
        request->SetRequestHeader("Content-Type", "application/json");
        request->SetUploadHandler(upload);
    }
    upload->Release();
    // Started with an asynchronous operation of its own: that operation holds the
    // request until it has finished, so the reporter lets go of both at once.
    const char* exceptionText = nullptr;
    if (WebRequestAsyncOperation* operation = request->BeginWebRequest(&exceptionText))
        operation->Release();
    // The reference from Create either passes to the caller, who releases it after waiting, or is
    // dropped here.
    if (started != nullptr)
        started->push_back(request);
    else
        request->Release();
    return true;
}

int32_t CrashReporter::Flush(dynamic_array<QuarnWebRequest*>* started)
{
    MutexAutoLock lock(m_Lock);
    int32_t posted = 0;
    for (auto& entry : m_Pending)
    {
        // Posted at its first sighting and not repeated since.
        if (entry.second.counter == 0)
            continue;
        if (Post(entry.second, started))
        {
            entry.second.counter = 0;
            ++posted;
        }
    }
    // The keys go too, so the same exception after a flush is new again and posted at once with
    // counter 1.
    m_Pending.clear();
    return posted;
}

// Includes exceptions already posted, whose counter is 0.
size_t CrashReporter::GetWaitingCount()
{
    MutexAutoLock lock(m_Lock);
    return m_Pending.size();
}

// Final for this reporter: nothing sets m_Enabled again, and CreateReporter does nothing while the
// reporter exists, so reporting resumes only with a later session's reporter.
void CrashReporter::GiveUp()
{
    m_Enabled = false;
    UnregisterAll(GetGlobalCallbacks().applicationQuit, &CrashReporter::OnQuit, this);
    PostWaitingAndClear();
}

// Take calls this, through GiveUp, with m_Lock already held; the destructor calls it without.
void CrashReporter::PostWaitingAndClear()
{
    MutexAutoLock lock(m_Lock);
    for (auto& entry : m_Pending)
    {
        if (entry.second.counter != 0 && Post(entry.second))
            entry.second.counter = 0;
    }
    m_Pending.clear();
}

CrashReportManager::CrashReportManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode)
{
    GetGlobalCallbacks().servicesSessionEvent.Register(&CrashReportManager::OnSessionStateChanged);
}

CrashReportManager::~CrashReportManager()
{
    GetGlobalCallbacks().servicesSessionEvent.Unregister(&CrashReportManager::OnSessionStateChanged);
    DestroyReporter();
}

void CrashReportManager::OnSessionStateChanged(int32_t state, int64_t sessionId, int64_t)
{
    // The callback carries no user pointer, so the manager is found through its slot; events that
    // come while the slot is empty are ignored.
    CrashReportManager* const manager = GetCrashReportManagerOrNull();
    if (manager == nullptr)
        return;
    if (state == kSessionStopped)
    {
        manager->DestroyReporter();
        return;
    }
    if (state == kSessionPaused)
    {
        if (manager->m_Reporter != nullptr)
            manager->m_Reporter->Flush();
        return;
    }
    if (state != kSessionStarted)
        return;
    PlayerSettings* const player = GetPlayerSettingsPtr();
    const EngineString projectId = player != nullptr ? player->cloudProjectId : EngineString();
    QuarnConnectSettings* const settings = GetConnectSettingsOrNull();
    // Checked only at a start event: a project id set later brings no reporter until the next one.
    if (projectId.empty() || settings == nullptr || !settings->GetCrashReporting().m_Enabled)
        return;
    manager->CreateReporter(settings->GetCrashReporting().m_EventUrl, projectId, uint64_t(sessionId));
}

// Ignores its arguments while a reporter lives, so a second start event keeps the first one's URL,
// session id and pending reports.
void CrashReportManager::CreateReporter(const EngineString& eventUrl, const EngineString& projectId, uint64_t sessionId)
{
    if (m_Reporter == nullptr)
        m_Reporter = QUARN_NEW(CrashReporter, kMemDefault)(eventUrl, projectId, sessionId);
}

void CrashReportManager::DestroyReporter()
{
    if (m_Reporter == nullptr)
        return;
    QuarnDelete(m_Reporter, kMemDefault);
    m_Reporter = nullptr;
}

bool CrashReportManager::GetCaptureExceptions() const
{
    return m_Reporter != nullptr && m_Reporter->GetCaptureExceptions();
}

// Dropped, not remembered, without a reporter: a new one starts with capture on.
void CrashReportManager::SetCaptureExceptions(bool capture)
{
    if (m_Reporter != nullptr)
        m_Reporter->SetCaptureExceptions(capture);
}

template<class TransferFunction>
void CrashReportManager::Transfer(TransferFunction& transfer)
{
    // Only the base's data is serialized; the reporter is run-time state that a session event
    // makes.
    GlobalGameManager::Transfer(transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(CrashReportManager)

QUARN_INSTANTIATE_TRANSFERS(CrashReportManager);

CrashReportManager* GetCrashReportManagerOrNull()
{
    return static_cast<CrashReportManager*>(GetManagerContext().GetManagerOrNull(kManagerCrashReportManager));
}

void RegisterCrashReportManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CrashReportManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "CrashReportManager", "", CrashReportManager::kClassID, int32_t(sizeof(CrashReportManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<CrashReportManager>;
    s_Info.module = "CrashReporting";
    TypeRegistry::RegisterType(s_Info);
}

void RegisterModule_CrashReporting()
{
    // The class id check keeps a type that is already registered from being registered twice.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(CrashReportManager::kClassID) == nullptr)
        RegisterCrashReportManagerType();
    // The log listener is installed here, before any thread logs, and stays.
    EnsureCrashLogListener();
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterCrashReportHandlerBindings);
    callbacks.initialize.Register(CrashReportStep);
    callbacks.cleanup.Register(CrashReportStep);
}

void RegisterModule_CrashReportUpload()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(CrashReportStep);
    callbacks.initialize.Register(CrashReportStep);
    callbacks.cleanup.Register(CrashReportStep);
}
