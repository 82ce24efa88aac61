#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class DataBufferGLES;
class GLCallLayer;

// The device's constant buffers (GL uniform blocks), keyed by size (high 32 bits)
// and id (low 32 bits). Each keeps a CPU shadow; setters write the shadow and flag it
// dirty, and before a draw UploadAndBind sends every dirty shadow in one upload and
// binds every buffer that has a binding point. A GPU copy still in use by an earlier
// draw is exchanged for a fresh pooled buffer instead of being overwritten.
// An entry's position in the list is its index; indices outside are ignored.
class GLConstantBufferCache
{
public:
    ~GLConstantBufferCache() { Clear(); }

    int FindIndex(uint64_t key) const;
    int FindOrCreate(uint64_t key, const void* data, size_t length);
    void SetData(int index, size_t offset, const void* data, size_t size);
    void SetBinding(int index, int bindingPoint);
    void MoveBinding(int from, int to);
    void ResetBindings();
    void UploadAndBind(GLCallLayer& layer);
    void StampUsed();
    void Clear();

    size_t Count() const { return m_Entries.size(); }
    int GetBinding(int index) const { return m_Entries[index].buffer->binding; }
    bool IsDirty(int index) const { return m_Entries[index].buffer->dirty; }
    const uint8_t* GetShadow(int index) const { return m_Entries[index].buffer->shadow; }
    DataBufferGLES* GetGLBuffer(int index) const { return m_Entries[index].buffer->buffer; }

private:
    struct Buffer
    {
        uint8_t* shadow;
        DataBufferGLES* buffer;
        int16_t binding;
        bool dirty;
    };
    struct Entry
    {
        uint64_t key;
        Buffer* buffer;
    };
    dynamic_array<Entry> m_Entries{kMemGfxDevice};
};
