/*
 * Keeps uniform block contents in CPU memory and moves them to pooled GL buffers in one step
 * before drawing. Lookups turn a key into an index, and the setters use that index to change
 * shadow bytes or binding points without touching GL. UploadAndBind then acts on the dirty flags
 * and bindings they left behind.
 */
#include "Runtime/GfxDevice/opengles/GLConstantBuffers.h"

#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"

#include <cstring>

namespace
{
constexpr int32_t kUniformUsage = 8;

// The size is read from the key's upper half, so entries store no separate length: key
// 0x0000004000000007 gives 0x40, a buffer of 64 bytes.
uint32_t KeySize(uint64_t key)
{
    return uint32_t(key >> 32);
}
}

int GLConstantBufferCache::FindIndex(uint64_t key) const
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].key == key)
            return int(i);
    }
    return -1;
}

int GLConstantBufferCache::FindOrCreate(uint64_t key, const void* data, size_t length)
{
    const int found = FindIndex(key);
    const uint32_t size = KeySize(key);
    if (length > size)
        length = size;
    if (found >= 0)
    {
        Buffer* b = m_Entries[found].buffer;
        if (data != nullptr)
        {
            // A hit with shorter data replaces just the leading bytes; the rest of the shadow
            // keeps its earlier values.
            memcpy(b->shadow, data, length);
            b->dirty = true;
        }
        return found;
    }
    Buffer* b = new Buffer;
    b->shadow = new uint8_t[size > 0 ? size : 1];
    memset(b->shadow, 0, size);
    if (data != nullptr)
        memcpy(b->shadow, data, length);
    b->binding = -1;
    b->dirty = true;
    b->buffer = GetGLBufferPool().Acquire(size, kUniformUsage, false);
    m_Entries.push_back({key, b});
    return int(m_Entries.size() - 1);
}

void GLConstantBufferCache::SetData(int index, size_t offset, const void* data, size_t size)
{
    if (index < 0 || size_t(index) >= m_Entries.size())
        return;
    Buffer* b = m_Entries[index].buffer;
    // A write that would pass the end is dropped whole: in a 64-byte buffer, 16 bytes at offset 48
    // fit, 20 bytes do not.
    if (offset + size > KeySize(m_Entries[index].key))
        return;
    uint8_t* target = b->shadow + offset;
    // Equal bytes leave the dirty flag as it was, which spares an upload.
    if (memcmp(target, data, size) == 0)
        return;
    memcpy(target, data, size);
    b->dirty = true;
}

void GLConstantBufferCache::SetBinding(int index, int bindingPoint)
{
    if (index >= 0 && size_t(index) < m_Entries.size() && bindingPoint >= 0)
        m_Entries[index].buffer->binding = int16_t(bindingPoint);
}

void GLConstantBufferCache::MoveBinding(int from, int to)
{
    // A previous key the cache does not hold leaves the new entry's binding as it is.
    if (from < 0 || size_t(from) >= m_Entries.size() || to < 0 || size_t(to) >= m_Entries.size())
        return;
    m_Entries[to].buffer->binding = m_Entries[from].buffer->binding;
    m_Entries[from].buffer->binding = -1;
}

void GLConstantBufferCache::ResetBindings()
{
    for (Entry& e : m_Entries)
        e.buffer->binding = -1;
}

void GLConstantBufferCache::UploadAndBind(GLCallLayer& layer)
{
    for (Entry& e : m_Entries)
    {
        Buffer* b = e.buffer;
        const uint32_t size = KeySize(e.key);
        if (b->dirty)
        {
            // The upload below covers the whole shadow, so the replacement buffer needs nothing
            // copied from the one released here.
            if (b->buffer->IsInUseByGPU())
            {
                b->buffer->Release();
                b->buffer = GetGLBufferPool().Acquire(size, kUniformUsage, false);
            }
            b->buffer->SetSubData(0, size, b->shadow);
            b->dirty = false;
        }
        if (b->binding >= 0)
            layer.BindUniformBuffer(b->binding, b->buffer->GetName());
    }
}

void GLConstantBufferCache::StampUsed()
{
    for (Entry& e : m_Entries)
    {
        // Entries without a binding point were not bound by UploadAndBind, so they get no stamp.
        if (e.buffer->buffer != nullptr && e.buffer->binding >= 0)
            e.buffer->buffer->StampUsed();
    }
}

void GLConstantBufferCache::Clear()
{
    for (Entry& e : m_Entries)
    {
        delete[] e.buffer->shadow;
        if (e.buffer->buffer != nullptr)
            e.buffer->buffer->Release();
        delete e.buffer;
    }
    m_Entries.clear();
}
