#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class File;

// The random-access bytes a video source reads its container from: a byte range of a
// local file or a whole download. Positions count from the start of the opened range;
// a size of 0 means to the end of the file or download. Used by one thread at a time.
class VideoByteStream
{
public:
    virtual ~VideoByteStream() = default;

    // False leaves the stream empty.
    virtual bool Open(const char* path, uint64_t offset, uint64_t size) = 0;
    // Bytes read at the current position (0 at or past the end).
    virtual uint64_t Read(uint64_t count, void* destination) = 0;
    virtual uint64_t ReadAt(uint64_t position, uint64_t count, void* destination) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t GetLength() const = 0;
    virtual uint64_t GetPosition() const = 0;
};

// A byte range of a local file, read in place.
class VideoFileStream : public VideoByteStream
{
public:
    VideoFileStream();
    ~VideoFileStream() override;

    // Fails when the file does not open, or with size 0 when the offset is past the
    // file's end. A size reaching past the end is kept: reads there come back short.
    bool Open(const char* path, uint64_t offset, uint64_t size) override;
    uint64_t Read(uint64_t count, void* destination) override;
    uint64_t ReadAt(uint64_t position, uint64_t count, void* destination) override;
    bool Seek(uint64_t position) override;
    uint64_t GetLength() const override { return m_Length; }
    uint64_t GetPosition() const override;

private:
    void CloseFile();

    File* m_File = nullptr;
    EngineString m_Path;
    uint64_t m_Length = 0;
    uint64_t m_Offset = 0;
};

// Bytes held in memory; the base of the download and memory-file streams. Read does
// not move the position (the container reader always reads at a position).
class VideoBufferedStream : public VideoByteStream
{
public:
    VideoBufferedStream();

    uint64_t Read(uint64_t count, void* destination) override { return ReadAt(m_Position, count, destination); }
    uint64_t ReadAt(uint64_t position, uint64_t count, void* destination) override;
    bool Seek(uint64_t position) override
    {
        m_Position = position;
        return true;
    }
    uint64_t GetLength() const override { return m_Buffer.size(); }
    uint64_t GetPosition() const override { return m_Position; }

protected:
    dynamic_array<uint8_t> m_Buffer;
    uint64_t m_Position = 0;
};

// A URL downloaded whole before playback starts; Open blocks its thread (never the
// main thread: the request may need it) until the request has finished. A request
// that fails still yields the bytes that arrived.
class VideoDownloadStream : public VideoBufferedStream
{
public:
    bool Open(const char* url, uint64_t offset, uint64_t size) override;
    // Once the flag is set the request is aborted and the open fails; null: none.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_Cancel = cancel; }

private:
    const std::atomic<bool>* m_Cancel = nullptr;
};

// Bytes handed over by the caller (a clip already in memory).
class VideoMemoryStream : public VideoBufferedStream
{
public:
    // Takes nothing from a path: the bytes come from Assign.
    bool Open(const char* path, uint64_t offset, uint64_t size) override;
    void Assign(const uint8_t* data, size_t size);
};

// A byte range of a local file read into memory in one piece.
class VideoMemoryFileStream : public VideoBufferedStream
{
public:
    bool Open(const char* path, uint64_t offset, uint64_t size) override;
};

// True for a URL (letters, then "://") that does not begin with "file:" in any case:
// such a path is downloaded.
bool IsVideoDownloadPath(const char* path);

// Creates the stream the path asks for into the slot (destroying what it held) and
// opens it: 1 opened, 0 not, -1 for a null path (nothing created). A download gives up
// once the cancel flag (if any) is set.
int32_t OpenVideoByteStream(VideoByteStream*& stream, const char* path, uint64_t offset, uint64_t size,
    const std::atomic<bool>* cancel = nullptr);
void DestroyVideoByteStream(VideoByteStream* stream);
