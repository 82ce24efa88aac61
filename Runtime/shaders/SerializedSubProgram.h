#pragma once

#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <unordered_map>

// The stored records of a shader's compiled program variants: per stage a
// SerializedProgram of SerializedSubPrograms, each with its parameter bindings.
// Parameters name themselves by m_NameIndex into their pass's name table; the names
// and the keyword set are filled from that table after a read (and the indices from
// the names before a write) by the pass.

// Reads a SInt8 field into a wider in-memory field (sign-extended) and writes the
// narrowed value, storing it back.
template<class TransferFunction, typename Wide>
void TransferNarrowSInt8(TransferFunction& transfer, Wide& value, const char* name)
{
    int8_t narrow = int8_t(value);
    transfer.Transfer(narrow, name);
    value = Wide(narrow);
}

// Transfers one parameter array and pads. A read leaves the array exactly as large
// as the stored count, giving back spare room (what a new sub-program reserves, what
// a longer array held): parsed forms hold many variants until they are built.
template<class TransferFunction, class Array>
void TransferParameterArray(TransferFunction& transfer, Array& array, const char* name)
{
    transfer.Transfer(array, name);
    if constexpr (TransferFunction::IsReading())
        array.shrink_to_fit();
    transfer.Align();
}

struct ShaderBindChannel
{
    static const char* GetTypeString() { return "ShaderBindChannel"; }
    static constexpr size_t kMinimumSerializedSize = 2;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNarrowSInt8(transfer, source, "source");
        TransferNarrowSInt8(transfer, target, "target");
    }
    int32_t source = -1;
    int32_t target = -1;
};

class ShaderErrors;

// Whether a vertex source channel may feed a program input: any source for the inputs
// 12 to 27 and for no input (-1), position to position, normal and colour to each
// other, the texture coordinates 3 to 7 to the inputs 3 to 11. A refused pair adds
// "Invalid channel binding (%d to %d)" to the errors (when given).
bool IsValidChannelBinding(int32_t source, int32_t target, ShaderErrors* errors);

struct ParserBindChannels
{
    static const char* GetTypeString() { return "ParserBindChannels"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Channels, "m_Channels");
        transfer.Align();
        transfer.Transfer(m_SourceMap, "m_SourceMap");
    }
    // Binds without validation: a bound target takes the new source; every source
    // (also one with target -1) sets its bit of the source map.
    void Bind(int32_t source, int32_t target);
    // With validate, a pair IsValidChannelBinding refuses is reported and not bound.
    void Bind(int32_t source, int32_t target, bool validate, ShaderErrors* errors);
    // Binds, without validation, every entry of the other table that has a source.
    void AddFrom(const ParserBindChannels& other);
    dynamic_array<ShaderBindChannel> m_Channels{kMemShader};
    int32_t m_SourceMap = 0;
};

// The head of every named parameter record: its name's index in the pass's name
// table and its binding index. m_Name is not stored: the pass fills it from the
// table after a read.
struct SerializedBinding
{
    template<class TransferFunction>
    void TransferNameAndIndex(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameIndex, "m_NameIndex");
        transfer.Transfer(m_Index, "m_Index");
    }
    EngineString m_Name;
    int32_t m_NameIndex = -1;
    int32_t m_Index = 0;
};

// A record of the kind with its name and binding index; the pass gives its name
// index before a write.
template<class Record>
Record MakeNamedRecord(const char* name, int32_t index)
{
    Record record;
    record.m_Name = name;
    record.m_Index = index;
    return record;
}

// The head of a vector or matrix constant's record: the binding, then its array
// size (0: no array) and its type, stored narrowed to a signed byte.
struct SerializedValueParameter : SerializedBinding
{
    template<class TransferFunction>
    void TransferValueHead(TransferFunction& transfer)
    {
        TransferNameAndIndex(transfer);
        transfer.Transfer(m_ArraySize, "m_ArraySize");
        TransferNarrowSInt8(transfer, m_Type, "m_Type");
    }
    int32_t m_ArraySize = 0;
    int32_t m_Type = 0;
};

struct SerializedVectorParameter : SerializedValueParameter
{
    static const char* GetTypeString() { return "VectorParameter"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferValueHead(transfer);
        transfer.Transfer(m_Dim, "m_Dim");
        transfer.Align();
    }
    int8_t m_Dim = 0;
};

struct SerializedMatrixParameter : SerializedValueParameter
{
    static const char* GetTypeString() { return "MatrixParameter"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferValueHead(transfer);
        transfer.Transfer(m_RowCount, "m_RowCount");
        transfer.Align();
    }
    int8_t m_RowCount = 0;
};

struct SerializedTextureParameter : SerializedBinding
{
    static const char* GetTypeString() { return "TextureParameter"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNameAndIndex(transfer);
        transfer.Transfer(m_SamplerIndex, "m_SamplerIndex");
        transfer.Transfer(m_MultiSampled, "m_MultiSampled");
        TransferNarrowSInt8(transfer, m_Dim, "m_Dim");
        transfer.Align();
    }
    int32_t m_SamplerIndex = 0;
    bool m_MultiSampled = false;
    int32_t m_Dim = 0;
};

struct SerializedBufferBinding : SerializedBinding
{
    static const char* GetTypeString() { return "BufferBinding"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNameAndIndex(transfer);
    }
};

struct SerializedUAVParameter : SerializedBinding
{
    static const char* GetTypeString() { return "UAVParameter"; }
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNameAndIndex(transfer);
        transfer.Transfer(m_OriginalIndex, "m_OriginalIndex");
    }
    int32_t m_OriginalIndex = 0;
};

struct SerializedSamplerParameter
{
    static const char* GetTypeString() { return "SamplerParameter"; }
    static constexpr size_t kMinimumSerializedSize = 8;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(sampler, "sampler");
        transfer.Transfer(bindPoint, "bindPoint");
    }
    uint32_t sampler = 0;
    int32_t bindPoint = 0;
};

struct SerializedStructParameter : SerializedBinding
{
    static const char* GetTypeString() { return "StructParameter"; }
    static constexpr size_t kMinimumSerializedSize = 24;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferNameAndIndex(transfer);
        transfer.Transfer(m_ArraySize, "m_ArraySize");
        transfer.Transfer(m_StructSize, "m_StructSize");
        TransferParameterArray(transfer, m_VectorMembers, "m_VectorMembers");
        TransferParameterArray(transfer, m_MatrixMembers, "m_MatrixMembers");
    }
    int32_t m_ArraySize = 0;
    int32_t m_StructSize = 0;
    dynamic_array<SerializedVectorParameter> m_VectorMembers;
    dynamic_array<SerializedMatrixParameter> m_MatrixMembers;
};

// Matrix members come before vector members in the stream.
struct SerializedConstantBuffer
{
    static const char* GetTypeString() { return "ConstantBuffer"; }
    static constexpr size_t kMinimumSerializedSize = 20;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NameIndex, "m_NameIndex");
        TransferParameterArray(transfer, m_MatrixParams, "m_MatrixParams");
        TransferParameterArray(transfer, m_VectorParams, "m_VectorParams");
        TransferParameterArray(transfer, m_StructParams, "m_StructParams");
        transfer.Transfer(m_Size, "m_Size");
    }
    EngineString m_Name;
    int32_t m_NameIndex = -1;
    dynamic_array<SerializedMatrixParameter> m_MatrixParams;
    dynamic_array<SerializedVectorParameter> m_VectorParams;
    dynamic_array<SerializedStructParameter> m_StructParams;
    int32_t m_Size = 0;
};

struct SerializedSubProgram
{
    SerializedSubProgram()
    {
        m_VectorParams.reserve(8);
        m_MatrixParams.reserve(4);
        m_TextureParams.reserve(4);
    }

    static const char* GetTypeString() { return "SerializedSubProgram"; }
    static constexpr size_t kMinimumSerializedSize = 56;
    static constexpr int32_t kVersion = 2;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(kVersion);
        transfer.Transfer(m_BlobIndex, "m_BlobIndex");
        // No alignment of its own: the channels end on their aligned source map.
        transfer.Transfer(m_Channels, "m_Channels");
        transfer.Transfer(m_KeywordIndices, "m_KeywordIndices");
        transfer.Align();
        TransferNarrowSInt8(transfer, m_ShaderHardwareTier, "m_ShaderHardwareTier");
        TransferNarrowSInt8(transfer, m_GpuProgramType, "m_GpuProgramType");
        transfer.Align();
        TransferParameterArray(transfer, m_VectorParams, "m_VectorParams");
        TransferParameterArray(transfer, m_MatrixParams, "m_MatrixParams");
        TransferParameterArray(transfer, m_TextureParams, "m_TextureParams");
        TransferParameterArray(transfer, m_BufferParams, "m_BufferParams");
        TransferParameterArray(transfer, m_ConstantBuffers, "m_ConstantBuffers");
        TransferParameterArray(transfer, m_ConstantBufferBindings, "m_ConstantBufferBindings");
        TransferParameterArray(transfer, m_UAVParams, "m_UAVParams");
        TransferParameterArray(transfer, m_Samplers, "m_Samplers");
        transfer.Transfer(m_ShaderRequirements, "m_ShaderRequirements");
    }

    // Builders of the tables while a compiled program's description is read. Vector
    // and matrix parameters go into the last constant buffer's structure named by the
    // part before the first '.', else into the last constant buffer, else into the
    // sub-program's own lists.
    void AddConstantBuffer(const char* name, int32_t size);
    void AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t dimension);
    void AddMatrixParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rowCount);
    void AddStructParam(const char* name, int32_t index, int32_t arraySize, int32_t structSize);
    void AddTextureParam(const char* name, int32_t index, int32_t samplerIndex, bool multiSampled, int32_t dimension);
    void AddUAVParam(const char* name, int32_t index, int32_t originalIndex);
    void AddConstantBufferBinding(const char* name, int32_t index);
    void AddBufferParam(const char* name, int32_t index);
    void AddSampler(uint32_t sampler, int32_t bindPoint);
    // Replaces the keyword set by the keywords of these names (a name the registry
    // cannot take is left out); the stored indices are made again from the set when
    // the pass numbers its names.
    void SetKeywords(const dynamic_array<EngineString>& names);

    int32_t m_ShaderHardwareTier = 3;
    int32_t m_GpuProgramType = 0;
    int32_t m_ShaderRequirements = 0;
    // The compiled program's code when it was parsed from the program data.
    dynamic_array<uint8_t> m_ProgramCode{kMemDynamicArray};
    uint32_t m_BlobIndex = 0xFFFFFFFFu;
    ParserBindChannels m_Channels;
    dynamic_array<uint16_t> m_KeywordIndices{kMemShader};
    ShaderKeywordSet m_KeywordSet;
    dynamic_array<SerializedVectorParameter> m_VectorParams;
    dynamic_array<SerializedMatrixParameter> m_MatrixParams;
    dynamic_array<SerializedTextureParameter> m_TextureParams;
    dynamic_array<SerializedUAVParameter> m_UAVParams;
    dynamic_array<SerializedBufferBinding> m_BufferParams;
    dynamic_array<SerializedConstantBuffer> m_ConstantBuffers;
    dynamic_array<SerializedBufferBinding> m_ConstantBufferBindings;
    dynamic_array<SerializedSamplerParameter> m_Samplers;
};

struct SerializedProgram
{
    static const char* GetTypeString() { return "SerializedProgram"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_SubPrograms, "m_SubPrograms");
        transfer.Align();
    }
    dynamic_array<SerializedSubProgram> m_SubPrograms{kMemShader};
};

// The name table of a pass: names to their indices. Resolving names (after a read)
// names every parameter and fills each sub-program's keyword set from the table;
// building it (before a write) numbers names in order of first appearance and
// rebuilds the keyword indices from the sets. Stages are those whose bit is set in
// the program mask.
struct PassNameTable
{
    // Sorted by name (byte-wise); each name once.
    struct Entry
    {
        EngineString name;
        int32_t index;
    };
    dynamic_array<Entry> entries{kMemShader};

    // The index of a name, adding it with the next free index when new.
    int32_t FindOrAdd(const EngineString& name);
    // Null when no entry has the index.
    const EngineString* NameOf(int32_t index) const;
};

// A compiled program's description (from the program data) as a new record owned by
// the caller, or null when it cannot be read whole. codeOffset receives the offset
// of the first code byte.
SerializedSubProgram* CreateSubProgramFromBlob(const uint8_t* begin, const uint8_t* end, int32_t* codeOffset);
// The program type of a description; 0 when it is shorter than 8 bytes or too old.
int32_t GetSubProgramBlobProgramType(const uint8_t* begin, const uint8_t* end);

// A pass's names by index, made once to resolve all its sub-programs at a constant
// cost per record; of names that carry one index the first in name order counts.
class PassNameLookup
{
public:
    explicit PassNameLookup(const PassNameTable& table);
    // Null when no name has the index.
    const EngineString* NameOf(int32_t index) const;

private:
    std::unordered_map<int32_t, const EngineString*> m_Names;
};

void ResolveSubProgramNames(const PassNameLookup& names, SerializedSubProgram& subProgram);
void ResolveSubProgramNames(const PassNameTable& table, SerializedSubProgram& subProgram);
void BuildSubProgramNameIndices(PassNameTable& table, SerializedSubProgram& subProgram);
