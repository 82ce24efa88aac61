/*
 * Keeps GL buffer objects alive after their owners release them and hands them out again by usage
 * and size. Acquire takes a fitting buffer from a free list or makes one; Release puts it back in
 * its list, or among the pending ones while the GPU may still read it. AdvanceFrame learns which
 * frames the GPU has finished, moves the frame counter and drains the pending buffers. Buffers
 * judge their own state by comparing frame stamps with the pool's two counters, so a buffer that
 * is never stamped as used never counts as busy. GL work goes through the current call layer,
 * which must be set first.
 */
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <cstdio>
#include <cstring>

namespace
{
GLBufferPool* s_Pool = nullptr;

GLFunctionTable& Table()
{
    return GetCurrentGLCallLayer()->Table();
}

uint32_t GLUsageFor(int32_t usage)
{
    switch (usage)
    {
        case 0: return GL_STATIC_DRAW;
        case 1: return GL_DYNAMIC_DRAW;
        case 2: return GL_STREAM_DRAW;
        case 3: return GL_STATIC_COPY;
        case 4: return GL_STATIC_DRAW;
        case 5: return GL_DYNAMIC_DRAW;
        case 6: return GL_STREAM_DRAW;
        case 7: return GL_STATIC_DRAW;
        case 8:
        case 9:
        case 10: return GL_DYNAMIC_DRAW;
        default: break;
    }
    // An unknown usage still gives a working buffer with the dynamic hint, but Recycle later
    // deletes it because no free list matches it.
    char message[64];
    snprintf(message, sizeof(message), "ERROR: Invalid DataBufferGLES usage: %d", usage);
    LogMessage(message, 0, "", 0, 1);
    return GL_DYNAMIC_DRAW;
}
}

// ---- DataBufferGLES ----

DataBufferGLES::DataBufferGLES(GLBufferPool& pool, uint64_t size, int32_t usage, bool zeroFill)
    : m_Pool(&pool), m_Size(size), m_Usage(usage), m_GLUsage(GLUsageFor(usage))
{
    // Allocating with null data leaves the contents undefined, so the zeroes are written through a
    // mapping. Without zeroFill no GL object is made here: the name and the store come with the
    // first upload or map.
    if (zeroFill)
    {
        SetData(size, nullptr);
        if (void* memory = Map(0, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT))
        {
            memset(memory, 0, size_t(size));
            Unmap();
        }
    }
}

// Picks the binding point for updates. The element array binding is part of the bound vertex array
// while the copy targets are not, so the copy-write target leaves vertex array state alone. Usage
// 3 lies between the vertex and index ranges tested here, so it takes the last line even where own
// targets are in use.
int DataBufferGLES::GetTarget() const
{
    const GLCaps& caps = GetGLCaps();
    if (m_Usage <= kGLBufferUsageStreamVertex)
        return caps.useOwnBufferTargets ? kGLBufferArray : caps.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferArray;
    if (m_Usage >= kGLBufferUsageStaticIndex && m_Usage <= kGLBufferUsageStreamIndex)
        return caps.useOwnBufferTargets ? kGLBufferElementArray : caps.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferElementArray;
    return caps.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferArray;
}

void DataBufferGLES::EnsureName()
{
    if (m_Name == 0)
        m_Name = GetCurrentGLCallLayer()->CreateBuffer();
}

void DataBufferGLES::SetData(uint64_t size, const void* data)
{
    GLCallLayer* layer = GetCurrentGLCallLayer();
    EnsureName();
    // BindBuffer may replace the requested target, so the GL calls have to use the enum it
    // returns.
    const uint32_t target = layer->BindBuffer(m_Name, GetTarget());
    GL_CALL(Table(), glBufferData)(target, GLsizeiptr(size), data, m_GLUsage);
    m_Size = size;
    m_HasStorage = true;
    m_LastFullUploadFrame = m_Pool->GetCurrentFrame();
}

// Grows but never shrinks: with 1024 bytes held, a request for 512 changes nothing, while one for
// 2048 allocates anew and drops the old contents.
void DataBufferGLES::EnsureStorage(uint64_t size)
{
    if (m_HasStorage && size <= m_Size)
        return;
    SetData(size, nullptr);
}

// Unlike EnsureStorage, this replaces the store even when the size already fits.
void DataBufferGLES::Recreate(uint64_t size)
{
    SetData(size, nullptr);
}

void DataBufferGLES::SetSubData(uint64_t offset, uint64_t size, const void* data)
{
    if (!m_HasStorage)
    {
        // An update covering the whole buffer becomes the allocation itself, which saves a second
        // upload. A partial one needs the full store first, since glBufferSubData cannot create
        // it.
        if (offset == 0 && size == m_Size)
        {
            SetData(m_Size, data);
            m_LastUpdateFrame = m_Pool->GetCurrentFrame();
            return;
        }
        SetData(m_Size, nullptr);
    }
    if (data != nullptr)
    {
        const uint32_t target = GetCurrentGLCallLayer()->BindBuffer(m_Name, GetTarget());
        GL_CALL(Table(), glBufferSubData)(target, GLintptr(offset), GLsizeiptr(size), data);
    }
    m_LastUpdateFrame = m_Pool->GetCurrentFrame();
}

void* DataBufferGLES::Map(uint64_t offset, uint64_t length, uint32_t access)
{
    if (!m_HasStorage)
        SetData(m_Size, nullptr);
    const uint32_t target = GetCurrentGLCallLayer()->BindBuffer(m_Name, GetTarget());
    // The low two bits are the read and write flags. Only a pure read (1) is remembered as such;
    // read with write (3) counts as writing, so Unmap stamps an update for it.
    m_MappedForReading = (access & 3u) == GL_MAP_READ_BIT;
    return GL_CALL(Table(), glMapBufferRange)(target, GLintptr(offset), GLsizeiptr(length), access);
}

void DataBufferGLES::FlushMappedRange(uint64_t offset, uint64_t length)
{
    if (!GetGLCaps().hasMapBufferRange)
        return;
    // The offset counts from the start of the mapped range, not from the start of the buffer.
    const uint32_t target = GetCurrentGLCallLayer()->BindBuffer(m_Name, GetTarget());
    GL_CALL(Table(), glFlushMappedBufferRange)(target, GLintptr(offset), GLsizeiptr(length));
}

void DataBufferGLES::Unmap()
{
    const uint32_t target = GetCurrentGLCallLayer()->BindBuffer(m_Name, GetTarget());
    GL_CALL(Table(), glUnmapBuffer)(target);
    if (!m_MappedForReading)
        m_LastUpdateFrame = m_Pool->GetCurrentFrame();
    m_MappedForReading = false;
}

void DataBufferGLES::CopySubData(DataBufferGLES& source, uint64_t sourceOffset, uint64_t destinationOffset, uint64_t size)
{
    if (!m_HasStorage)
        SetData(m_Size, nullptr);
    GLCallLayer* layer = GetCurrentGLCallLayer();
    const uint32_t readTarget = GL_COPY_READ_BUFFER;
    if (!(layer->IsCacheEnabled() && layer->GetBoundBuffer(kGLBufferCopyRead) == source.m_Name))
        GL_CALL(Table(), glBindBuffer)(readTarget, source.m_Name);
    const uint32_t target = layer->BindBuffer(m_Name, GetTarget());
    GL_CALL(Table(), glCopyBufferSubData)(readTarget, target, GLintptr(sourceOffset), GLintptr(destinationOffset), GLsizeiptr(size));
    m_LastUpdateFrame = m_Pool->GetCurrentFrame();
}

// Records a store that was allocated outside SetData; no GL call is made.
void DataBufferGLES::StampStorageAllocated(uint64_t size)
{
    m_Size = size;
    m_HasStorage = true;
    m_LastFullUploadFrame = m_Pool->GetCurrentFrame();
}

void DataBufferGLES::StampUpdated()
{
    m_LastUpdateFrame = m_Pool->GetCurrentFrame();
}

void DataBufferGLES::StampUsed()
{
    m_LastUseFrame = m_Pool->GetCurrentFrame();
}

// The subtraction is unsigned, so the distance stays right when the frame counter wraps.
uint32_t DataBufferGLES::FramesSinceFullUpload() const
{
    return m_Pool->GetCurrentFrame() - m_LastFullUploadFrame;
}

uint32_t DataBufferGLES::FramesSinceUpdate() const
{
    return m_Pool->GetCurrentFrame() - m_LastUpdateFrame;
}

uint32_t DataBufferGLES::FramesSinceUse() const
{
    return m_Pool->GetCurrentFrame() - m_LastUseFrame;
}

// Busy from the stamped frame until the pool knows that frame is complete. With last use 7 and
// completed frame 6 the buffer is busy; once the completed frame is 7 it is free. A stamp of 0 is
// never busy, because no unsigned number is below 0.
bool DataBufferGLES::IsInUseByGPU() const
{
    return m_Pool->GetCurrentFrame() >= m_LastUseFrame && m_Pool->GetCompletedFrame() < m_LastUseFrame;
}

void DataBufferGLES::DeleteName()
{
    if (m_Name == 0)
        return;
    GetCurrentGLCallLayer()->DeleteBuffer(m_Name);
    // DeleteBuffer leaves an invalid marker in the name; zero is what EnsureName tests for before
    // it creates a new one.
    m_Name = 0;
}

// The caller must drop its pointer afterwards: the pool may delete the object at once or hand it
// to someone else.
void DataBufferGLES::Release()
{
    m_Pool->Release(this);
}

// ---- GLBufferPool ----

GLBufferPool::GLBufferPool() : m_Pending(kMemGfxDevice), m_Fences(kMemGfxDevice)
{
}

GLBufferPool::~GLBufferPool()
{
    DeleteAll();
}

DataBufferGLES* GLBufferPool::Acquire(uint64_t size, int32_t usage, bool zeroFill)
{
    const uint64_t minimum = GetGLCaps().minBufferSize;
    if (usage >= 0 && usage < kGLBufferUsageCount)
    {
        std::multimap<uint64_t, DataBufferGLES*>& free = m_Free[usage];
        // Finds the smallest free buffer that is at least as large as the request.
        auto found = free.lower_bound(size);
        if (found != free.end())
        {
            // Limits the waste of a reused buffer. With a minimum of 256, a request for 1000
            // accepts up to 1500 bytes, and one for 100 accepts up to 256 rather than 150. Compute
            // buffers must match exactly.
            const uint64_t grown = size * 3 / 2;
            const uint64_t limit = usage == kGLBufferUsageCompute ? size : (grown > minimum ? grown : minimum);
            if (found->first <= limit)
            {
                DataBufferGLES* buffer = found->second;
                free.erase(found);
                // A reused buffer still holds its former contents; only the requested bytes are
                // cleared, not the spare ones behind them.
                if (zeroFill && size > 0)
                {
                    if (void* memory = buffer->Map(0, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT))
                    {
                        memset(memory, 0, size_t(size));
                        buffer->Unmap();
                    }
                }
                return buffer;
            }
        }
    }
    // Small buffers are created at the minimum size, so that later small requests of the same
    // usage can share them.
    const uint64_t created = usage == kGLBufferUsageCompute ? size : (size > minimum ? size : minimum);
    return QUARN_NEW(DataBufferGLES, kMemGfxDevice)(*this, created, usage, zeroFill);
}

namespace
{
bool HasFreeList(const DataBufferGLES& buffer)
{
    return buffer.GetUsage() >= 0 && buffer.GetUsage() < kGLBufferUsageCount;
}
}

void GLBufferPool::Recycle(DataBufferGLES* buffer)
{
    // A buffer of an invalid usage has no free list to wait in: it is deleted.
    if (!HasFreeList(*buffer))
    {
        buffer->DeleteName();
        QuarnDelete(buffer, kMemGfxDevice);
        return;
    }
    // The key is the size at release, which may differ from the size at Acquire if the owner
    // reallocated the store.
    m_Free[buffer->GetUsage()].emplace(buffer->GetSize(), buffer);
}

void GLBufferPool::Release(DataBufferGLES* buffer)
{
    if (buffer == nullptr)
        return;
    if (buffer->IsInUseByGPU())
        m_Pending.push_back(buffer);
    else
        Recycle(buffer);
}

void GLBufferPool::AdvanceFrame()
{
    GLCallLayer* layer = GetCurrentGLCallLayer();
    if (GetGLCaps().hasFenceSync && layer != nullptr)
    {
        GLFunctionTable& t = layer->Table();
        size_t done = 0;
        // Fences are queued in frame order, so the first one not yet signalled ends the search.
        // The zero timeout polls without stalling.
        while (done < m_Fences.size())
        {
            GLsync sync = static_cast<GLsync>(m_Fences[done].sync);
            if (GL_CALL(t, glClientWaitSync)(sync, 0, 0) != GL_ALREADY_SIGNALED)
                break;
            m_CompletedFrame = m_Fences[done].frame;
            GL_CALL(t, glDeleteSync)(sync);
            ++done;
        }
        if (done > 0)
            m_Fences.erase(m_Fences.begin(), m_Fences.begin() + done);
        // The fence closes the frame being left, so it is queued before the counter moves on.
        GLsync sync = GL_CALL(t, glFenceSync)(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        m_Fences.push_back(Fence{sync, m_CurrentFrame});
    }
    else
    {
        // Without fences a frame is assumed finished after a fixed delay. The counters start at 4
        // and 0 and move together, so a buffer used in frame 10 is freed when the current frame
        // becomes 14.
        m_CompletedFrame += 1;
    }
    m_CurrentFrame += 1;

    for (size_t i = 0; i < m_Pending.size();)
    {
        DataBufferGLES* buffer = m_Pending[i];
        if (buffer->IsInUseByGPU())
        {
            ++i;
            continue;
        }
        Recycle(buffer);
        // The last entry fills the gap, so the index stays put and the moved entry is tested next.
        m_Pending[i] = m_Pending.back();
        m_Pending.pop_back();
    }
    if (m_CurrentFrame % 10 == 0)
        CollectGarbage();
}

void GLBufferPool::CollectGarbage()
{
    for (std::multimap<uint64_t, DataBufferGLES*>& free : m_Free)
    {
        for (auto it = free.begin(); it != free.end();)
        {
            DataBufferGLES* buffer = it->second;
            // Large buffers are dropped sooner. One of 600,000 bytes scores the cap of 50 and may
            // go after 9 idle frames; one of 60,000 bytes scores about 10 and stays for about 49.
            const float sizeScore = float(double(buffer->GetSize()) * 0.00016666666);
            const float score = float(uint32_t(m_CurrentFrame - buffer->GetLastUseFrame())) + (sizeScore < 50.0f ? sizeScore : 50.0f);
            if (score >= 59.0f && !buffer->IsInUseByGPU())
            {
                it = free.erase(it);
                buffer->DeleteName();
                QuarnDelete(buffer, kMemGfxDevice);
                continue;
            }
            ++it;
        }
    }
}

// Disposes of pending and free buffers; those still held by owners are not listed here and stay
// untouched. With deleteNames false no GL call is made and the names are merely dropped.
void GLBufferPool::Clear(bool deleteNames)
{
    auto dispose = [deleteNames](DataBufferGLES* buffer) {
        if (deleteNames)
            buffer->DeleteName();
        else
            buffer->ForgetName();
        QuarnDelete(buffer, kMemGfxDevice);
    };
    for (DataBufferGLES* buffer : m_Pending)
        dispose(buffer);
    m_Pending.clear();
    for (std::multimap<uint64_t, DataBufferGLES*>& free : m_Free)
    {
        for (auto& entry : free)
            dispose(entry.second);
        free.clear();
    }
}

void GLBufferPool::DeleteAll()
{
    Clear(GetCurrentGLCallLayer() != nullptr);
}

void GLBufferPool::ForgetAll()
{
    Clear(false);
}

void GLBufferPool::DeleteFences()
{
    // Without a context the sync objects went with it.
    if (GLCallLayer* layer = GetCurrentGLCallLayer())
        for (const Fence& fence : m_Fences)
            GL_CALL(layer->Table(), glDeleteSync)(static_cast<GLsync>(fence.sync));
    m_Fences.clear();
}

// Counts only the buffers waiting in the pool, not those handed out.
uint64_t GLBufferPool::TotalBytes() const
{
    uint64_t total = 0;
    for (const DataBufferGLES* buffer : m_Pending)
        total += buffer->GetSize();
    for (const std::multimap<uint64_t, DataBufferGLES*>& free : m_Free)
        for (const auto& entry : free)
            total += entry.second->GetSize();
    return total;
}

GLBufferPool& GetGLBufferPool()
{
    if (s_Pool == nullptr)
        s_Pool = QUARN_NEW(GLBufferPool, kMemGfxDevice)();
    return *s_Pool;
}

void AdvanceGLBufferPoolFrame()
{
    if (s_Pool == nullptr)
    {
        // The first call only creates the pool and leaves its counters at their starting values.
        GetGLBufferPool();
        return;
    }
    s_Pool->AdvanceFrame();
}

void DestroyGLBufferPool()
{
    if (s_Pool == nullptr)
        return;
    s_Pool->DeleteAll();
    // The pool's destructor disposes of buffers but not of fences, so these have to go before it
    // is deleted.
    s_Pool->DeleteFences();
    QuarnDelete(s_Pool, kMemGfxDevice);
    s_Pool = nullptr;
}
