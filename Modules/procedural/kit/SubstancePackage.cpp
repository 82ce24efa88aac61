/*
 * Turns a package graph into a flat byte buffer and back. WriteSubstancePackage appends fields
 * through PackageWriter, and ReadSubstancePackage takes them back in the same order through
 * PackageReader. The format has no tags or offsets, so a field added, dropped or moved on one side
 * must change identically on the other. Reader steps return false when bytes run out, and the
 * first false ends the whole read. A failed read can leave the graph partly filled, so its
 * contents count only after true.
 */
#include "Modules/procedural/kit/SubstancePackage.h"

#include <cstring>

namespace
{
constexpr uint16_t kPackageVersion = 1;
// Bounds the resize calls in ReadSubstancePackage, so a corrupt count cannot ask for billions of
// entries. 4096 itself is accepted.
constexpr uint32_t kMaxPackageEntries = 4096;

class PackageWriter
{
public:
    void U8(uint8_t v) { m_Bytes.push_back(v); }
    // Splitting by shifts fixes the byte order whatever the host's is: 0x1234 goes out as 0x34,
    // 0x12.
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F32(float v) { U32(SubstanceFloatWord(v)); }
    std::vector<uint8_t> m_Bytes;
};

class PackageReader
{
public:
    PackageReader(const uint8_t* bytes, size_t size) : m_Bytes(bytes), m_Size(size) {}
    bool U8(uint8_t& v)
    {
        if (m_Size - m_Offset < 1)
            return false;
        v = m_Bytes[m_Offset++];
        return true;
    }
    bool U16(uint16_t& v)
    {
        uint8_t lo, hi;
        // When only the second byte is lacking, the first is already consumed, so a reader that
        // has returned false is not at a field boundary any more.
        if (!U8(lo) || !U8(hi))
            return false;
        v = uint16_t(lo | (hi << 8));
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint16_t lo, hi;
        if (!U16(lo) || !U16(hi))
            return false;
        v = uint32_t(lo) | (uint32_t(hi) << 16);
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t word;
        if (!U32(word))
            return false;
        // Undoes the writer's cast to uint32_t: -1 is stored as 0xFFFFFFFF and comes back as -1.
        v = int32_t(word);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t word;
        if (!U32(word))
            return false;
        v = SubstanceWordFloat(word);
        return true;
    }
    bool Text(std::string& text, size_t length)
    {
        // The offset never passes the size, so this subtraction cannot wrap, whereas adding the
        // length to the offset could.
        if (m_Size - m_Offset < length)
            return false;
        text.assign(reinterpret_cast<const char*>(m_Bytes + m_Offset), length);
        m_Offset += length;
        return true;
    }
    bool AtEnd() const { return m_Offset == m_Size; }

private:
    const uint8_t* m_Bytes;
    size_t m_Size;
    size_t m_Offset = 0;
};
} // namespace

uint32_t SubstanceFloatWord(float value)
{
    uint32_t word;
    // Copies the bit pattern, not the numeric value: 1.0f gives 0x3F800000. A pointer cast would
    // break the aliasing rules.
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

float SubstanceWordFloat(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

std::vector<uint8_t> WriteSubstancePackage(const SubstancePackageGraph& graph)
{
    PackageWriter w;
    w.U32(graph.linked ? kSubstanceLinkedMagic : kSubstancePackageMagic);
    w.U16(kPackageVersion);
    w.U16(0);
    w.U32(uint32_t(graph.inputs.size()));
    w.U32(uint32_t(graph.outputs.size()));
    for (const SubstancePackageInput& input : graph.inputs)
    {
        w.U32(input.uid);
        w.U32(input.internalType);
        w.U32(input.flags);
        for (uint32_t word : input.defaultValue)
            w.U32(word);
        // The length field has 16 bits, so longer names are cut to 65535 bytes. Without the cut,
        // 65536 would be written as length 0 and the name's bytes would be read as the next
        // fields.
        const uint16_t length = uint16_t(input.name.size() > 0xFFFF ? 0xFFFF : input.name.size());
        w.U16(length);
        w.m_Bytes.insert(w.m_Bytes.end(), input.name.begin(), input.name.begin() + length);
    }
    for (const SubstancePackageOutput& output : graph.outputs)
    {
        w.U32(output.uid);
        w.U8(output.generator);
        w.U8(output.pixelFormat);
        w.U8(output.mipmaps);
        w.U8(output.flags);
        w.U32(output.parameterInputUID);
        w.U32(output.colour0);
        w.U32(output.colour1);
        w.U32(output.cells);
        for (const SubstanceChannelSource& channel : output.channels)
        {
            w.U32(uint32_t(channel.sourceUID));
            w.U32(uint32_t(channel.component));
            w.F32(channel.levelLow);
            w.F32(channel.levelHigh);
        }
        w.U32(output.levelsEnabled);
    }
    // m_Bytes is a member, not a local, so a plain return would copy the buffer.
    return std::move(w.m_Bytes);
}

bool ReadSubstancePackage(const void* bytes, size_t size, SubstancePackageGraph& out)
{
    // Cleared before any check, so a refused buffer never leaves an earlier graph's entries
    // behind.
    out = SubstancePackageGraph();
    if (bytes == nullptr)
        return false;
    PackageReader r(static_cast<const uint8_t*>(bytes), size);
    uint32_t magic, inputCount, outputCount;
    uint16_t version, reserved;
    // The header takes 16 bytes. The reserved word is read only to step over it; its value is not
    // checked.
    if (!r.U32(magic) || !r.U16(version) || !r.U16(reserved) || !r.U32(inputCount) || !r.U32(outputCount))
        return false;
    if ((magic != kSubstancePackageMagic && magic != kSubstanceLinkedMagic) || version != kPackageVersion)
        return false;
    if (inputCount > kMaxPackageEntries || outputCount > kMaxPackageEntries)
        return false;
    out.linked = magic == kSubstanceLinkedMagic;
    out.inputs.resize(inputCount);
    for (SubstancePackageInput& input : out.inputs)
    {
        uint16_t length;
        if (!r.U32(input.uid) || !r.U32(input.internalType) || !r.U32(input.flags))
            return false;
        for (uint32_t& word : input.defaultValue)
            if (!r.U32(word))
                return false;
        if (!r.U16(length) || !r.Text(input.name, length))
            return false;
    }
    out.outputs.resize(outputCount);
    for (SubstancePackageOutput& output : out.outputs)
    {
        if (!r.U32(output.uid) || !r.U8(output.generator) || !r.U8(output.pixelFormat) || !r.U8(output.mipmaps) || !r.U8(output.flags))
            return false;
        // Values 0 to 4 pass, so the byte can be treated as a SubstanceGenerator afterwards.
        if (output.generator > kSubstanceGenerateFormatted)
            return false;
        if (!r.U32(output.parameterInputUID) || !r.U32(output.colour0) || !r.U32(output.colour1) || !r.U32(output.cells))
            return false;
        for (SubstanceChannelSource& channel : output.channels)
            if (!r.I32(channel.sourceUID) || !r.I32(channel.component) || !r.F32(channel.levelLow) || !r.F32(channel.levelHigh))
                return false;
        if (!r.U32(output.levelsEnabled))
            return false;
    }
    // Bytes left after the last output make the read fail too.
    return r.AtEnd();
}
