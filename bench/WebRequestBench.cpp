// Web requests against their plainest forms: a 64 MiB download over loopback HTTP
// through QuarnWebRequest against libcurl's easy interface alone, a local file read
// through the file transport against a read loop of 32 KiB pieces, and 64 MiB through
// the script handler's ring between two threads against copying the same chunks.
#include "bench/BenchPairs.h"
#include "Modules/web/DownloadHandler.h"
#include "Modules/web/DownloadHandlerScript.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/WebRequestManager.h"
#include "Modules/web/tests/LoopbackHttpServer.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr size_t kBodySize = size_t(64) << 20;

// The 64 MiB body shared by the server, the file and the ring benchmarks, built on the first call.
// i * 7 repeats every 256 bytes, and i / 4093 shifts the pattern by one every 4093 bytes: byte
// 4093 is (28651 + 1) & 0xFF = 236.
const std::string& Body()
{
    static const std::string body = [] {
        std::string text(kBodySize, '\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char((i * 7 + i / 4093) & 0xFF);
        return text;
    }();
    return body;
}

// The requests' world: the job queue, the file system and the manager, made once.
void EnsureWebRequests()
{
    static bool s_Ready = false;
    // The flag is a plain bool without a lock, so the first call must not race with another. It is
    // set before the work, and later calls return at once.
    if (s_Ready)
        return;
    s_Ready = true;
    // The runtime's initialisation makes the manager and the transfers' context.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    // The queue and the file system are made only if they do not exist yet. Both are in place
    // before the manager is initialised.
    if (GetBackgroundJobQueue() == nullptr)
        CreateBackgroundJobQueue();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    GetWebRequestManager().Initialize();
}

LoopbackHttpServer& Server()
{
    // Every answer is the same body with its Content-Length.
    static LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = Body();
        return response;
    });
    return server;
}

// One request into a buffer handler, waited for as the main thread would.
uint64_t RunRequest(const std::string& url)
{
    // The caller holds its own references to the request, the buffer and, when one is returned,
    // the operation. Each is released below, after the size has been read from the buffer.
    QuarnWebRequest* request = QuarnWebRequest::Create();
    request->SetUrl(url.c_str());
    DownloadHandlerBuffer* buffer = DownloadHandlerBuffer::Create();
    request->SetDownloadHandler(buffer);
    const char* exception = nullptr;
    WebRequestAsyncOperation* operation = request->BeginWebRequest(&exception);
    // Polls without sleeping and runs the main thread's jobs on each turn, since this thread
    // stands in for the main loop and nothing else here would run them.
    while (!request->IsDone())
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    // One more pass for jobs queued between the last pass and the moment the request reported that
    // it was done.
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    const uint64_t size = buffer->GetDataSize();
    if (operation != nullptr)
        operation->Release();
    buffer->Release();
    request->Release();
    return size;
}

void BM_WebRequestLoopbackDownload(benchmark::State& state)
{
    EnsureWebRequests();
    // Fetching the address here starts the server before the timed loop.
    const std::string url = Server().Url("/body");
    for (auto _ : state)
        if (RunRequest(url) != kBodySize)
            state.SkipWithError("short body");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// libcurl's write callback. The bytes are not null-terminated, so the end comes from size * count.
// Returning any other number than that would make libcurl abort the transfer.
size_t AppendToVector(char* bytes, size_t size, size_t count, void* data)
{
    std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(data);
    out.insert(out.end(), bytes, bytes + size * count);
    return size * count;
}

void BM_CurlEasyLoopbackDownload(benchmark::State& state)
{
    const std::string url = Server().Url("/body");
    for (auto _ : state)
    {
        // The same work a request does with a Content-Length: one buffer of the
        // announced size, filled as the bytes arrive.
        std::vector<uint8_t> out;
        // Reserving the full size first means the appends never reallocate and copy what has
        // already arrived.
        out.reserve(kBodySize);
        // A new handle for each iteration, so no connection is kept from the last one and
        // connecting is part of the measured time.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendToVector);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out);
        // Turns proxies off for all hosts, so a proxy set in the environment cannot take the
        // loopback request.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        if (curl_easy_perform(easy) != CURLE_OK || out.size() != kBodySize)
            state.SkipWithError("transfer failed");
        curl_easy_cleanup(easy);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// Writes the body to a temporary file on the first call and returns the same path from then on, so
// both file benchmarks read the same file.
const std::string& BodyFile()
{
    static const std::string path = [] {
        // A writable array, because mkstemp replaces the six X characters in place and the name is
        // read back from it afterwards.
        char name[] = "/tmp/quarn-bench-web-XXXXXX";
        const int descriptor = mkstemp(name);
        if (descriptor >= 0)
        {
            const std::string& body = Body();
            size_t written = 0;
            while (written < body.size())
            {
                // write may take fewer bytes than asked, so each turn goes on from what has been
                // written. An error ends the loop and leaves the file short, which the readers'
                // size checks then report.
                const ssize_t count = write(descriptor, body.data() + written, body.size() - written);
                if (count <= 0)
                    break;
                written += size_t(count);
            }
            close(descriptor);
        }
        return std::string(name);
    }();
    return path;
}

struct RemoveBodyFile
{
    ~RemoveBodyFile() { unlink(BodyFile().c_str()); }
};

void BM_FileTransportRead(benchmark::State& state)
{
    EnsureWebRequests();
    static RemoveBodyFile s_Remove;
    const std::string url = "file://" + BodyFile();
    for (auto _ : state)
        if (RunRequest(url) != kBodySize)
            state.SkipWithError("short body");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

void BM_PlainReadLoop32K(benchmark::State& state)
{
    const std::string& path = BodyFile();
    for (auto _ : state)
    {
        std::vector<uint8_t> out;
        const int descriptor = open(path.c_str(), O_RDONLY);
        // The offset of the file's end is its size, so the vector is allocated once.
        out.reserve(size_t(lseek(descriptor, 0, SEEK_END)));
        // Back to the start; without this the first read would be at the end of the file and
        // return 0.
        lseek(descriptor, 0, SEEK_SET);
        uint8_t block[32768];
        // Appends the count actually read, so a short read loses nothing. Full blocks make 64 MiB
        // / 32 KiB = 2048 reads, and one more that returns 0 ends the loop.
        for (ssize_t count; (count = read(descriptor, block, sizeof(block))) > 0;)
            out.insert(out.end(), block, block + count);
        close(descriptor);
        if (out.size() != kBodySize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

// The script's side replaced by a copy into one reused scratch buffer.
class CopyingScriptHandler : public DownloadHandlerScript
{
public:
    static CopyingScriptHandler* Create()
    {
        return new (NewWithLabel(sizeof(CopyingScriptHandler), kMemWebRequest, 16, __FILE__, __LINE__)) CopyingScriptHandler();
    }
    // Bytes delivered so far, which BM_ScriptHandlerRing polls to know when to stop. It is not
    // atomic, so deliveries must happen on the thread that reads it.
    uint64_t delivered = 0;

protected:
    bool ScriptReceiveContentLength(uint32_t) override { return true; }
    // Gives the place to copy the next delivery to. want is left unchanged, so the whole offered
    // amount is accepted. The scratch buffer only grows: once it has held the largest delivery, no
    // further one allocates.
    uint8_t* ScriptBeginDelivery(uint32_t& want) override
    {
        if (m_Scratch.size() < want)
            m_Scratch.resize(want);
        return m_Scratch.data();
    }
    bool ScriptReceivesData() override { return true; }
    bool ScriptDeliver(uint32_t length) override
    {
        delivered += length;
        benchmark::DoNotOptimize(m_Scratch.data());
        return true;
    }
    void ScriptCompleteContent() override {}
    float ScriptGetProgress() override { return 0.0f; }

private:
    std::vector<uint8_t> m_Scratch;
};

// Divides both the 64 MiB body (4096 chunks) and the 1 MiB staging buffer (64 chunks) exactly. The
// loops below copy whole chunks without checking for a shorter last one, so a new value must keep
// this.
constexpr size_t kChunk = 16384;

void BM_ScriptHandlerRing(benchmark::State& state)
{
    const std::string& body = Body();
    for (auto _ : state)
    {
        CopyingScriptHandler* handler = CopyingScriptHandler::Create();
        // The transfer's side: the body in the pieces libcurl hands over.
        std::thread writer([handler, &body] {
            for (size_t at = 0; at < body.size(); at += kChunk)
                handler->ReceiveData(body.data() + at, kChunk);
        });
        // Ends only when every byte of the body has been delivered, so this thread goes on
        // draining the ring for as long as the writer fills it.
        while (handler->delivered < body.size())
            handler->Update();
        // The writer is joined before the release, so it can no longer be using the handler when
        // this reference is given up.
        writer.join();
        handler->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}

void BM_MemcpyChunks(benchmark::State& state)
{
    // The two copies the ring makes (into the ring, out to the script's array), on one
    // thread, through a 1 MiB staging buffer and the same scratch.
    const std::string& body = Body();
    std::vector<uint8_t> staging(size_t(1) << 20);
    std::vector<uint8_t> scratch(kChunk);
    for (auto _ : state)
    {
        for (size_t at = 0; at < body.size(); at += kChunk)
        {
            // The slot wraps around the staging buffer as a ring would: chunk 65 starts at
            // 1,064,960 and lands at offset 16,384. A chunk never runs over the end, because the
            // buffer holds a whole number of them.
            uint8_t* slot = staging.data() + (at % staging.size());
            memcpy(slot, body.data() + at, kChunk);
            memcpy(scratch.data(), slot, kChunk);
            benchmark::DoNotOptimize(scratch.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}
} // namespace

// Wall-clock time is used because part of the work runs on other threads, which the CPU time of
// the benchmark's own thread would leave out.
BENCHMARK(BM_WebRequestLoopbackDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlEasyLoopbackDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_WebRequestLoopbackDownload, BM_CurlEasyLoopbackDownload, 1.2);
BENCHMARK(BM_FileTransportRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadLoop32K)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_FileTransportRead, BM_PlainReadLoop32K, 1.1);
BENCHMARK(BM_ScriptHandlerRing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyChunks)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ScriptHandlerRing, BM_MemcpyChunks, 3.3);
