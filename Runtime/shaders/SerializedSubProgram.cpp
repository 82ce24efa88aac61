/*
 * Fills and converts the description of one shader sub-program. CreateSubProgramFromBlob walks a
 * binary blob with a bounds-checked cursor and hands what it reads to the Add methods, which put
 * value parameters into the most recently added constant buffer, so the order of calls decides
 * where they land. BuildSubProgramNameIndices numbers the names from a PassNameTable that
 * sub-programs can share, and ResolveSubProgramNames turns those numbers back into names and a
 * keyword set. ParserBindChannels keeps the channel bindings, one source per target.
 */
#include "Runtime/shaders/SerializedSubProgram.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderErrors.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
// Binary search for the first entry not less than the name, or the size when there is none; the
// entries must be sorted by name. For "B" in {"A", "C"} the range shrinks from 0..2 to 0..1 to
// 1..1, giving 1, which is also where "B" has to be inserted.
size_t NameLowerBound(const dynamic_array<PassNameTable::Entry>& entries, const EngineString& name)
{
    size_t low = 0;
    size_t high = entries.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (entries[middle].name < name)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

template<typename Param>
void ResolveName(const PassNameLookup& table, Param& param)
{
    // -1 marks a record without an index; its name stays as it is.
    if (param.m_NameIndex == -1)
        return;
    if (const EngineString* name = table.NameOf(param.m_NameIndex))
        param.m_Name = *name;
}

template<typename Param>
void ResolveNames(const PassNameLookup& table, dynamic_array<Param>& params)
{
    for (Param& param : params)
        ResolveName(table, param);
}

template<typename Param>
void NumberNames(PassNameTable& table, dynamic_array<Param>& params)
{
    for (Param& param : params)
        param.m_NameIndex = table.FindOrAdd(param.m_Name);
}
} // namespace

// A new name gets the number of entries before the insertion as its index, while its place in the
// array follows name order. Starting empty, adding "b" then "a" gives b = 0 and a = 1, stored as
// a, b; indices already handed out do not change.
int32_t PassNameTable::FindOrAdd(const EngineString& name)
{
    const size_t position = NameLowerBound(entries, name);
    if (position < entries.size() && entries[position].name == name)
        return entries[position].index;
    const int32_t index = int32_t(entries.size());
    Entry entry;
    entry.name = name;
    entry.index = index;
    entries.insert(entries.begin() + position, 1, entry);
    return index;
}

// Searches linearly because the entries are ordered by name, not by index. The pointer is good
// only until the entries change.
const EngineString* PassNameTable::NameOf(int32_t index) const
{
    for (const Entry& entry : entries)
        if (entry.index == index)
            return &entry.name;
    return nullptr;
}

PassNameLookup::PassNameLookup(const PassNameTable& table)
{
    m_Names.reserve(table.entries.size());
    // Stores addresses of the table's strings, not copies, so the table must outlive the lookup
    // and keep its entries in place.
    for (const PassNameTable::Entry& entry : table.entries)
        m_Names.emplace(entry.index, &entry.name);
}

const EngineString* PassNameLookup::NameOf(int32_t index) const
{
    const auto found = m_Names.find(index);
    return found != m_Names.end() ? found->second : nullptr;
}

void ResolveSubProgramNames(const PassNameTable& table, SerializedSubProgram& subProgram)
{
    ResolveSubProgramNames(PassNameLookup(table), subProgram);
}

void ResolveSubProgramNames(const PassNameLookup& table, SerializedSubProgram& subProgram)
{
    ResolveNames(table, subProgram.m_VectorParams);
    ResolveNames(table, subProgram.m_MatrixParams);
    ResolveNames(table, subProgram.m_TextureParams);
    ResolveNames(table, subProgram.m_UAVParams);
    for (SerializedConstantBuffer& buffer : subProgram.m_ConstantBuffers)
    {
        ResolveName(table, buffer);
        ResolveNames(table, buffer.m_MatrixParams);
        ResolveNames(table, buffer.m_VectorParams);
        for (SerializedStructParameter& structParam : buffer.m_StructParams)
        {
            ResolveName(table, structParam);
            ResolveNames(table, structParam.m_VectorMembers);
            ResolveNames(table, structParam.m_MatrixMembers);
        }
    }
    ResolveNames(table, subProgram.m_ConstantBufferBindings);
    ResolveNames(table, subProgram.m_BufferParams);
    // The set is rebuilt from the indices alone, so keywords enabled before do not survive by
    // themselves. Indices missing from the table and names with a negative keyword index are
    // skipped.
    subProgram.m_KeywordSet.Reset();
    for (const uint16_t index : subProgram.m_KeywordIndices)
    {
        const EngineString* name = table.NameOf(index);
        if (name == nullptr)
            continue;
        const int keyword = GetShaderKeywordIndex(name->c_str());
        if (keyword >= 0)
            subProgram.m_KeywordSet.Enable(keyword);
    }
}

// The order of these calls fixes the indices, because FindOrAdd numbers names as they first
// appear. A name used in several lists gets the same index in each, and keywords come last, in
// ascending keyword order.
void BuildSubProgramNameIndices(PassNameTable& table, SerializedSubProgram& subProgram)
{
    NumberNames(table, subProgram.m_VectorParams);
    NumberNames(table, subProgram.m_MatrixParams);
    NumberNames(table, subProgram.m_TextureParams);
    NumberNames(table, subProgram.m_UAVParams);
    NumberNames(table, subProgram.m_ConstantBuffers);
    for (SerializedConstantBuffer& buffer : subProgram.m_ConstantBuffers)
    {
        NumberNames(table, buffer.m_VectorParams);
        NumberNames(table, buffer.m_MatrixParams);
        NumberNames(table, buffer.m_StructParams);
        for (SerializedStructParameter& structParam : buffer.m_StructParams)
        {
            NumberNames(table, structParam.m_VectorMembers);
            NumberNames(table, structParam.m_MatrixMembers);
        }
    }
    NumberNames(table, subProgram.m_ConstantBufferBindings);
    NumberNames(table, subProgram.m_BufferParams);
    // The previous indices' memory is released, not kept: the rebuilt list is usually
    // short and is written once.
    subProgram.m_KeywordIndices.Deallocate();
    for (int keyword = 0; keyword < kMaxShaderKeywords; ++keyword)
        if (subProgram.m_KeywordSet.IsEnabled(keyword))
            subProgram.m_KeywordIndices.push_back(uint16_t(table.FindOrAdd(EngineString(GetShaderKeywordName(keyword)))));
}

// Target -1 and targets 12 to 27 accept any source. Otherwise sources 0, 1 and 2 fit only targets
// 0, 2 and 1 in that order, and sources 3 to 7 fit targets 3 to 11: (1, 2) passes, (1, 1) is
// refused. A null errors pointer only silences the message.
bool IsValidChannelBinding(int32_t source, int32_t target, ShaderErrors* errors)
{
    if (target == -1 || (target >= 12 && target <= 27))
        return true;
    if ((source == 0 && target == 0) || (source == 1 && target == 2) || (source == 2 && target == 1))
        return true;
    if (source >= 3 && source <= 7 && target >= 3 && target <= 11)
        return true;
    if (errors != nullptr)
        errors->AddShaderError(FormatString("Invalid channel binding (%d to %d)", source, target).c_str(), 0, false);
    return false;
}

void ParserBindChannels::Bind(int32_t source, int32_t target, bool validate, ShaderErrors* errors)
{
    if (validate && !IsValidChannelBinding(source, target, errors))
        return;
    Bind(source, target);
}

void ParserBindChannels::AddFrom(const ParserBindChannels& other)
{
    for (const ShaderBindChannel& channel : other.m_Channels)
        if (channel.source != -1)
            Bind(channel.source, channel.target);
}

void SerializedSubProgram::SetKeywords(const dynamic_array<EngineString>& names)
{
    // The old indices described the old keywords, so they are dropped until
    // BuildSubProgramNameIndices makes new ones.
    m_KeywordIndices = dynamic_array<uint16_t>(m_KeywordIndices.get_memory_label());
    m_KeywordSet.Reset();
    for (const EngineString& name : names)
    {
        const int keyword = GetShaderKeywordIndex(name.c_str());
        if (keyword >= 0)
            m_KeywordSet.Enable(keyword);
    }
}

// Keeps one source per target, the last one bound, but m_SourceMap only gains bits: from empty,
// Bind(3, 4) then Bind(5, 4) leaves one channel {5, 4} and bits 3 and 5, 0x28. Target -1 records
// the source in the map alone.
void ParserBindChannels::Bind(int32_t source, int32_t target)
{
    if (target != -1)
    {
        bool replaced = false;
        for (ShaderBindChannel& channel : m_Channels)
        {
            if (channel.target == target)
            {
                channel.source = source;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            m_Channels.push_back(ShaderBindChannel{source, target});
    }
    // The mask keeps the shift within 0 to 31 for every source; -1 sets bit 31.
    m_SourceMap |= int32_t(1u << (uint32_t(source) & 31));
}

namespace
{
template<class Param>
Param ValueParam(const char* name, int32_t index, int32_t arraySize, int32_t type)
{
    Param param = MakeNamedRecord<Param>(name, index);
    param.m_ArraySize = arraySize;
    param.m_Type = type;
    return param;
}

// The structure of the last constant buffer named by the part before the first '.',
// with the member name after it; null when there is none.
SerializedStructParameter* FindStructForMember(SerializedSubProgram& sub, const char*& name)
{
    const char* dot = strchr(name, '.');
    if (dot == nullptr || sub.m_ConstantBuffers.empty())
        return nullptr;
    SerializedConstantBuffer& buffer = sub.m_ConstantBuffers[sub.m_ConstantBuffers.size() - 1];
    const size_t prefix = size_t(dot - name);
    for (SerializedStructParameter& structParam : buffer.m_StructParams)
    {
        // The length test keeps "light" from matching "lights.color". For "light.color" the prefix
        // is 5 and the name moves on to "color"; without a match the caller keeps the full dotted
        // name.
        if (structParam.m_Name.length() == prefix && memcmp(structParam.m_Name.c_str(), name, prefix) == 0)
        {
            name = dot + 1;
            return &structParam;
        }
    }
    return nullptr;
}

// Reads 4-byte words, padded strings and byte runs in sequence, and returns false instead of going
// past the end. A failed Text may already have consumed its length word, so parsing has to stop at
// the first failure.
class BlobCursor
{
public:
    BlobCursor(const uint8_t* begin, const uint8_t* end) : m_At(begin), m_End(end) {}
    bool Word(uint32_t& out)
    {
        if (m_End - m_At < 4)
            return false;
        memcpy(&out, m_At, 4);
        m_At += 4;
        return true;
    }
    bool Text(EngineString& out)
    {
        uint32_t length = 0;
        if (!Word(length))
            return false;
        // Strings are padded to 4 bytes, so length 5 takes 8. The 64-bit sum keeps a length near
        // the 32-bit maximum from wrapping to a small number and passing the test.
        const uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
        if (padded > uint64_t(m_End - m_At))
            return false;
        out.assign(reinterpret_cast<const char*>(m_At), length);
        m_At += padded;
        return true;
    }
    bool Bytes(uint32_t count, const uint8_t*& out)
    {
        if (uint64_t(count) > uint64_t(m_End - m_At))
            return false;
        out = m_At;
        const uint64_t padded = (uint64_t(count) + 3) & ~uint64_t(3);
        // Unlike in Text, padding cut off by the end is accepted: 5 bytes with 6 left advance by
        // 6. The result points into the blob and is not a copy.
        m_At += padded <= uint64_t(m_End - m_At) ? padded : uint64_t(m_End - m_At);
        return true;
    }
    const uint8_t* At() const { return m_At; }

private:
    const uint8_t* m_At;
    const uint8_t* m_End;
};

// Versions up to and including the first are refused, struct lists are read only above the second,
// and the multisample word is read from the third itself onwards.
constexpr uint32_t kOldestRefusedBlobVersion = 201609009;
constexpr uint32_t kStructBlobVersion = 201703279;
constexpr uint32_t kMultisampleBlobVersion = 201708220;

// Reads a name and six words: type, row count, dimension, matrix switch, array size and index. All
// six are read for vectors and matrices alike, so the cursor stays in step.
bool ReadBlobParameter(BlobCursor& cursor, SerializedSubProgram& sub, const char* prefix)
{
    EngineString name(kMemTempAlloc);
    uint32_t words[6];
    if (!cursor.Text(name))
        return false;
    for (uint32_t& word : words)
        if (!cursor.Word(word))
            return false;
    // The joined name, such as "light.color", is how AddMatrixParam and AddVectorParam find the
    // struct just added; they store only "color" there.
    if (prefix != nullptr)
    {
        EngineString joined(kMemTempAlloc);
        joined = prefix;
        joined += ".";
        joined += name;
        name = joined;
    }
    if (words[3] != 0)
        sub.AddMatrixParam(name.c_str(), int32_t(words[5]), int32_t(words[4]), int32_t(words[0]), int32_t(words[1]));
    else
        sub.AddVectorParam(name.c_str(), int32_t(words[5]), int32_t(words[4]), int32_t(words[0]), int32_t(words[2]));
    return true;
}

// Fields are read strictly in stored order, since each one starts where the last ended. A short
// read returns false at once and leaves sub partly filled, so the caller must discard it.
bool ReadBlob(BlobCursor& cursor, const uint8_t* begin, SerializedSubProgram& sub, int32_t* codeOffset)
{
    uint32_t version = 0;
    uint32_t programType = 0;
    uint32_t skipped = 0;
    if (!cursor.Word(version) || version <= kOldestRefusedBlobVersion || !cursor.Word(programType))
        return false;
    sub.m_GpuProgramType = int32_t(programType);
    for (int i = 0; i < 4; ++i)
        if (!cursor.Word(skipped))
            return false;
    uint32_t keywordCount = 0;
    if (!cursor.Word(keywordCount))
        return false;
    sub.m_KeywordSet.Reset();
    EngineString text(kMemTempAlloc);
    for (uint32_t i = 0; i < keywordCount; ++i)
    {
        if (!cursor.Text(text))
            return false;
        const int keyword = GetShaderKeywordIndex(text.c_str());
        if (keyword >= 0)
            sub.m_KeywordSet.Enable(keyword);
    }
    uint32_t codeLength = 0;
    const uint8_t* code = nullptr;
    if (!cursor.Word(codeLength) || !cursor.Bytes(codeLength, code))
        return false;
    sub.m_ProgramCode.assign(code, code + codeLength);
    // Measured from the blob's start, so the code can be found in place. It stays written even if
    // a later read fails.
    if (codeOffset != nullptr)
        *codeOffset = int32_t(code - begin);
    uint32_t sourceMap = 0;
    uint32_t bindingCount = 0;
    if (!cursor.Word(sourceMap) || !cursor.Word(bindingCount))
        return false;
    for (uint32_t i = 0; i < bindingCount; ++i)
    {
        uint32_t source = 0;
        uint32_t target = 0;
        if (!cursor.Word(source) || !cursor.Word(target))
            return false;
        sub.m_Channels.Bind(int32_t(source), int32_t(target));
    }
    sub.m_Channels.m_SourceMap |= int32_t(sourceMap);

    uint32_t bufferCount = 0;
    if (!cursor.Word(bufferCount))
        return false;
    for (uint32_t b = 0; b < bufferCount; ++b)
    {
        uint32_t size = 0;
        uint32_t parameterCount = 0;
        if (!cursor.Text(text) || !cursor.Word(size) || !cursor.Word(parameterCount))
            return false;
        // The first buffer holds the loose parameters.
        if (b != 0)
            sub.AddConstantBuffer(text.c_str(), int32_t(size));
        // Parameters go to the last buffer added, which is why the buffer is added first. With b =
        // 0 there is none yet, so they reach the sub-program's own lists.
        for (uint32_t p = 0; p < parameterCount; ++p)
            if (!ReadBlobParameter(cursor, sub, nullptr))
                return false;
        // Blobs this old are read without a struct count; taking one here would swallow the next
        // field.
        if (version <= kStructBlobVersion)
            continue;
        uint32_t structCount = 0;
        if (!cursor.Word(structCount))
            return false;
        for (uint32_t s = 0; s < structCount; ++s)
        {
            EngineString structName(kMemTempAlloc);
            uint32_t index = 0;
            uint32_t arraySize = 0;
            uint32_t structSize = 0;
            uint32_t memberCount = 0;
            if (!cursor.Text(structName) || !cursor.Word(index) || !cursor.Word(arraySize) || !cursor.Word(structSize) ||
                !cursor.Word(memberCount))
                return false;
            // Has to precede the members, which look the struct up by name. In the first buffer it
            // is ignored, and the members become loose parameters with their dotted names.
            sub.AddStructParam(structName.c_str(), int32_t(index), int32_t(arraySize), int32_t(structSize));
            for (uint32_t m = 0; m < memberCount; ++m)
                if (!ReadBlobParameter(cursor, sub, structName.c_str()))
                    return false;
        }
    }

    uint32_t typedCount = 0;
    if (!cursor.Word(typedCount))
        return false;
    for (uint32_t i = 0; i < typedCount; ++i)
    {
        uint32_t kind = 0;
        uint32_t a = 0;
        uint32_t b = 0;
        if (!cursor.Text(text) || !cursor.Word(kind) || !cursor.Word(a) || !cursor.Word(b))
            return false;
        switch (kind)
        {
            case 0:
            {
                uint32_t multisampled = 0;
                // Only this kind carries the extra word, and only from this version on; reading it
                // elsewhere would misplace the next entry.
                if (version >= kMultisampleBlobVersion && !cursor.Word(multisampled))
                    return false;
                // The low 8 bits of b are the dimension and the upper 24 the sampler, all ones
                // meaning -1: 0x302 gives sampler 3 and dimension 2, 0xFFFFFF02 gives -1 and 2.
                const uint32_t sampler = b >> 8;
                sub.AddTextureParam(text.c_str(), int32_t(a), sampler == 0xFFFFFF ? -1 : int32_t(sampler), multisampled != 0, int32_t(b & 0xFF));
                break;
            }
            case 1: sub.AddConstantBufferBinding(text.c_str(), int32_t(a)); break;
            case 2: sub.AddBufferParam(text.c_str(), int32_t(a)); break;
            case 3: sub.AddUAVParam(text.c_str(), int32_t(a), int32_t(b)); break;
            case 4: sub.AddSampler(b, int32_t(a)); break;
            default: break;
        }
    }
    return true;
}
} // namespace

void SerializedSubProgram::AddConstantBuffer(const char* name, int32_t size)
{
    SerializedConstantBuffer buffer;
    buffer.m_Name = name;
    buffer.m_Size = size;
    m_ConstantBuffers.push_back(buffer);
}

void SerializedSubProgram::AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t dimension)
{
    // Runs before the record is made because it shortens the name to the member part. A matching
    // struct wins over the buffer, and the buffer over the sub-program's own list.
    SerializedStructParameter* owner = FindStructForMember(*this, name);
    SerializedVectorParameter param = ValueParam<SerializedVectorParameter>(name, index, arraySize, type);
    param.m_Dim = int8_t(dimension);
    if (owner != nullptr)
        owner->m_VectorMembers.push_back(param);
    else if (!m_ConstantBuffers.empty())
        m_ConstantBuffers[m_ConstantBuffers.size() - 1].m_VectorParams.push_back(param);
    else
        m_VectorParams.push_back(param);
}

void SerializedSubProgram::AddMatrixParam(const char* name, int32_t index, int32_t arraySize, int32_t type, int32_t rowCount)
{
    SerializedStructParameter* owner = FindStructForMember(*this, name);
    SerializedMatrixParameter param = ValueParam<SerializedMatrixParameter>(name, index, arraySize, type);
    param.m_RowCount = int8_t(rowCount);
    if (owner != nullptr)
        owner->m_MatrixMembers.push_back(param);
    else if (!m_ConstantBuffers.empty())
        m_ConstantBuffers[m_ConstantBuffers.size() - 1].m_MatrixParams.push_back(param);
    else
        m_MatrixParams.push_back(param);
}

void SerializedSubProgram::AddStructParam(const char* name, int32_t index, int32_t arraySize, int32_t structSize)
{
    // Structs are held only inside a constant buffer; with none added the call does nothing.
    if (m_ConstantBuffers.empty())
        return;
    SerializedStructParameter param = MakeNamedRecord<SerializedStructParameter>(name, index);
    param.m_ArraySize = arraySize;
    param.m_StructSize = structSize;
    m_ConstantBuffers[m_ConstantBuffers.size() - 1].m_StructParams.push_back(param);
}

void SerializedSubProgram::AddTextureParam(const char* name, int32_t index, int32_t samplerIndex, bool multiSampled, int32_t dimension)
{
    SerializedTextureParameter param = MakeNamedRecord<SerializedTextureParameter>(name, index);
    param.m_SamplerIndex = samplerIndex;
    param.m_MultiSampled = multiSampled;
    param.m_Dim = dimension;
    m_TextureParams.push_back(param);
}

void SerializedSubProgram::AddUAVParam(const char* name, int32_t index, int32_t originalIndex)
{
    SerializedUAVParameter param = MakeNamedRecord<SerializedUAVParameter>(name, index);
    param.m_OriginalIndex = originalIndex;
    m_UAVParams.push_back(param);
}

void SerializedSubProgram::AddConstantBufferBinding(const char* name, int32_t index)
{
    m_ConstantBufferBindings.push_back(MakeNamedRecord<SerializedBufferBinding>(name, index));
}

void SerializedSubProgram::AddBufferParam(const char* name, int32_t index)
{
    m_BufferParams.push_back(MakeNamedRecord<SerializedBufferBinding>(name, index));
}

void SerializedSubProgram::AddSampler(uint32_t sampler, int32_t bindPoint)
{
    // A sampler record has no name, so the name index functions pass it by.
    m_Samplers.push_back(SerializedSamplerParameter{sampler, bindPoint});
}

// Peeks at the first two words without parsing the rest. Null, fewer than 8 bytes or a refused
// version gives 0, with the same version limit as ReadBlob.
int32_t GetSubProgramBlobProgramType(const uint8_t* begin, const uint8_t* end)
{
    if (begin == nullptr || end - begin < 8)
        return 0;
    uint32_t words[2];
    memcpy(words, begin, 8);
    return words[0] > kOldestRefusedBlobVersion ? int32_t(words[1]) : 0;
}

// The caller owns the result, which is allocated under kMemShader. The range test comes first
// because the cursor's length checks need end at or after begin; a blob that fails at any point
// gives null, not half a program.
SerializedSubProgram* CreateSubProgramFromBlob(const uint8_t* begin, const uint8_t* end, int32_t* codeOffset)
{
    if (begin == nullptr || end < begin)
        return nullptr;
    SerializedSubProgram* sub = QUARN_NEW(SerializedSubProgram, kMemShader)();
    BlobCursor cursor(begin, end);
    if (!ReadBlob(cursor, begin, *sub, codeOffset))
    {
        QuarnDelete(sub, kMemShader);
        return nullptr;
    }
    return sub;
}
