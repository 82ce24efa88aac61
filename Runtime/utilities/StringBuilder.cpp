#include "Runtime/utilities/StringBuilder.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/TextConversion.h"

#include <cstring>

namespace
{
constexpr size_t kChunkAlignment = 16;
}

StringBuilder::StringBuilder(size_t chunkSize, MemoryLabel label)
    : m_PreviousLength(0), m_ChunkSize(chunkSize), m_Chunks(label)
{
}

StringBuilder::~StringBuilder()
{
    const MemoryLabel label = m_Chunks.get_memory_label();
    for (Chunk& chunk : m_Chunks)
        FreeWithLabel(chunk.data, label);
}

void StringBuilder::AddChunk()
{
    char* data = static_cast<char*>(MallocWithLabel(m_ChunkSize, kChunkAlignment, m_Chunks.get_memory_label(), 0, "", __LINE__));
    if (!m_Chunks.empty())
        m_PreviousLength += m_Chunks.back().used;
    m_Chunks.push_back(Chunk{data, 0, m_ChunkSize});
}

char* StringBuilder::GetWriteRange(char*& end, bool needSpace)
{
    if (end != nullptr && !m_Chunks.empty())
    {
        Chunk& last = m_Chunks.back();
        last.used = size_t(end - last.data);
    }
    if (m_Chunks.empty() || (needSpace && m_Chunks.back().IsFull()))
        AddChunk();
    Chunk& last = m_Chunks.back();
    end = last.data + last.size;
    return last.data + last.used;
}

void StringBuilder::Append(const char* characters, size_t length)
{
    if (length == 0 || m_ChunkSize == 0)
        return;
    if (m_Chunks.empty() || m_Chunks.back().IsFull())
        AddChunk();
    for (;;)
    {
        Chunk& last = m_Chunks.back();
        const size_t space = last.size - last.used;
        const size_t count = length < space ? length : space;
        memcpy(last.data + last.used, characters, count);
        last.used += count;
        characters += count;
        length -= count;
        if (length == 0)
            return;
        AddChunk();
    }
}

void StringBuilder::AppendText(const EngineString& text)
{
    Append(text.c_str(), text.size());
}

void StringBuilder::Append(int8_t value)
{
    AppendText(IntToString(value));
}

void StringBuilder::Append(int16_t value)
{
    AppendText(IntToString(value));
}

void StringBuilder::Append(int32_t value)
{
    AppendText(IntToString(value));
}

void StringBuilder::Append(uint8_t value)
{
    AppendText(UIntToString(value));
}

void StringBuilder::Append(uint16_t value)
{
    AppendText(UIntToString(value));
}

void StringBuilder::Append(uint32_t value)
{
    AppendText(UIntToString(value));
}

void StringBuilder::Append(int64_t value)
{
    AppendText(Int64ToString(value));
}

void StringBuilder::Append(uint64_t value)
{
    AppendText(UInt64ToString(value));
}

void StringBuilder::Append(float value)
{
    AppendText(DoubleToString(value));
}

void StringBuilder::Append(double value)
{
    AppendText(DoubleToString(value));
}

size_t StringBuilder::GetLength() const
{
    return m_Chunks.empty() ? 0 : m_PreviousLength + m_Chunks.back().used;
}

EngineString StringBuilder::ToString() const
{
    EngineString text(m_Chunks.get_memory_label());
    text.resize(GetLength());
    char* out = text.data();
    for (const Chunk& chunk : m_Chunks)
    {
        memcpy(out, chunk.data, chunk.used);
        out += chunk.used;
    }
    return text;
}
