/*
 * Reads a managed System.IO stream through the native file interface. A read lands in ReadAt,
 * which serves bytes from the last chunk and, when they run out, moves the stream with StreamSeek
 * if needed and fills the managed array again through ReadChunk. m_Position is the file's own
 * position, m_StreamPosition the one the managed stream was left at; comparing the wanted position
 * with the latter saves a seek in sequential reading. CreateManagedStreamFileEntry has to come
 * first, since it builds the method table that reading only looks up.
 */
#include "Runtime/Mono/ManagedStreamFile.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingThreadAttachment.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
// Indices that StreamMethod hands to the core class table's Method(); they have to agree with the
// order of that table.
constexpr int32_t kCoreMethodManagedStreamLength = 90;
constexpr int32_t kCoreMethodManagedStreamRead = 91;
constexpr int32_t kCoreMethodManagedStreamSeek = 92;

void LogStreamError(const EngineString& message)
{
    // __LINE__ is taken here, so the logged line is this one and not the caller's; the text has to
    // tell the failures apart.
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
}

// The core assembly's method, or null when it is missing. Any thread: the table is
// built by the file's creator on the main thread.
MonoMethod* StreamMethod(int32_t index)
{
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    return table != nullptr ? table->Method(index) : nullptr;
}
}

ManagedStreamFile::ManagedStreamFile(ManagedObjectPtr stream, ManagedReference streamReference, MonoDomain* domain, uint32_t bufferSize)
    : m_Stream(stream), m_StreamReference(streamReference), m_BufferSize(bufferSize != 0 ? bufferSize : kDefaultBufferSize), m_Domain(domain)
{
}

ManagedStreamFile::~ManagedStreamFile()
{
    // Frees the managed handles of a file nobody closed; after an earlier Close there are none
    // left and no thread is attached.
    Close();
}

bool ManagedStreamFile::IsOpen()
{
    return m_StreamReference.HasHandle();
}

bool ManagedStreamFile::Close()
{
    // Any thread may close the file (the last reader of an archive, a job): the
    // handles are freed attached to the file's domain.
    if (m_StreamReference.HasHandle() || m_ReadBufferReference.HasHandle())
    {
        scripting::ScopedThreadAttach attach(m_Domain);
        m_StreamReference.Release();
        m_ReadBufferReference.Release();
    }
    // With m_BufferedData null, a later ReadAt has to go through StreamSeek, which fails for want
    // of a stream handle, so a closed file reads nothing.
    m_Stream = nullptr;
    m_ReadBuffer = nullptr;
    m_BufferedData = nullptr;
    return true;
}

bool ManagedStreamFile::EnsureReadBuffer()
{
    if (m_ReadBufferReference.HasHandle())
        return true;
    {
        // The first read may come on any thread.
        scripting::ScopedThreadAttach attach(m_Domain);
        ManagedClassPtr byteClass = static_cast<ManagedClassPtr>(GetCommonScriptingClasses().handles[CommonManagedClassTable::kByte]);
        m_ReadBuffer = reinterpret_cast<ManagedObjectPtr>(scripting::CreateArray(byteClass, 1, int32_t(m_BufferSize)));
        m_ReadBufferReference.AcquireStrong(m_ReadBuffer);
    }
    if (!m_ReadBufferReference.HasHandle())
    {
        LogStreamError(FormatString("ManagedStreamFile: failed to allocate managed read buffer %dKB %dB", int(m_BufferSize / 1024), int(m_BufferSize)));
        return false;
    }
    return true;
}

// The stream handle is checked before the buffer is made, so a closed file does not allocate one.
// The managed helper writes got through its address; a count left at the caller's -1 and a count
// of 0 both give null.
const uint8_t* ManagedStreamFile::ReadChunk(int32_t count, int32_t& got)
{
    MonoMethod* method = StreamMethod(kCoreMethodManagedStreamRead);
    if (method == nullptr || !m_StreamReference.HasHandle())
    {
        got = 0;
        LogStreamError(EngineString("ManagedStreamFile: Stream Read method is not valid"));
        return nullptr;
    }
    if (!EnsureReadBuffer() || count == 0)
    {
        got = 0;
        return nullptr;
    }
    ManagedObjectPtr exception = nullptr;
    {
        scripting::ScopedThreadAttach attach(m_Domain);
        ManagedMethodCall call;
        call.ConstructForMethod(method);
        // The order is that of the managed helper's parameters: array, start index 0, count,
        // stream, address of the result.
        call.AddArray(m_ReadBuffer);
        call.AddInt(0);
        call.AddInt(count);
        call.AddObject(m_Stream);
        call.AddIntPtr(&got);
        call.Invoke(&exception);
    }
    if (exception != nullptr)
    {
        got = 0;
        return nullptr;
    }
    // A stream class written in a script can return any number; one above count would let ReadAt
    // copy past the chunk, so the chunk is dropped.
    if (got > count)
    {
        LogStreamError(FormatString("ManagedStreamFile: stream Read returned more bytes read %d than requested %d", got, count));
        return nullptr;
    }
    if (got <= 0)
        return nullptr;
    return static_cast<const uint8_t*>(scripting::GetArrayElementAddress(reinterpret_cast<ManagedArrayPtr>(m_ReadBuffer), 0, 1));
}

// Origin 1 becomes 0 and 3 becomes 2; any other value becomes 1, the current position. newPosition
// is written only when no exception came, so the caller's value survives a failed seek.
bool ManagedStreamFile::StreamSeek(uint64_t position, int32_t origin, uint64_t& newPosition)
{
    MonoMethod* method = StreamMethod(kCoreMethodManagedStreamSeek);
    if (method == nullptr || !m_StreamReference.HasHandle())
    {
        LogStreamError(EngineString("ManagedStreamFile: Stream Seek method is not valid"));
        return false;
    }
    // System.IO.SeekOrigin: 0 begin, 1 current, 2 end.
    const int32_t managedOrigin = origin == 1 ? 0 : origin == 3 ? 2 : 1;
    int64_t result = -1;
    ManagedObjectPtr exception = nullptr;
    {
        scripting::ScopedThreadAttach attach(m_Domain);
        ManagedMethodCall call;
        call.ConstructForMethod(method);
        call.AddInt64(int64_t(position));
        call.AddEnum(managedOrigin);
        call.AddObject(m_Stream);
        call.AddIntPtr(&result);
        call.Invoke(&exception);
    }
    if (exception != nullptr)
        return false;
    newPosition = uint64_t(result);
    return true;
}

uint64_t ManagedStreamFile::StreamLength()
{
    MonoMethod* method = StreamMethod(kCoreMethodManagedStreamLength);
    if (method == nullptr || !m_StreamReference.HasHandle())
    {
        LogStreamError(EngineString("ManagedStreamFile: Stream Size method is not valid"));
        return 0;
    }
    int64_t length = -1;
    ManagedObjectPtr exception = nullptr;
    {
        scripting::ScopedThreadAttach attach(m_Domain);
        ManagedMethodCall call;
        call.ConstructForMethod(method);
        call.AddObject(m_Stream);
        call.AddIntPtr(&length);
        call.Invoke(&exception);
    }
    return exception != nullptr ? 0 : uint64_t(length);
}

bool ManagedStreamFile::ReadAt(uint64_t position, uint64_t size, void* destination, uint64_t* count)
{
    if (size == 0)
    {
        if (count != nullptr)
            *count = 0;
        return true;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    for (;;)
    {
        // With bytes 0 to 32767 buffered, a read of 2000 at 32000 takes 768 here (32768 - 32000).
        // The other 1232 start at 32768, where the stream already stands, so the next chunk is
        // read without a seek and the second round completes it.
        if (m_BufferedData != nullptr && m_BufferStart <= position && position - m_BufferStart < m_BufferedCount)
        {
            m_Position = position;
            const uint64_t offset = position - m_BufferStart;
            const uint64_t available = m_BufferedCount - offset;
            const uint64_t taken = size < available ? size : available;
            memcpy(out, m_BufferedData + offset, size_t(taken));
            m_Position += taken;
            done += taken;
            if (taken == size)
            {
                if (count != nullptr)
                    *count = done;
                return true;
            }
            size -= taken;
            out += taken;
            position += taken;
        }
        if (m_BufferedData == nullptr || position != m_StreamPosition)
        {
            if (!StreamSeek(position, 1, m_StreamPosition))
                break;
            m_Position = m_StreamPosition;
        }
        int32_t got = -1;
        const uint8_t* data = ReadChunk(int32_t(m_BufferSize), got);
        m_BufferedData = data;
        if (data == nullptr)
            break;
        // The chunk begins where the stream stood before the read, so this has to come before
        // m_StreamPosition moves on.
        m_BufferStart = m_StreamPosition;
        m_BufferedCount = uint64_t(got);
        m_Position += uint64_t(got);
        m_StreamPosition = m_Position;
    }
    // Reached when a seek or a chunk fails, the end of the stream included. A partial read still
    // counts as success: with 500 bytes left, a request for 800 gives 500 and true, and the next
    // one gives 0 and false.
    m_BufferedCount = 0;
    if (count != nullptr)
        *count = done;
    return done > 0;
}

bool ManagedStreamFile::Read(uint64_t size, void* destination, uint64_t* count)
{
    return ReadAt(m_Position, size, destination, count);
}

// With m_Position at 10, origin 2 and offset -25 the target is -15 and the position becomes 0. An
// unknown origin changes nothing and still returns true.
bool ManagedStreamFile::Seek(int64_t offset, int32_t origin)
{
    int64_t target;
    switch (origin)
    {
        case 1: target = offset; break;
        case 2: target = int64_t(m_Position) + offset; break;
        case 3: target = int64_t(Size()) + offset; break;
        default: return true;
    }
    m_Position = target < 0 ? 0 : uint64_t(target);
    return true;
}

uint64_t ManagedStreamFile::Size()
{
    if (m_CachedSize == 0)
        m_CachedSize = StreamLength();
    return m_CachedSize;
}

void CreateManagedStreamFileEntry(FileEntry& out, MemoryLabel label, ManagedObjectPtr stream, MonoDomain* domain, uint32_t bufferSize,
    ManagedReference streamReference)
{
    // The reading threads find the helper methods in the core table.
    GetCoreScriptingClasses();
    ManagedStreamFile* file = QUARN_NEW(ManagedStreamFile, label)(stream, streamReference, domain, bufferSize);
    MakeFileObjectEntry(out, label, file, true);
}
