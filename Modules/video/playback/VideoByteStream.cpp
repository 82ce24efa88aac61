#include "Modules/video/playback/VideoByteStream.h"

#include "Modules/web/DownloadHandler.h"
#include "Modules/web/QuarnWebRequest.h"
#include "Runtime/files/File.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/StringUtilities.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// The range [offset, offset + size) of a file of the length; size 0 runs to the end.
// A given size is taken as it is, even where it reaches past the end of the file (a
// resource file cut short): reads there come back short. False only where there is no
// length to take: size 0 with the offset past the end, or a range that does not fit in
// 64 bits.
bool ResolveRange(uint64_t fileLength, uint64_t offset, uint64_t size, uint64_t& length)
{
    if (size != 0)
    {
        if (size > UINT64_MAX - offset)
            return false;
        length = size;
        return true;
    }
    if (offset > fileLength)
        return false;
    length = fileLength - offset;
    return true;
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
} // namespace

VideoFileStream::VideoFileStream() : m_Path(kMemVideo)
{
}

VideoFileStream::~VideoFileStream()
{
    CloseFile();
}

void VideoFileStream::CloseFile()
{
    if (m_File == nullptr)
        return;
    m_File->Close();
    QuarnDelete(m_File, kMemVideo);
    m_File = nullptr;
    m_Length = 0;
    m_Offset = 0;
}

bool VideoFileStream::Open(const char* path, uint64_t offset, uint64_t size)
{
    CloseFile();
    if (path == nullptr)
        return false;
    File* file = QUARN_NEW(File, kMemVideo)();
    uint64_t length = 0;
    if (!file->Open(EngineString(path), 0, 0) || !ResolveRange(file->GetFileLength(), offset, size, length))
    {
        file->Close();
        QuarnDelete(file, kMemVideo);
        return false;
    }
    m_File = file;
    m_Length = length;
    m_Offset = offset;
    m_Path = path;
    Seek(0);
    return true;
}

uint64_t VideoFileStream::Read(uint64_t count, void* destination)
{
    if (m_File == nullptr)
        return 0;
    const uint64_t position = GetPosition();
    if (position >= m_Length)
        return 0;
    return m_File->Read(destination, std::min(count, m_Length - position));
}

uint64_t VideoFileStream::ReadAt(uint64_t position, uint64_t count, void* destination)
{
    if (m_File == nullptr || position >= m_Length)
        return 0;
    return m_File->ReadAt(m_Offset + position, destination, std::min(count, m_Length - position));
}

bool VideoFileStream::Seek(uint64_t position)
{
    if (m_File == nullptr)
        return false;
    uint8_t unused = 0;
    m_File->ReadAt(m_Offset + position, &unused, 0);
    return true;
}

uint64_t VideoFileStream::GetPosition() const
{
    if (m_File == nullptr)
        return 0;
    const uint64_t position = m_File->GetPosition();
    return position > m_Offset ? position - m_Offset : 0;
}

VideoBufferedStream::VideoBufferedStream() : m_Buffer(kMemVideo)
{
}

uint64_t VideoBufferedStream::ReadAt(uint64_t position, uint64_t count, void* destination)
{
    if (m_Buffer.empty() || position >= m_Buffer.size())
        return 0;
    const uint64_t bytes = std::min<uint64_t>(count, m_Buffer.size() - position);
    std::memcpy(destination, m_Buffer.data() + position, size_t(bytes));
    return bytes;
}

bool VideoDownloadStream::Open(const char* url, uint64_t offset, uint64_t size)
{
    m_Buffer.clear();
    m_Position = 0;
    if (url == nullptr)
        return false;
    QuarnWebRequest* request = QuarnWebRequest::Create();
    DownloadHandlerBuffer* handler = DownloadHandlerBuffer::Create();
    if (request->IsModifiable())
    {
        request->SetDownloadHandler(handler);
        request->SetUrl(url);
    }
    request->Send();
    int32_t state = request->GetState();
    bool aborted = false;
    while (state != kWebRequestDone && state != kWebRequestNetworkError && state != kWebRequestHttpError)
    {
        // The owner went away: the request ends as aborted rather than with the server.
        if (!aborted && m_Cancel != nullptr && m_Cancel->load(std::memory_order_acquire))
        {
            request->Abort();
            aborted = true;
        }
        Thread::Sleep(0.001);
        state = request->GetState();
    }
    // A request that failed still yields what part of the body arrived (the container
    // reader keeps what it can read of it); one given up on for its owner yields nothing.
    if (!aborted)
    {
        const uint64_t received = handler->GetDataSize();
        const uint64_t start = std::min(offset, received);
        uint64_t count = received - start;
        if (size != 0)
            count = std::min(count, size);
        m_Buffer.resize_uninitialized(size_t(count));
        if (count != 0)
            std::memcpy(m_Buffer.data(), handler->GetData() + start, size_t(count));
    }
    handler->Release();
    request->Release();
    return !m_Buffer.empty();
}

bool VideoMemoryStream::Open(const char* path, uint64_t offset, uint64_t size)
{
    (void)path, (void)offset, (void)size;
    return !m_Buffer.empty();
}

void VideoMemoryStream::Assign(const uint8_t* data, size_t size)
{
    m_Buffer.resize_uninitialized(size);
    if (size != 0)
        std::memcpy(m_Buffer.data(), data, size);
    m_Position = 0;
}

bool VideoMemoryFileStream::Open(const char* path, uint64_t offset, uint64_t size)
{
    m_Buffer.clear();
    m_Position = 0;
    if (path == nullptr)
        return false;
    File file;
    uint64_t length = 0;
    if (!file.Open(EngineString(path), 0, 0) || !ResolveRange(file.GetFileLength(), offset, size, length))
        return false;
    // A range past the end of the file would come back short and leave the buffer
    // empty: known before the buffer is allocated.
    if (offset + length > file.GetFileLength())
    {
        file.Close();
        return false;
    }
    m_Buffer.resize_uninitialized(size_t(length));
    file.ReadAt(offset, m_Buffer.data(), 0);
    if (file.Read(m_Buffer.data(), length) != length)
        m_Buffer.clear();
    file.Close();
    return !m_Buffer.empty();
}

bool IsVideoDownloadPath(const char* path)
{
    if (path == nullptr)
        return false;
    if (!HasURLScheme(path))
        return false;
    static const char kFileScheme[] = "file:";
    for (size_t i = 0; i < sizeof(kFileScheme) - 1; ++i)
    {
        if (LowerAscii(path[i]) != kFileScheme[i])
            return true;
    }
    return false;
}

int32_t OpenVideoByteStream(VideoByteStream*& stream, const char* path, uint64_t offset, uint64_t size, const std::atomic<bool>* cancel)
{
    if (path == nullptr)
        return -1;
    DestroyVideoByteStream(stream);
    stream = nullptr;
    if (IsVideoDownloadPath(path))
    {
        VideoDownloadStream* download = QUARN_NEW(VideoDownloadStream, kMemVideo)();
        download->SetCancelFlag(cancel);
        stream = download;
    }
    else
        stream = QUARN_NEW(VideoFileStream, kMemVideo)();
    return stream->Open(path, offset, size) ? 1 : 0;
}

void DestroyVideoByteStream(VideoByteStream* stream)
{
    QuarnDelete(stream, kMemVideo);
}
