/*
 * Computes shader specialization constants from small text expressions over constant buffer
 * values. Setup decodes and parses the expressions and collects the names they use, then
 * BindMember ties those names to places in constant buffers. Evaluate reads the buffers and packs
 * one result bit per constant into a mask, which SetSpecializationData expands into 32-bit words.
 * AttachToStages points the pipeline's stages at those same words, so they must hold the wanted
 * values when the pipeline is created.
 */
#include "Runtime/GfxDevice/vulkan/VKSpecializationConstants.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/vulkan/ExpressionProgram.h"
#include "Runtime/memory/Allocation.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace
{
// Maps a name to one of 64 bits for a quick rejection test. Different names can share a bit, so a
// set bit means only that the name may be present, while a clear bit proves it is absent.
uint64_t NameBit(int32_t nameId)
{
    return uint64_t(1) << (XXH32(&nameId, sizeof(nameId), 0x8F37154B) % 64);
}

// "equals": the first two arguments compared component-wise in the larger of their
// types over the larger of their counts.
class EqualsFunction final : public ExpressionFunction
{
public:
    ExpressionValue Invoke(const ExpressionValue& a, const ExpressionValue& b, const ExpressionValue&, const ExpressionValue&) override
    {
        const ExpressionBaseType type = std::max(a.type, b.type);
        const uint64_t count = std::max(a.count, b.count);
        switch (type)
        {
            case kExpressionBool: return EqualAsBool(a, b, count);
            case kExpressionInt: return EqualAsInt(a, b, count);
            case kExpressionFloat: return EqualAsFloat(a, b, count);
            default: return a;
        }
    }
};

// "vec3" and its kin: component i is argument i's first component, unconverted.
class VectorFunction final : public ExpressionFunction
{
public:
    VectorFunction(ExpressionBaseType type, uint64_t count)
        : m_Type(type), m_Count(count)
    {
    }
    ExpressionValue Invoke(const ExpressionValue& a, const ExpressionValue& b, const ExpressionValue& c, const ExpressionValue& d) override
    {
        ExpressionValue result = ExpressionValue::Make(m_Type, m_Count);
        const ExpressionValue* arguments[4] = {&a, &b, &c, &d};
        // Booleans take one byte per component in a value, ints and floats four. The four
        // arguments of Invoke limit m_Count to 4.
        const size_t size = m_Type == kExpressionBool ? 1 : 4;
        for (uint64_t i = 0; i < m_Count; ++i)
            std::memcpy(result.data + i * size, arguments[i]->data, size);
        return result;
    }

private:
    ExpressionBaseType m_Type;
    uint64_t m_Count;
};

struct BuiltinFunction
{
    const char* name;
    ExpressionFunction* function;
};

// The functions hold no state, so every evaluation shares them.
const BuiltinFunction* GetBuiltinFunctions(size_t& count)
{
    static EqualsFunction equals;
    static VectorFunction ivec2(kExpressionInt, 2), ivec3(kExpressionInt, 3), ivec4(kExpressionInt, 4);
    static VectorFunction vec2(kExpressionFloat, 2), vec3(kExpressionFloat, 3), vec4(kExpressionFloat, 4);
    static VectorFunction bvec2(kExpressionBool, 2), bvec3(kExpressionBool, 3), bvec4(kExpressionBool, 4);
    static const BuiltinFunction functions[] = {
        {"equals", &equals}, {"ivec2", &ivec2}, {"ivec3", &ivec3}, {"ivec4", &ivec4}, {"vec2", &vec2},
        {"vec3", &vec3}, {"vec4", &vec4}, {"bvec2", &bvec2}, {"bvec3", &bvec3}, {"bvec4", &bvec4}};
    count = sizeof(functions) / sizeof(functions[0]);
    return functions;
}

int Base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

VKSpecializationConstants::~VKSpecializationConstants()
{
    // The programs are owned here and go back under the memory label they were allocated with in
    // Setup.
    for (ExpressionProgram* expression : m_Expressions)
        QuarnDelete(expression, kMemGfxDevice);
}

// Undoes two layers: X escapes, then Base64. XA, XB and XC stand for +, / and =, and X before
// another character gives that character, so XX is a plain X. For example, YQXCXC becomes YQ==,
// which decodes to the single letter a.
EngineString VKSpecializationConstants::DecodeExpressionName(const char* name)
{
    EngineString unescaped(kMemTempAlloc);
    for (const char* p = name; *p != 0; ++p)
    {
        if (*p != 'X')
        {
            unescaped += *p;
            continue;
        }
        if (p[1] == 0)
            break; // a lone escape at the end has nothing to escape
        ++p;
        unescaped += *p == 'A' ? '+' : *p == 'B' ? '/' : *p == 'C' ? '=' : *p;
    }
    EngineString text(kMemUtility);
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < unescaped.size(); ++i)
    {
        const char c = unescaped[i];
        if (c == '=')
        {
            // Padding ends the group: what it held short of a byte is dropped.
            bits = 0;
            held = 0;
            continue;
        }
        const int digit = Base64Digit(c);
        // Characters outside the alphabet are skipped without disturbing the bits held so far.
        if (digit < 0)
            continue;
        bits = (bits << 6) | uint32_t(digit);
        held += 6;
        if (held >= 8)
        {
            held -= 8;
            // Older bits stay above the wanted byte and are masked off. For YQ the digits 24 and
            // 16 make 1552 with 12 bits held; shifting right by 4 gives 97, the letter a.
            text += char((bits >> held) & 0xFF);
        }
    }
    return text;
}

bool VKSpecializationConstants::Setup(const VKSpecializationConstantSource* constants, size_t count)
{
    if (count > size_t(kMaxConstants))
        return false;
    // One word per constant, plus a last one for the rows-bottom-up flag, which exists even when
    // there are no constants.
    m_Data.resize_initialized(count + 1, 0u);
    if (count == 0)
        return true;
    uint64_t seen = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t id = constants[i].index & 0xFFFFu;
        // With count entries, ids below count and no repeats, the ids cover 0 to count - 1
        // exactly. Every slot of m_Expressions is therefore filled below, and Evaluate can use
        // them without a null test. The check comes before any program is allocated.
        if (id >= count || (seen & (uint64_t(1) << id)) != 0)
            return false;
        seen |= uint64_t(1) << id;
    }
    m_Expressions.resize_initialized(count, nullptr);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t id = constants[i].index & 0xFFFFu;
        const EngineString text = DecodeExpressionName(constants[i].name != nullptr ? constants[i].name : "");
        // Under the device's label at the object's own alignment: it holds no data that is
        // read 16 bytes at a time, so a wider alignment would change nothing.
        ExpressionProgram* expression = QUARN_NEW(ExpressionProgram, kMemGfxDevice)(text, kMemUtility);
        expression->Parse(m_Names, nullptr); // a text that fails evaluates to 0
        m_Expressions[id] = expression;
        for (int stage = 0; stage < kStageCount; ++stage)
        {
            // The low 16 bits of index are the constant's id, and the bits from 26 up say which
            // stages use it. Index 0x04000002 is constant 2 in stage 0, which sets bit 2 of that
            // stage's mask.
            if ((constants[i].index & (1u << (26 + stage))) != 0)
                m_StageMasks[stage] |= uint64_t(1) << id;
        }
    }
    // Runs after all the parsing, because the expressions share m_Names and each may add to it.
    // Buffer and offset start at -1, which Evaluate skips until BindMember fills them in.
    for (size_t i = 0; i < m_Names.size(); ++i)
    {
        const FastPropertyName name(m_Names[i].c_str());
        m_Symbols.push_back({name.index, -1, -1, int32_t(i), kExpressionNone, 0});
        m_NameBits |= NameBit(name.index);
    }
    return true;
}

void VKSpecializationConstants::BindMember(const VKConstantBufferMember& member)
{
    if ((m_NameBits & NameBit(member.nameId)) == 0)
        return;
    for (VKSpecializationSymbol& symbol : m_Symbols)
    {
        if (symbol.nameId != member.nameId)
            continue;
        // Binding the same name again replaces the earlier place.
        symbol.buffer = member.buffer;
        symbol.offset = member.offset;
        symbol.count = member.columns;
        symbol.type = member.type == 0 ? kExpressionFloat : member.type == 1 || member.type == 5 ? kExpressionInt : member.type == 2 ? kExpressionBool : kExpressionNone;
        return;
    }
}

void VKSpecializationConstants::AttachToStages(VkPipelineShaderStageCreateInfo* stages)
{
    for (int stage = 0; stage < kStageCount; ++stage)
    {
        m_Entries[stage].clear();
        // A stage without constants keeps whatever specialization pointer it had. The fragment
        // stage is the exception: once Setup has sized m_Data, it gets an entry for the row-order
        // flag.
        if (m_StageMasks[stage] == 0 && (stage != kFragmentStage || m_Data.empty()))
            continue;
        for (uint32_t i = 0; i < uint32_t(kMaxConstants); ++i)
        {
            if ((m_StageMasks[stage] & (uint64_t(1) << i)) != 0)
                m_Entries[stage].push_back({i, 4 * i, 4});
        }
        // A stage that declares no such constant ignores its entry.
        if (stage == kFragmentStage && !m_Data.empty())
            m_Entries[stage].push_back({kRowsBottomUpId, uint32_t(4 * (m_Data.size() - 1)), 4});
        VkSpecializationInfo& info = m_StageInfos[stage];
        info.mapEntryCount = uint32_t(m_Entries[stage].size());
        // Taken after the last push_back, since growth can move the entries. The stage infos point
        // into this object, so it must stay in place, with m_Data not resized, until the pipelines
        // have been created.
        info.pMapEntries = m_Entries[stage].data();
        info.dataSize = 4 * m_Data.size();
        info.pData = m_Data.data();
        stages[stage].pSpecializationInfo = &info;
    }
}

// Sets bit i of the mask to the result of constant i. With no expressions at all, the mask is left
// as it was.
void VKSpecializationConstants::Evaluate(const uint8_t* const* contents, const uint32_t* sizes, size_t bufferCount, uint64_t* mask) const
{
    if (m_Symbols.empty())
    {
        // Constants without names are constant: never a mask an earlier program left.
        if (!m_Expressions.empty())
            *mask = 0;
        return;
    }
    ExpressionEnvironment environment;
    environment.values.set_memory_label(kMemTempAlloc);
    environment.functions.set_memory_label(kMemDynamicArray);
    environment.Resize(m_Names.size());
    size_t builtinCount = 0;
    const BuiltinFunction* builtins = GetBuiltinFunctions(builtinCount);
    for (size_t i = 0; i < builtinCount; ++i)
    {
        // Functions are looked up by their place in m_Names, so only those that some expression
        // mentions are installed.
        const int32_t index = m_Names.FindName(builtins[i].name);
        if (index >= 0)
            environment.functions[size_t(index)] = builtins[i].function;
    }
    for (const VKSpecializationSymbol& symbol : m_Symbols)
    {
        // A symbol that is unbound, or whose buffer has no contents, keeps the environment's
        // initial value.
        if (symbol.buffer < 0 || size_t(symbol.buffer) >= bufferCount || contents[symbol.buffer] == nullptr || symbol.offset < 0)
            continue;
        ExpressionValue& value = environment.values[size_t(symbol.nameIndex)];
        const uint32_t count = uint32_t(std::clamp(symbol.count, 0, 4));
        value = ExpressionValue::Make(symbol.type, count);
        // Only what lies inside the buffer is read.
        const uint32_t size = sizes[symbol.buffer];
        const uint32_t offset = uint32_t(symbol.offset);
        // Four components at offset 24 of a 32-byte buffer want 16 bytes but get 8, so two
        // components are read. Testing the offset first keeps the unsigned subtraction from
        // wrapping.
        const uint32_t available = offset < size ? std::min(size - offset, count * 4) : 0;
        if (symbol.type == kExpressionBool)
        {
            // Booleans are words in the buffer and bytes in a value.
            for (uint32_t c = 0; c + 4 <= available; c += 4)
            {
                uint32_t word;
                std::memcpy(&word, contents[symbol.buffer] + offset + c, 4);
                value.data[c / 4] = word != 0 ? 1 : 0;
            }
        }
        else
            std::memcpy(value.data, contents[symbol.buffer] + offset, available);
    }
    uint64_t result = 0;
    for (size_t i = 0; i < m_Expressions.size(); ++i)
    {
        const ExpressionValue value = m_Expressions[i]->Evaluate(environment);
        // Uses the lowest bit of the first byte, where a boolean result is stored as 0 or 1.
        result |= uint64_t(value.data[0] & 1) << i;
    }
    *mask = result;
}

// Rewrites the words in place, so infos already attached to stages see the new values. With three
// constants, mask 5 and rowsBottomUp true, the words become 1, 0, 1, 1.
void VKSpecializationConstants::SetSpecializationData(uint64_t mask, bool rowsBottomUp)
{
    if (m_Data.empty())
        return;
    for (size_t i = 0; i + 1 < m_Data.size(); ++i)
        m_Data[i] = (mask >> i) & 1;
    m_Data[m_Data.size() - 1] = rowsBottomUp ? 1u : 0u;
}
