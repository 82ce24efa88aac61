// libFuzzer target: bytes as the responses of one request's transfer, fed to the web
// request system as the HTTP library delivers them. Records of a kind byte, a 16-bit
// little-endian length and that many bytes:
//   kind 0: a status code (2 bytes) opening a new response, counted by the redirects;
//   kind 1: one header line (or a block of lines) through WebHeaders::ParseHeaderLine;
//   kind 2: an announced Content-Length (8 bytes);
//   kind 3: a chunk of the body.
// The first byte sets the redirect limit (its value minus 1, so 0 means unlimited and
// values past 129 are refused). A redirect's body is dropped as the transport drops it;
// every other chunk goes to a buffer handler, a script handler (its script side a
// recorder, drained after every chunk as the main thread does each frame) and a file
// handler, which must end up holding the same bytes.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (responses as the project's test server sends them: bodies with and without a
// length, chunked bodies, a redirect chain, a 404, a HEAD answer) instead of fuzzing.

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/DownloadHandlerFile.h"
#include "Modules/web/DownloadHandlerScript.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Modules/web/WebHeaders.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
enum RecordKind : uint8_t
{
    kStatus,
    kHeaderLine,
    kContentLength,
    kBodyChunk,
    kKindCount
};

// The script's side of the script handler: keeps what it is handed.
class RecordingScriptHandler : public DownloadHandlerScript
{
public:
    static RecordingScriptHandler* Create()
    {
        return new (NewWithLabel(sizeof(RecordingScriptHandler), kMemWebRequest, 16, __FILE__, __LINE__)) RecordingScriptHandler();
    }

    std::string body;
    int completions = 0;

protected:
    bool ScriptReceiveContentLength(uint32_t) override { return true; }
    uint8_t* ScriptBeginDelivery(uint32_t& want) override
    {
        m_Scratch.resize(want);
        return m_Scratch.data();
    }
    bool ScriptReceivesData() override { return true; }
    bool ScriptDeliver(uint32_t length) override
    {
        body.append(reinterpret_cast<const char*>(m_Scratch.data()), length);
        return true;
    }
    void ScriptCompleteContent() override { ++completions; }
    float ScriptGetProgress() override { return 0.5f; }

private:
    std::vector<uint8_t> m_Scratch;
};

std::string g_Folder;
std::string g_FilePath;

// The scratch folder goes with the process (each input removes its file).
void RemoveScratchFolder()
{
    unlink(g_FilePath.c_str());
    rmdir(g_Folder.c_str());
}

void AppendRecord(std::string& bytes, RecordKind kind, const std::string& payload)
{
    bytes.push_back(char(kind));
    bytes.push_back(char(payload.size() & 0xFF));
    bytes.push_back(char(payload.size() >> 8));
    bytes += payload;
}

std::string Little(uint64_t value, size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; ++i)
        bytes.push_back(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

struct SeedResponse
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sent without a length, in chunks of this size (0: with the length, in one piece).
    size_t chunkSize = 0;
};

// A response as the test server writes it, split the way the HTTP library hands it on.
void AppendResponse(std::string& bytes, const SeedResponse& response)
{
    AppendRecord(bytes, kStatus, Little(uint64_t(response.status), 2));
    AppendRecord(bytes, kHeaderLine, "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n");
    for (const auto& header : response.headers)
        AppendRecord(bytes, kHeaderLine, header.first + ": " + header.second + "\r\n");
    if (response.chunkSize == 0)
    {
        AppendRecord(bytes, kHeaderLine, "Content-Length: " + std::to_string(response.body.size()) + "\r\n");
        AppendRecord(bytes, kHeaderLine, "\r\n");
        AppendRecord(bytes, kContentLength, Little(response.body.size(), 8));
        if (!response.body.empty())
            AppendRecord(bytes, kBodyChunk, response.body);
        return;
    }
    AppendRecord(bytes, kHeaderLine, "Transfer-Encoding: chunked\r\n");
    AppendRecord(bytes, kHeaderLine, "\r\n");
    for (size_t at = 0; at < response.body.size(); at += response.chunkSize)
        AppendRecord(bytes, kBodyChunk, response.body.substr(at, response.chunkSize));
}

bool WriteSeed(const std::string& folder, const char* name, uint8_t limitByte, const std::vector<SeedResponse>& responses)
{
    std::string bytes(1, char(limitByte));
    for (const SeedResponse& response : responses)
        AppendResponse(bytes, response);
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

int WriteSeedCorpus(const std::string& folder)
{
    SeedResponse text;
    text.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Quarn-Version", "1"}};
    text.body = "hello from the loopback server";
    bool ok = WriteSeed(folder, "get.bin", 33, {text});

    SeedResponse chunked = text;
    chunked.body.assign(3000, 'x');
    chunked.chunkSize = 700;
    ok = WriteSeed(folder, "chunked.bin", 33, {chunked}) && ok;

    std::vector<SeedResponse> chain;
    for (int i = 0; i < 3; ++i)
    {
        SeedResponse hop;
        hop.status = i == 1 ? 307 : 302;
        hop.headers = {{"Location", "/hop" + std::to_string(i + 1)}};
        hop.body = "moved";
        chain.push_back(hop);
    }
    chain.push_back(text);
    ok = WriteSeed(folder, "redirects.bin", 33, chain) && ok;
    ok = WriteSeed(folder, "redirect-limit.bin", 2, chain) && ok;

    SeedResponse missing;
    missing.status = 404;
    missing.headers = {{"Content-Type", "text/html"}};
    missing.body = "<html>not found</html>";
    ok = WriteSeed(folder, "404.bin", 0, {missing}) && ok;

    SeedResponse continued;
    continued.status = 100;
    SeedResponse head;
    head.headers = {{"Content-Type", "application/octet-stream"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}};
    ok = WriteSeed(folder, "continue-head.bin", 33, {continued, head}) && ok;

    SeedResponse folded = text;
    folded.headers.push_back({"X-Folded", "one,\r\n two"});
    folded.headers.push_back({"content-type", "image/png"});
    ok = WriteSeed(folder, "folded.bin", 33, {folded}) && ok;
    return ok ? 0 : 1;
}

// Feeds the bytes the script handler buffered to its script, as the main thread's
// update does once per frame.
void Drain(RecordingScriptHandler& script)
{
    while (script.GetBufferedBytes() != 0 && !script.Update())
    {
    }
}

void Fail(const char* what)
{
    std::fprintf(stderr, "web response fuzzer: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzRuntime();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    CreateVirtualFileSystem();
    char folder[] = "/tmp/quarn-web-response-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        Fail("no scratch folder");
    g_Folder = folder;
    g_FilePath = g_Folder + "/body.bin";
    std::atexit(RemoveScratchFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    RedirectCounter redirects;
    redirects.SetLimit(int32_t(data[0]) - 1);

    DownloadHandlerBuffer* buffer = DownloadHandlerBuffer::Create();
    RecordingScriptHandler* script = RecordingScriptHandler::Create();
    EngineString failure;
    DownloadHandlerFile* file = DownloadHandlerFile::Create(nullptr, g_FilePath.c_str(), failure);
    if (file == nullptr)
        Fail(failure.c_str());
    file->SetRemoveFileOnAbort(true);

    std::unique_ptr<WebResponse> response;
    std::string expected;
    bool lengthGiven = false;
    bool stopped = false;
    size_t at = 1;
    while (!stopped && at + 3 <= size)
    {
        const uint8_t kind = data[at] % kKindCount;
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | size_t(data[at + 2]) << 8, size - at - 3);
        const uint8_t* payload = data + at + 3;
        at += 3 + length;
        switch (kind)
        {
        case kStatus:
        {
            int64_t code = 0;
            for (size_t i = 0; i < std::min<size_t>(length, 2); ++i)
                code |= int64_t(payload[i]) << (8 * i);
            response = std::make_unique<WebResponse>();
            response->SetResponseCode(code);
            // A code past the redirect limit ends the transfer, as the request does.
            stopped = redirects.OnResponse(code) != 0;
            break;
        }
        case kHeaderLine:
            if (response != nullptr)
                response->GetHeaders().ParseHeaderLine(reinterpret_cast<const char*>(payload), length);
            break;
        case kContentLength:
        {
            if (lengthGiven || !expected.empty())
                break;
            uint64_t announced = 0;
            for (size_t i = 0; i < std::min<size_t>(length, 8); ++i)
                announced |= uint64_t(payload[i]) << (8 * i);
            lengthGiven = true;
            buffer->ReceiveContentLength(announced);
            script->ReceiveContentLength(announced);
            file->ReceiveContentLength(announced);
            break;
        }
        case kBodyChunk:
        {
            if (response != nullptr)
            {
                const bool bareMultipleChoice = response->GetResponseCode() == 300 && response->GetHeaders().Find("Location") == nullptr;
                if (!bareMultipleChoice && response->IsRedirect())
                    break;
            }
            if (length == 0)
                break;
            DownloadHandler* handlers[] = {buffer, script, file};
            for (DownloadHandler* handler : handlers)
            {
                handler->SetHeadersReceived();
                if (response != nullptr)
                    handler->SetContentTypeFromHeaders(response->GetHeaders());
                if (handler->ReceiveData(payload, length) != length)
                    Fail("a handler refused bytes");
            }
            expected.append(reinterpret_cast<const char*>(payload), length);
            Drain(*script);
            break;
        }
        default:
            break;
        }
        buffer->GetProgress();
        file->GetProgress();
    }
    response.reset();

    buffer->OnDownloadFinished();
    buffer->CompleteContent();
    file->OnDownloadFinished();
    file->CompleteContent();
    script->OnDownloadFinished();
    Drain(*script);
    script->CompleteContent();
    script->Update();

    if (buffer->GetDataSize() != expected.size() || (!expected.empty() && std::memcmp(buffer->GetData(), expected.data(), expected.size()) != 0))
        Fail("the buffer handler lost or changed bytes");
    if (script->body != expected || script->completions != 1)
        Fail("the script handler lost or changed bytes");
    if (file->GetDataSize() != expected.size())
        Fail("the file handler lost bytes");
    FILE* written = std::fopen(g_FilePath.c_str(), "rb");
    if (written == nullptr)
        Fail("the file handler's file is gone");
    std::string stored(expected.size() + 1, '\0');
    const size_t read = std::fread(stored.data(), 1, stored.size(), written);
    std::fclose(written);
    if (read != expected.size() || std::memcmp(stored.data(), expected.data(), read) != 0)
        Fail("the file handler's file differs from the body");

    buffer->Release();
    script->Release();
    file->Release();
    unlink(g_FilePath.c_str());
    return 0;
}
