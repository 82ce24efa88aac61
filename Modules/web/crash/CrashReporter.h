#pragma once

#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

// One managed exception as the crash-reporting endpoint receives it.
struct CrashReport
{
    static constexpr size_t kMaxMessageBytes = 255;
    static constexpr size_t kMaxStackTraceBytes = 65535;

    EngineString projectId;
    EngineString deviceId;
    EngineString cloudUserId;
    EngineString sdkVer;
    int32_t platformId = 0;
    uint64_t sessionId = 0;
    EngineString message;
    EngineString stackTrace;
    EngineString version;
    EngineString buildGuid;
    EngineString os;
    EngineString cpu;
    EngineString gfx;
    EngineString deviceModel;
    int32_t counter = 1;

    // One compact JSON object, members in the order above.
    void ToText(EngineString& output);
};

class QuarnWebRequest;

// Reports the exceptions that reach the log while a session runs: a new one is posted
// at once, its repeats are counted and posted at the next pause or quit. Past 10000
// repeats of one exception or 100 waiting exceptions it posts what waits and stops.
//
// The log listener runs on whatever thread logs. It is one entry of the log-message
// list for the whole process, installed once and never removed (so a reload does not
// add it again and no list edit races a logging thread); it reaches the live reporters
// under one process-wide gate that the destruction takes too, so a listener call under
// way finishes before a reporter is freed and a later one finds it gone.
class CrashReporter
{
public:
    static constexpr int32_t kMaxRepeats = 10000;
    static constexpr size_t kMaxWaitingReports = 100;
    typedef std::pair<uint64_t, uint64_t> ReportKey;

    CrashReporter(const EngineString& eventUrl, const EngineString& projectId, uint64_t sessionId);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    static void OnLogMessage(const LogMessageData& entry, LogType type, bool mainThread);
    // Posts every waiting report and forgets them; the number posted. With `started`
    // the posts' requests are added to it, each with a reference the caller releases.
    int32_t Flush(dynamic_array<QuarnWebRequest*>* started = nullptr);
    // The quit's flush: the engine's clean-up aborts every request still running, so
    // the posts are waited for here, for at most this long (a collector that does not
    // answer does not hold the quit up longer).
    static constexpr int32_t kQuitPostWaitMilliseconds = 3000;
    bool IsEnabled() const { return m_Enabled.load(std::memory_order_relaxed); }
    bool GetCaptureExceptions() const { return m_CaptureExceptions.load(std::memory_order_relaxed); }
    void SetCaptureExceptions(bool capture) { m_CaptureExceptions.store(capture, std::memory_order_relaxed); }
    const EngineString& GetUrl() const { return m_Url; }
    size_t GetWaitingCount();

    // The key of an exception: the hashes of its message's first 255 bytes and its
    // stack trace's first 4096.
    static ReportKey MakeKey(const EngineString& message, const EngineString& stackTrace);

private:
    static void OnQuit(void* reporter);
    void Take(const EngineString& message, const EngineString& stackTrace);
    void BuildReport(CrashReport& report, const EngineString& message, const EngineString& stackTrace);
    bool Post(CrashReport& report, dynamic_array<QuarnWebRequest*>* started = nullptr);
    void GiveUp();
    void PostWaitingAndClear();

    // Read by the log listener on whichever thread logs; set from the main thread.
    std::atomic<bool> m_Enabled{true};
    std::atomic<bool> m_CaptureExceptions{true};
    EngineString m_Url;
    EngineString m_ProjectId;
    uint64_t m_SessionId = 0;
    Mutex m_Lock;
    // Waiting reports are Default memory, the map's nodes included.
    std::map<ReportKey, CrashReport, std::less<ReportKey>, LabelAllocator<std::pair<const ReportKey, CrashReport>, kMemDefault>> m_Pending;
};

// The project's crash-reporting anchor (class 304, game-manager slot 22): owns the
// reporter while a session runs.
class CrashReportManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 304;

    CrashReportManager(MemoryLabel label, CreationMode mode);
    ~CrashReportManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void OnSessionStateChanged(int32_t state, int64_t sessionId, int64_t elapsed);
    void CreateReporter(const EngineString& eventUrl, const EngineString& projectId, uint64_t sessionId);
    void DestroyReporter();
    CrashReporter* GetReporter() const { return m_Reporter; }
    bool GetCaptureExceptions() const;
    void SetCaptureExceptions(bool capture);

private:
    CrashReporter* m_Reporter = nullptr;
};

// Installs the process's one crash log listener (once).
void EnsureCrashLogListener();
CrashReportManager* GetCrashReportManagerOrNull();
void RegisterCrashReportManagerType();
// The module "CrashReporting": the manager's class and its engine steps.
void RegisterModule_CrashReporting();
// The crash reporting's second registration: three empty engine steps.
void RegisterModule_CrashReportUpload();
