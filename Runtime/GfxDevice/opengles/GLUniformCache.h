#pragma once

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GLCallLayer;

// The default-block uniform values of one program with a change stamp per value, so
// that a bind sends only what changed since the program last drew. Values are kept
// as 4-byte words; a freshly built word holds a quiet NaN (0x7FC00000), so the first
// write of any value counts as a change.
class GLUniformCache
{
public:
    struct Entry
    {
        int32_t nameId;
        uint32_t offset; // in words
        uint32_t stamp;
    };

    // One entry per value parameter, in parameter order; locations receives each
    // parameter's location. The value store only grows; new words get the NaN.
    void Build(const dynamic_array<GpuValueParameter>& parameters, dynamic_array<int32_t>& locations);
    // Sends every entry stamped at or after the given stamp. Every shape reaches GL:
    // vectors and scalars by glUniform{1..4}{f,i,ui}v, 4x4 vectorized matrices as
    // vec4 arrays, every other matrix with its own glUniformMatrix call.
    void Upload(GLCallLayer& layer, uint32_t stamp, const dynamic_array<GpuValueParameter>& parameters,
        const dynamic_array<int32_t>& locations) const;
    // Writes n words into an entry; compared word by word when n <= 16, taken
    // unseen otherwise. True when the entry was stamped.
    bool Write(size_t entry, const uint32_t* words, size_t n, uint32_t stamp);

    // Words one element of a parameter takes in the store.
    static uint32_t WordsPerElement(const GpuValueParameter& parameter);

    const dynamic_array<Entry>& Entries() const { return m_Entries; }
    const uint32_t* Values() const { return m_Values.data(); }
    size_t ValueWordCount() const { return m_Values.size(); }

private:
    dynamic_array<Entry> m_Entries{kMemShader};
    dynamic_array<uint32_t> m_Values{kMemShader};
};
