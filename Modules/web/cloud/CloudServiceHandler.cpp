/*
 * Runs one cloud service: its folder on disk, its event queue and dispatcher, and its
 * configuration downloads. Start prepares the folders and connects the queue to the dispatcher,
 * both on one scheduler with a single worker; Stop shuts them down before it frees what they use.
 * Configuration requests wait in a list guarded by m_RequestLock, and Update advances the first
 * one and reports its end to the listener. File reads can also go through the scheduler, whose
 * worker then calls the listener. The handler is reference counted and destroys itself on the last
 * Release.
 */
#include "Modules/web/cloud/CloudServiceHandler.h"

#include "Modules/web/cloud/CloudWebServicesManager.h"
#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstring>
#include <new>

namespace
{
// Indexed by CloudServiceType, so the order must match the enum.
const char* const kServiceTypeNames[] = {"UnknownType", "Analytics", "Editor"};

// Passes one file read to the worker. The handler pointer holds no reference: it stays valid
// because the handler's destructor stops the scheduler first and so waits for its jobs.
struct ReadFileRecord
{
    EngineString fileName;
    CloudServiceHandler* handler;
    int32_t referenceCount;
};

bool IsSuccessStatus(int32_t code)
{
    return code >= 200 && code <= 299;
}
} // namespace

const char* GetCloudServiceTypeName(CloudServiceType type)
{
    return type >= 0 && type < kCloudServiceTypeCount ? kServiceTypeNames[type] : "";
}

CloudConfigRequest::CloudConfigRequest() : CloudFileWriteRequest(nullptr, true), etag(kMemString), fileName(kMemString), body(kMemString)
{
}

bool CloudConfigRequest::SetPath(const EngineString& path)
{
    fileName = path;
    return CloudFileWriteRequest::SetPath(path);
}

CloudServiceHandler* CloudServiceHandler::Create(CloudServiceType type)
{
    // Release runs the destructor itself and frees the memory under this same label, so the two
    // must stay a pair.
    return new (MallocWithLabel(sizeof(CloudServiceHandler), 16, kMemCloudService, 0, __FILE__, __LINE__)) CloudServiceHandler(type);
}

CloudServiceHandler::CloudServiceHandler(CloudServiceType type)
    : m_Type(type), m_FolderName(kMemString), m_TypeName(kMemString), m_ServiceFolder(kMemString), m_ArchiveFolder(kMemString)
{
    m_TypeName.assign(GetCloudServiceTypeName(type));
}

CloudServiceHandler::~CloudServiceHandler()
{
    if (IsStarted())
        Stop();
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerOrNull())
        manager->RemoveServiceHandler(m_Type);
}

void CloudServiceHandler::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    this->~CloudServiceHandler();
    FreeWithLabel(this, kMemCloudService);
}

bool CloudServiceHandler::Start(const EngineString& folderName, uint8_t flags)
{
    if (IsStarted())
        return false;
    m_FolderName = folderName;
    EngineString root = GetPersistentDataPath();
    if (root.empty())
        root = GetTemporaryCachePath();
    // A root of "/data", folder "abc" and type name "Analytics" give "/data/Quarn/abc/Analytics".
    // The archive lies below it, so deleting the service folder removes the archive too.
    m_ServiceFolder = FormatString("%s%c%s%c%s%c%s", root.c_str(), '/', "Quarn", '/', m_FolderName.c_str(), '/', m_TypeName.c_str());
    if ((flags & kDeleteServiceFolder) != 0)
        DeleteFileOrDirectoryAtPath(m_ServiceFolder.c_str(), true);
    m_ArchiveFolder = AppendPathName(m_ServiceFolder, EngineString("ArchivedEvents"));
    if ((flags & kDeleteArchive) != 0)
        DeleteFileOrDirectoryAtPath(m_ArchiveFolder.c_str(), true);
    if (!IsDirectoryCreated(m_ArchiveFolder))
        CreateDirectoryRecursive(m_ArchiveFolder);
    // Started before the queue and the dispatcher receive it, since a scheduler that is not
    // running drops its jobs.
    m_Scheduler.Start();
    m_DispatchBuffer = static_cast<char*>(MallocWithLabel(kDispatchBufferSize, 16, kMemCloudService, 0, __FILE__, __LINE__));
    m_Queue.Init(m_ArchiveFolder, &m_Scheduler);
    m_Dispatcher.Init(m_ArchiveFolder, m_DispatchBuffer, kDispatchBufferSize, &m_Scheduler);
    m_Queue.SetListener(&m_Dispatcher);
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerOrNull())
        manager->AddToUpdateList(this);
    m_Started = 1;
    return true;
}

bool CloudServiceHandler::Stop()
{
    if (!IsStarted())
        return false;
    // Cleared first: the scheduler lets queued jobs finish when it stops, and a file read still
    // waiting then sees a stopped handler and only frees its record.
    m_Started = 0;
    if (CloudWebServicesManager* manager = GetCloudWebServicesManagerOrNull())
        manager->RemoveFromUpdateList(this);
    m_Queue.Shutdown();
    m_Dispatcher.Shutdown();
    m_Scheduler.Stop();
    // The worker is joined: nothing touches the buffer or the requests any more.
    m_EventRestClient.Release();
    FreeWithLabel(m_DispatchBuffer, kMemCloudService);
    m_DispatchBuffer = nullptr;
    dynamic_array<CloudConfigRequest*> requests(kMemCloudService);
    {
        MutexAutoLock lock(m_RequestLock);
        // The list is emptied under the lock and the requests are deleted outside it. They end
        // without a call to the listener.
        requests.swap(m_ConfigRequests);
    }
    for (CloudConfigRequest* request : requests)
    {
        request->restClient.Abort();
        QuarnDelete(request, kMemCloudService);
    }
    return true;
}

bool CloudServiceHandler::SetConfig(const CloudServiceConfig& config, const CloudRequestHeaders& headers)
{
    // The settings are copied one by one, so a new field of CloudServiceConfig needs a line here.
    // The dispatcher is given the handler's copy, not the caller's.
    m_Config.defaultGroup = config.defaultGroup;
    m_Config.eventsPerPost = config.eventsPerPost;
    m_Config.eventExpiry = config.eventExpiry;
    m_Config.continuousRequestLimit = config.continuousRequestLimit;
    m_Config.continuousRequestPause = config.continuousRequestPause;
    m_Config.headerKey = config.headerKey;
    m_Config.commonKey = config.commonKey;
    m_Config.eventsKey = config.eventsKey;
    m_Config.eventsUrl = config.eventsUrl;
    m_Config.commonUrl = config.commonUrl;
    m_Config.retryDelays.clear();
    for (int32_t delay : config.retryDelays)
        m_Config.retryDelays.push_back(delay);
    // The dispatcher's worker posts through the event rest client: the headers reach it
    // there, between two of its jobs.
    for (const auto& header : headers)
        m_Dispatcher.SetRequestHeader(header.first, header.second);
    return m_Dispatcher.SetConfig(&m_Config);
}

bool CloudServiceHandler::WriteFile(const EngineString& fileName, const void* bytes, size_t size)
{
    if (!IsStarted())
        return false;
    CloudFileWriteRequest request;
    if (!request.SetPath(AppendPathName(m_ServiceFolder, fileName)))
        return false;
    return request.Write(bytes, size) == size;
}

bool CloudServiceHandler::ReadFile(const EngineString& fileName, EngineString& out)
{
    if (!IsStarted())
        return false;
    FileAccessor file;
    if (!file.Open(AppendPathName(m_ServiceFolder, fileName).c_str(), kFileRead, 0))
        return false;
    bool read = false;
    const uint64_t size = file.Size();
    // An empty file counts as a failed read and leaves out untouched. After a short read out is
    // already resized, so its contents hold only when the result is true.
    if (size > 0)
    {
        out.resize(size_t(size));
        uint64_t count = 0;
        read = file.Read(size, out.data(), &count) && count == size;
    }
    file.Close();
    return read;
}

bool CloudServiceHandler::ReadFileAsync(const EngineString& fileName)
{
    if (!IsStarted())
        return false;
    ReadFileRecord* record = QUARN_NEW(ReadFileRecord, kMemCloudService){fileName, this, 1};
    return m_Scheduler.ScheduleJob(ReadFileJob, record);
}

void CloudServiceHandler::ReadFileJob(void* data)
{
    ReadFileRecord* record = static_cast<ReadFileRecord*>(data);
    CloudServiceHandler& handler = *record->handler;
    if (handler.IsStarted())
    {
        EngineString contents(kMemString);
        const bool read = handler.ReadFile(record->fileName, contents);
        // Called on the scheduler's worker, and for a failed read too, with read false.
        if (handler.m_Listener != nullptr)
            handler.m_Listener->OnFileRead(record->fileName, contents, read);
    }
    if (__atomic_sub_fetch(&record->referenceCount, 1, __ATOMIC_ACQ_REL) == 0)
        QuarnDelete(record, kMemCloudService);
}

bool CloudServiceHandler::QueueConfigRequest(
    const EngineString& fileName, const EngineString& url, const CloudRequestHeaders& headers, const EngineString& body)
{
    if (!IsStarted())
        return false;
    CloudConfigRequest* request = QUARN_NEW(CloudConfigRequest, kMemCloudService)();
    request->restClient.SetUrl(url.c_str());
    request->restClient.SetDownloadSink(request);
    if (!request->SetPath(AppendPathName(m_ServiceFolder, fileName)))
    {
        QuarnDelete(request, kMemCloudService);
        return false;
    }
    // SetPath stored the full path in fileName; the short name replaces it because the listener is
    // told this one.
    request->fileName = fileName;
    for (const auto& header : headers)
        request->restClient.SetRequestHeader(header.first.c_str(), header.second.c_str());
    request->body = body;
    MutexAutoLock lock(m_RequestLock);
    m_ConfigRequests.push_back(request);
    // Only the first request in the list transfers. With A running, B is just added, and Update
    // starts it after A has finished.
    if (m_ConfigRequests.size() == 1)
        StartConfigRequest(*request);
    return true;
}

void CloudServiceHandler::StartConfigRequest(CloudConfigRequest& request)
{
    bool failed;
    // An empty body makes this a GET. The upload data points into the request's own body, which
    // lives as long as the request. Post and Get return true on failure, unlike the handler's own
    // methods.
    if (!request.body.empty())
    {
        request.restClient.SetUploadData(request.body.c_str(), request.body.size());
        failed = request.restClient.Post();
    }
    else
        failed = request.restClient.Get();
    // A transfer that cannot start would never become done and hold back the
    // requests after it: it is reported with the next update instead.
    request.failedToStart = failed;
}

void CloudServiceHandler::FinishConfigRequest(CloudConfigRequest& request)
{
    WebRequestRestClient& client = request.restClient;
    const int32_t code = client.GetResponseCode();
    // Only a complete 2xx answer replaces the stored file: an error page or a cut
    // transfer would lose the configuration the player runs with.
    if (!request.failedToStart && !request.IsAborted() && IsSuccessStatus(code))
        request.Commit();
    else
        request.Discard();
    // False only when the answer's ETag equals the If-None-Match sent: "v1" sent and "v1" back is
    // unchanged, "v2" back is changed. Without an ETag it stays true, even after an error, so the
    // listener must look at the code too.
    request.changed = true;
    if (const EngineString* etag = client.GetResponseHeader("ETag"))
    {
        request.etag = *etag;
        if (const EngineString* sent = client.GetRequestHeader("If-None-Match"))
            request.changed = !(sent->size() == etag->size() && memcmp(sent->c_str(), etag->c_str(), etag->size()) == 0);
    }
    if (m_Listener != nullptr)
        m_Listener->OnConfigDownloaded(request.fileName, request.etag, request.changed, code);
}

size_t CloudServiceHandler::GetPendingConfigRequestCount()
{
    MutexAutoLock lock(m_RequestLock);
    return m_ConfigRequests.size();
}

bool CloudServiceHandler::Update()
{
    // True means nothing was advanced; a working pass returns false. The editor type's requests,
    // queue and dispatcher are not driven here at all.
    if (!IsStarted() || m_Type == kCloudServiceEditor)
        return true;
    CloudConfigRequest* finished = nullptr;
    {
        MutexAutoLock lock(m_RequestLock);
        if (!m_ConfigRequests.empty())
        {
            CloudConfigRequest* first = m_ConfigRequests[0];
            if (first->restClient.Update())
                first->restClient.OnUpdated();
            if (first->IsDone() || first->failedToStart)
            {
                // Taken off the list under the lock, but committed and reported after it is
                // released, so the file move and the listener do not hold up other threads that
                // need the list.
                finished = first;
                m_ConfigRequests.erase(m_ConfigRequests.begin());
            }
        }
    }
    if (finished != nullptr)
    {
        FinishConfigRequest(*finished);
        finished->restClient.Release();
        QuarnDelete(finished, kMemCloudService);
        MutexAutoLock lock(m_RequestLock);
        if (!m_ConfigRequests.empty())
            StartConfigRequest(*m_ConfigRequests[0]);
    }
    m_Queue.Update();
    m_Dispatcher.Update();
    return false;
}

bool CloudServiceHandler::FlushEvents()
{
    if (!IsStarted())
        return false;
    // The dispatcher is asked first, so this has happened even when an uninitialised queue makes
    // the result false. The current block is closed later, by a job on the worker.
    m_Dispatcher.RequestArchived();
    if (m_Queue.GetState() == SessionEventQueue::kUninitialized)
        return false;
    return m_Scheduler.ScheduleJob(SessionEventQueue::CloseCurrentBlockJob, &m_Queue);
}
