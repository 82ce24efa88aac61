/*
 * Checks how one shader variant is stored, read, resolved and made from a compiled description. A
 * variant's stream holds indices instead of names and keywords: BuildSubProgramNameIndices fills a
 * PassNameTable and the indices before a write, and ResolveSubProgramNames turns indices back into
 * names and keywords after a read, so both need the same table. MakeSubProgram supplies a filled
 * variant, and Describe turns one into text for comparison. Other tests build binary program
 * descriptions with BlobWriter, fix the stored bytes by hash, and cover channel binding, keyword
 * replacement and the memory that arrays keep.
 */
#include "Runtime/shaders/SerializedSubProgram.h"
#include "Runtime/shaders/ShaderErrors.h"

#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// A variant with every kind of record, named; keywords SPOT and a new one.
SerializedSubProgram MakeSubProgram()
{
    // Names and keywords are set here but their indices are not, so a caller that needs them in
    // the stream first runs BuildSubProgramNameIndices.
    SerializedSubProgram sub;
    sub.m_BlobIndex = 3;
    sub.m_Channels.Bind(0, 12);
    sub.m_Channels.Bind(-1, 13);
    // Bind also sets a bit for its source, so the map is assigned after both calls; 5 sets bits 0
    // and 2, whereas binding source 0 gives bit 0 alone.
    sub.m_Channels.m_SourceMap = 5;
    // Negative, so that a read which loses the sign of this one-byte field is noticed.
    sub.m_ShaderHardwareTier = -2;
    sub.m_GpuProgramType = 9;
    sub.m_ShaderRequirements = 0x21;
    SerializedVectorParameter color = MakeNamedRecord<SerializedVectorParameter>("_Color", 16);
    color.m_Dim = 4;
    color.m_Type = -1;
    sub.m_VectorParams.push_back(color);
    SerializedMatrixParameter matrix = MakeNamedRecord<SerializedMatrixParameter>("_Matrix", 32);
    matrix.m_RowCount = 4;
    sub.m_MatrixParams.push_back(matrix);
    SerializedTextureParameter texture = MakeNamedRecord<SerializedTextureParameter>("_MainTex", 0);
    texture.m_Dim = 2;
    texture.m_MultiSampled = true;
    texture.m_SamplerIndex = 1;
    sub.m_TextureParams.push_back(texture);
    sub.m_BufferParams.push_back(MakeNamedRecord<SerializedBufferBinding>("_Buffer", 2));
    SerializedConstantBuffer buffer;
    buffer.m_Name = "PerMaterial";
    buffer.m_Size = 80;
    buffer.m_MatrixParams.push_back(MakeNamedRecord<SerializedMatrixParameter>("_CbMatrix", 0));
    buffer.m_VectorParams.push_back(MakeNamedRecord<SerializedVectorParameter>("_Color", 64)); // shares the name
    SerializedStructParameter structParam = MakeNamedRecord<SerializedStructParameter>("_Lights", 0);
    structParam.m_StructSize = 32;
    structParam.m_VectorMembers.push_back(MakeNamedRecord<SerializedVectorParameter>("_Lights.position", 0));
    structParam.m_MatrixMembers.push_back(MakeNamedRecord<SerializedMatrixParameter>("_Lights.transform", 16));
    buffer.m_StructParams.push_back(structParam);
    sub.m_ConstantBuffers.push_back(buffer);
    sub.m_ConstantBufferBindings.push_back(MakeNamedRecord<SerializedBufferBinding>("PerMaterial", 1));
    SerializedUAVParameter uav = MakeNamedRecord<SerializedUAVParameter>("_Output", 4);
    uav.m_OriginalIndex = 7;
    sub.m_UAVParams.push_back(uav);
    sub.m_Samplers.push_back(SerializedSamplerParameter{0x55, 3});
    sub.m_KeywordSet.Enable(GetShaderKeywordIndex("SPOT"));
    sub.m_KeywordSet.Enable(GetShaderKeywordIndex("QUARN_TEST_SUBPROGRAM_KEYWORD"));
    return sub;
}

// Every field that is stored or resolved, as text, so that two forms compare whole.
std::string Describe(const SerializedSubProgram& sub)
{
    // Name and keyword indices are left out of the text: a read form matches its source once its
    // names are resolved, and the indices are compared through the rewritten bytes.
    std::string out = std::to_string(sub.m_BlobIndex) + " " + std::to_string(sub.m_ShaderHardwareTier) + " " +
        std::to_string(sub.m_GpuProgramType) + " " + std::to_string(sub.m_ShaderRequirements) + " map " +
        std::to_string(sub.m_Channels.m_SourceMap);
    for (const ShaderBindChannel& channel : sub.m_Channels.m_Channels)
        out += " ch " + std::to_string(channel.source) + ">" + std::to_string(channel.target);
    for (const auto& p : sub.m_VectorParams)
        out += " v " + std::string(p.m_Name.c_str()) + "@" + std::to_string(p.m_Index) + "t" + std::to_string(p.m_Type) + "d" +
            std::to_string(p.m_Dim);
    for (const auto& p : sub.m_MatrixParams)
        out += " m " + std::string(p.m_Name.c_str()) + "@" + std::to_string(p.m_Index) + "r" + std::to_string(p.m_RowCount);
    for (const auto& p : sub.m_TextureParams)
        out += " t " + std::string(p.m_Name.c_str()) + "@" + std::to_string(p.m_Index) + "s" + std::to_string(p.m_SamplerIndex) +
            (p.m_MultiSampled ? "ms" : "") + "d" + std::to_string(p.m_Dim);
    for (const auto& p : sub.m_BufferParams)
        out += " b " + std::string(p.m_Name.c_str()) + "@" + std::to_string(p.m_Index);
    for (const auto& cb : sub.m_ConstantBuffers)
    {
        out += " cb " + std::string(cb.m_Name.c_str()) + ":" + std::to_string(cb.m_Size);
        for (const auto& p : cb.m_MatrixParams)
            out += " cm " + std::string(p.m_Name.c_str());
        for (const auto& p : cb.m_VectorParams)
            out += " cv " + std::string(p.m_Name.c_str()) + "@" + std::to_string(p.m_Index);
        for (const auto& s : cb.m_StructParams)
        {
            out += " s " + std::string(s.m_Name.c_str()) + ":" + std::to_string(s.m_StructSize);
            for (const auto& p : s.m_VectorMembers)
                out += " sv " + std::string(p.m_Name.c_str());
            for (const auto& p : s.m_MatrixMembers)
                out += " sm " + std::string(p.m_Name.c_str());
        }
    }
    for (const auto& p : sub.m_ConstantBufferBindings)
        out += " cbb " + std::string(p.m_Name.c_str()) + "@" + std::to_string(p.m_Index);
    for (const auto& p : sub.m_UAVParams)
        out += " u " + std::string(p.m_Name.c_str()) + "@" + std::to_string(p.m_Index) + "/" + std::to_string(p.m_OriginalIndex);
    for (const auto& p : sub.m_Samplers)
        out += " smp " + std::to_string(p.sampler) + "@" + std::to_string(p.bindPoint);
    for (int i = 0; i < 4; ++i)
        out += " k" + std::to_string(sub.m_KeywordSet.words[i]);
    return out;
}
} // namespace

TEST(SerializedSubProgramTest, AnEmptySubProgramStreamsFiftySixBytes)
{
    SerializedSubProgram empty;
    // 4 bytes of blob index, 8 of channels (count and source map), 4 of keyword count, 4 of tier
    // and type with padding, 4 of requirements and eight empty arrays of 4 make 56.
    const std::vector<uint8_t> bytes = WriteDirect(empty);
    ASSERT_EQ(56u, bytes.size());
    // m_BlobIndex -1 first; the tier and type bytes at 16 and 17, padded.
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(3, bytes[16]);
    EXPECT_EQ(0, bytes[17]);
    EXPECT_EQ(0, bytes[18]);
    SerializedSubProgram read;
    // Changed from its default of 3, so that the value seen afterwards must come from the stream.
    read.m_ShaderHardwareTier = 0;
    EXPECT_EQ(56u, ReadDirect(read, bytes));
    EXPECT_EQ(3, read.m_ShaderHardwareTier);
    EXPECT_EQ(0xFFFFFFFFu, read.m_BlobIndex);
}

// A read sizes every parameter array to exactly its stored count, giving back the
// room a new record reserves and what a longer array held; the channel and keyword
// arrays keep their room when they shrink.
TEST(SerializedSubProgramTest, ReadParameterArraysKeepNoSpareRoom)
{
    // Parameter arrays at three depths hold one element: in the variant, in a constant buffer and
    // in a struct within it. Matrix and texture parameters stay empty, and for them a capacity of
    // zero is expected.
    SerializedSubProgram source;
    source.m_VectorParams.push_back(SerializedVectorParameter());
    SerializedConstantBuffer buffer;
    buffer.m_VectorParams.push_back(SerializedVectorParameter());
    SerializedStructParameter member;
    member.m_MatrixMembers.push_back(SerializedMatrixParameter());
    buffer.m_StructParams.push_back(member);
    source.m_ConstantBuffers.push_back(buffer);
    source.m_Channels.m_Channels.push_back(ShaderBindChannel{0, 0});
    source.m_KeywordIndices.push_back(1);
    const std::vector<uint8_t> bytes = WriteDirect(source);
    const TypeTree tree = GenerateTree(source, "SerializedSubProgram");
    for (int backEnd = 0; backEnd < 2; ++backEnd)
    {
        // The target starts with longer arrays than the stream holds, down to the struct members,
        // so keeping an old block would show as a capacity of 4 or 5 instead of 1.
        SerializedSubProgram read;
        for (int i = 0; i < 3; ++i)
            read.m_Channels.m_Channels.push_back(ShaderBindChannel{});
        read.m_KeywordIndices.resize_initialized(5);
        SerializedConstantBuffer longer;
        longer.m_VectorParams.resize_initialized(5);
        SerializedStructParameter longerMember;
        longerMember.m_MatrixMembers.resize_initialized(4);
        longer.m_StructParams.push_back(longerMember);
        read.m_ConstantBuffers.push_back(longer);
        if (backEnd == 0)
            ReadDirect(read, bytes);
        else
            ReadThroughTree(read, "SerializedSubProgram", tree, bytes);
        EXPECT_EQ(1u, read.m_VectorParams.capacity()) << backEnd;
        EXPECT_EQ(0u, read.m_MatrixParams.capacity()) << backEnd;
        EXPECT_EQ(0u, read.m_TextureParams.capacity()) << backEnd;
        ASSERT_EQ(1u, read.m_ConstantBuffers.size()) << backEnd;
        EXPECT_EQ(1u, read.m_ConstantBuffers[0].m_VectorParams.capacity()) << backEnd;
        ASSERT_EQ(1u, read.m_ConstantBuffers[0].m_StructParams.size()) << backEnd;
        EXPECT_EQ(1u, read.m_ConstantBuffers[0].m_StructParams[0].m_MatrixMembers.capacity()) << backEnd;
        EXPECT_EQ(1u, read.m_Channels.m_Channels.size()) << backEnd;
        // Here the old room is kept: three channels were present, one remains and the block still
        // holds at least three.
        EXPECT_GE(read.m_Channels.m_Channels.capacity(), 3u) << backEnd;
        EXPECT_EQ(1u, read.m_KeywordIndices.size()) << backEnd;
        EXPECT_GE(read.m_KeywordIndices.capacity(), 5u) << backEnd;
    }
}

TEST(SerializedSubProgramTest, EveryBackEndGivesTheSameParsedFormAndTheNameTableRebuildsExactly)
{
    SerializedSubProgram source = MakeSubProgram();
    PassNameTable table;
    // Has to run before the writes below, since the stream stores the indices set here and not the
    // names.
    BuildSubProgramNameIndices(table, source);
    // Names in order of first appearance; a name used twice has one index.
    EXPECT_EQ(0, source.m_VectorParams[0].m_NameIndex);
    EXPECT_EQ(0, source.m_ConstantBuffers[0].m_VectorParams[0].m_NameIndex);
    EXPECT_EQ(source.m_ConstantBuffers[0].m_NameIndex, source.m_ConstantBufferBindings[0].m_NameIndex);
    // The enabled bits of the keyword set become indices into the same table as the names, SPOT
    // first.
    ASSERT_EQ(2u, source.m_KeywordIndices.size());
    EXPECT_STREQ("SPOT", table.NameOf(source.m_KeywordIndices[0])->c_str());
    const std::string expected = Describe(source);

    const std::vector<uint8_t> direct = WriteDirect(source);
    const std::vector<uint8_t> swapped = WriteDirect(source, 0, true);
    EXPECT_NE(direct, swapped);
    const TypeTree tree = GenerateTree(source, "SerializedSubProgram");
    for (int backEnd = 0; backEnd < 3; ++backEnd)
    {
        SerializedSubProgram read;
        size_t used = 0;
        if (backEnd == 0)
            used = ReadDirect(read, direct);
        else if (backEnd == 1)
            used = ReadDirect(read, swapped, 0, true);
        else
            used = ReadThroughTree(read, "SerializedSubProgram", tree, direct);
        EXPECT_EQ(direct.size(), used) << backEnd;
        // Only indices were read: no names, no keywords yet.
        EXPECT_STREQ("", read.m_VectorParams[0].m_Name.c_str()) << backEnd;
        // The table is not part of the variant's stream, so the caller has to supply the one the
        // indices were built with. Names and the keyword set stay empty until this call.
        ResolveSubProgramNames(table, read);
        EXPECT_EQ(expected, Describe(read)) << backEnd;

        // Rebuilding the table from the resolved form gives the same table and indices.
        PassNameTable rebuilt;
        // Works because building walks the records in the same order as for the source; a
        // different order would number the names differently and change the bytes.
        BuildSubProgramNameIndices(rebuilt, read);
        ASSERT_EQ(table.entries.size(), rebuilt.entries.size());
        for (size_t i = 0; i < table.entries.size(); ++i)
        {
            EXPECT_EQ(table.entries[i].name, rebuilt.entries[i].name);
            EXPECT_EQ(table.entries[i].index, rebuilt.entries[i].index);
        }
        EXPECT_EQ(direct, WriteDirect(read)) << backEnd;
    }
}

namespace
{
// FNV-1a over the bytes: a stable fingerprint of a stored form.
uint64_t Fingerprint(const uint8_t* bytes, size_t size)
{
    // Starts from the 64-bit FNV offset basis, which is also the result for zero bytes. Each step
    // xors first and multiplies second, and the product wraps modulo 2^64 because the type is
    // unsigned.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}
} // namespace

// The stored form of a sub-program with every kind of record is fixed: its fields
// (names, types, order, flags) and its bytes, in both byte orders.
TEST(SerializedSubProgramTest, EveryRecordKeepsItsStoredForm)
{
    // The stream sizes and hashes below depend on the exact values in MakeSubProgram as well as on
    // the fields, so a change to that helper changes them too.
    SerializedSubProgram source = MakeSubProgram();
    PassNameTable table;
    BuildSubProgramNameIndices(table, source);
    EngineString dump;
    // The tree is compared as its printed text, so a renamed or moved field changes the hash even
    // where the bytes stay the same.
    GenerateTree(source, "SerializedSubProgram").Root().DebugDump(dump, 0);
    const std::vector<uint8_t> direct = WriteDirect(source);
    const std::vector<uint8_t> swapped = WriteDirect(source, 0, true);
    EXPECT_EQ(8008u, dump.size()) << "tree";
    // The channels node carries no align flag (the bytes are as before).
    EXPECT_EQ(0x3f970fa652bd6c27ull, Fingerprint(reinterpret_cast<const uint8_t*>(dump.c_str()), dump.size())) << "tree";
    EXPECT_EQ(256u, direct.size());
    EXPECT_EQ(0x236720ae0972fd19ull, Fingerprint(direct.data(), direct.size())) << "direct";
    EXPECT_EQ(0xc02355bb7bd24d0full, Fingerprint(swapped.data(), swapped.size())) << "swapped";
}

// The stored fields that carry the align flag: the keyword indices, the program type
// byte and the parameter arrays; the channels (which end aligned) and the others not.
TEST(SerializedSubProgramTest, TheFieldsAfterWhichTheStreamAlignsCarryTheAlignFlag)
{
    SerializedSubProgram source = MakeSubProgram();
    const TypeTree tree = GenerateTree(source, "SerializedSubProgram");
    // The names of the root's direct children are sorted into two lists, each name followed by a
    // space. The order within each list is that of the tree and is checked as well; nested fields
    // are not visited.
    std::string aligned;
    std::string unaligned;
    for (TypeTreeIterator field = tree.Root().FirstChild(); field; field = field.NextSibling())
        ((field->m_MetaFlag & kTransferMetaFlagAlignBytes) != 0 ? aligned : unaligned) += std::string(field.GetName()) + " ";
    EXPECT_EQ("m_KeywordIndices m_GpuProgramType m_VectorParams m_MatrixParams m_TextureParams m_BufferParams m_ConstantBuffers "
              "m_ConstantBufferBindings m_UAVParams m_Samplers ",
        aligned);
    EXPECT_EQ("m_BlobIndex m_Channels m_ShaderHardwareTier m_ShaderRequirements ", unaligned);
}

TEST(SerializedSubProgramTest, UnknownIndicesLeaveNamesAndKeywordsOut)
{
    SerializedSubProgram sub;
    sub.m_VectorParams.push_back(SerializedVectorParameter());
    // The table below has one entry, so neither 40 nor 41 is found, and resolving yields an empty
    // name and no keyword.
    sub.m_VectorParams[0].m_NameIndex = 40;
    SerializedVectorParameter unnamed;
    sub.m_VectorParams.push_back(unnamed);
    sub.m_KeywordIndices.push_back(41);
    PassNameTable table;
    table.FindOrAdd(EngineString("_Only"));
    ResolveSubProgramNames(table, sub);
    EXPECT_STREQ("", sub.m_VectorParams[0].m_Name.c_str());
    EXPECT_STREQ("", sub.m_VectorParams[1].m_Name.c_str());
    EXPECT_TRUE(sub.m_KeywordSet.IsEmpty());

    // A read table may give two names one index: the first in name order counts, for
    // parameter names and keywords alike.
    PassNameTable shared;
    shared.entries.push_back(PassNameTable::Entry{EngineString("QUARN_TEST_SHARED_A"), 0});
    shared.entries.push_back(PassNameTable::Entry{EngineString("QUARN_TEST_SHARED_B"), 0});
    sub.m_VectorParams[0].m_NameIndex = 0;
    sub.m_KeywordIndices.resize_uninitialized(0);
    sub.m_KeywordIndices.push_back(0);
    ResolveSubProgramNames(shared, sub);
    EXPECT_STREQ("QUARN_TEST_SHARED_A", sub.m_VectorParams[0].m_Name.c_str());
    ShaderKeywordSet expected;
    expected.Enable(GetShaderKeywordIndex("QUARN_TEST_SHARED_A"));
    // Equality also shows that the second name, which has the same index, was not enabled.
    EXPECT_TRUE(sub.m_KeywordSet == expected);

    // A truncated stream reads no counts past its end.
    SerializedSubProgram full = MakeSubProgram();
    PassNameTable fullTable;
    BuildSubProgramNameIndices(fullTable, full);
    std::vector<uint8_t> bytes = WriteDirect(full);
    for (size_t cut : {size_t(3), size_t(20), bytes.size() / 2, bytes.size() - 1})
    {
        // A cut at 3 ends inside the blob index, and one byte off the end leaves the last field
        // incomplete; both have to be reported through outOfBounds.
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + long(cut));
        SerializedSubProgram read;
        bool outOfBounds = false;
        ReadDirect(read, shorter, 0, false, &outOfBounds);
        EXPECT_TRUE(outOfBounds) << cut;
    }
}

namespace
{
// Writes compiled-program descriptions word by word.
struct BlobWriter
{
    // Grows by whole words: each method leaves the size a multiple of four, so padding counted
    // from the start also aligns each string.
    std::vector<uint8_t> bytes;
    void Word(uint32_t value)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + 4);
    }
    void Text(const std::string& text)
    {
        // The length excludes the padding: "_Color" gives the length 6, six characters and two
        // zero bytes.
        Word(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    void Parameter(const std::string& name, uint32_t type, uint32_t rows, uint32_t columns, bool matrix, uint32_t arraySize, uint32_t index)
    {
        Text(name);
        for (uint32_t word : {type, rows, columns, uint32_t(matrix ? 1 : 0), arraySize, index})
            Word(word);
    }
};

// Builds a whole description: header, keywords, code, channels, constant buffers and typed
// bindings. The version decides which parts exist: structures only above 201703279 and a
// multisample word only from 201708220 on. No part is labelled in the bytes, so writer and reader
// must agree on these limits or all that follows is misread.
std::vector<uint8_t> DescriptionOfVersion(uint32_t version)
{
    BlobWriter w;
    w.Word(version);
    w.Word(6); // program type
    for (int i = 0; i < 4; ++i)
        w.Word(0);
    w.Word(2);
    w.Text("SPOT");
    w.Text("QUARN_TEST_BLOB_KEYWORD");
    w.Text("void main(){}"); // the code: a count, bytes, padding
    w.Word(0x8);             // source map
    // One channel, source 0 to target 12. Its source bit joins the map above, giving 0x8 | 0x1 =
    // 0x9.
    w.Word(1);
    w.Word(0);
    w.Word(12);
    w.Word(2); // constant buffers
    w.Text("$Globals");
    w.Word(0);
    w.Word(1);
    w.Parameter("_Color", 0, 1, 4, false, 0, 0);
    if (version > 201703279)
        w.Word(0);
    w.Text("Lights");
    w.Word(96);
    w.Word(1);
    w.Parameter("_Matrix", 0, 4, 4, true, 0, 16);
    if (version > 201703279)
    {
        w.Word(1);
        w.Text("_Light");
        for (uint32_t word : {0u, 2u, 32u, 1u})
            w.Word(word);
        w.Parameter("color", 0, 1, 4, false, 0, 0);
    }
    // Each binding is a name, a kind and two words, with a third for textures in newer versions.
    // Kinds 0 to 4 give a texture, a constant buffer binding, a buffer, a UAV and a sampler; kind
    // 9 gives no record but still has to be read past.
    w.Word(6); // typed bindings
    w.Text("_MainTex");
    w.Word(0);
    w.Word(3);
    // Two values in one word: the low byte 5 is the dimension, and the upper 24 bits, all ones,
    // give the sampler index -1 when read as a signed number.
    w.Word(0xFFFFFF05);
    if (version >= 201708220)
        w.Word(1);
    w.Text("Lights");
    w.Word(1);
    w.Word(2);
    w.Word(0);
    w.Text("_Buffer");
    w.Word(2);
    w.Word(4);
    w.Word(0);
    w.Text("_Output");
    w.Word(3);
    w.Word(5);
    w.Word(6);
    w.Text("");
    // For a sampler the word after the kind is the bind point, 7, and the next one the sampler
    // value, 0x33.
    w.Word(4);
    w.Word(7);
    w.Word(0x33);
    w.Text("_Ignored");
    w.Word(9);
    w.Word(0);
    w.Word(0);
    return w.bytes;
}
} // namespace

TEST(SerializedSubProgramTest, CompiledProgramDescriptionsBecomeRecords)
{
    const std::vector<uint8_t> blob = DescriptionOfVersion(201708220);
    int32_t codeOffset = -1;
    // The caller owns the result and frees it with QuarnDelete under kMemShader.
    SerializedSubProgram* sub = CreateSubProgramFromBlob(blob.data(), blob.data() + blob.size(), &codeOffset);
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ(6, sub->m_GpuProgramType);
    EXPECT_EQ(3, sub->m_ShaderHardwareTier);
    EXPECT_TRUE(sub->m_KeywordSet.IsEnabled(0));
    EXPECT_EQ(2, sub->m_KeywordSet.CountEnabled());
    EXPECT_EQ("void main(){}", std::string(sub->m_ProgramCode.begin(), sub->m_ProgramCode.end()));
    // Version, type and four words take 24 bytes and the keyword count 4. "SPOT" takes 8, the
    // second keyword 4 + 23 + 1 = 28 and the code's length word 4, so the code starts at 24 + 4 +
    // 8 + 28 + 4 = 68.
    EXPECT_EQ(68, codeOffset);
    ASSERT_EQ(1u, sub->m_Channels.m_Channels.size());
    EXPECT_EQ(12, sub->m_Channels.m_Channels[0].target);
    EXPECT_EQ(0x9, sub->m_Channels.m_SourceMap);
    // The first buffer's parameters are the sub-program's own; the second is a record.
    ASSERT_EQ(1u, sub->m_VectorParams.size());
    EXPECT_STREQ("_Color", sub->m_VectorParams[0].m_Name.c_str());
    ASSERT_EQ(1u, sub->m_ConstantBuffers.size());
    const SerializedConstantBuffer& lights = sub->m_ConstantBuffers[0];
    EXPECT_EQ(96, lights.m_Size);
    ASSERT_EQ(1u, lights.m_MatrixParams.size());
    ASSERT_EQ(1u, lights.m_StructParams.size());
    ASSERT_EQ(1u, lights.m_StructParams[0].m_VectorMembers.size());
    EXPECT_STREQ("color", lights.m_StructParams[0].m_VectorMembers[0].m_Name.c_str());
    ASSERT_EQ(1u, sub->m_TextureParams.size());
    EXPECT_EQ(-1, sub->m_TextureParams[0].m_SamplerIndex);
    EXPECT_EQ(5, sub->m_TextureParams[0].m_Dim);
    EXPECT_TRUE(sub->m_TextureParams[0].m_MultiSampled);
    EXPECT_EQ(1u, sub->m_ConstantBufferBindings.size());
    EXPECT_EQ(1u, sub->m_BufferParams.size());
    ASSERT_EQ(1u, sub->m_UAVParams.size());
    EXPECT_EQ(6, sub->m_UAVParams[0].m_OriginalIndex);
    ASSERT_EQ(1u, sub->m_Samplers.size());
    EXPECT_EQ(0x33u, sub->m_Samplers[0].sampler);
    EXPECT_EQ(7, sub->m_Samplers[0].bindPoint);
    QuarnDelete(sub, kMemShader);

    // Older descriptions: no structures, then no multisample word.
    const std::vector<uint8_t> old = DescriptionOfVersion(201703279);
    sub = CreateSubProgramFromBlob(old.data(), old.data() + old.size(), nullptr);
    ASSERT_NE(nullptr, sub);
    EXPECT_TRUE(sub->m_ConstantBuffers[0].m_StructParams.empty());
    EXPECT_FALSE(sub->m_TextureParams[0].m_MultiSampled);
    QuarnDelete(sub, kMemShader);

    // Cut anywhere before the end of its typed bindings, a description gives nothing.
    for (size_t cut = 0; cut < blob.size(); ++cut)
        ASSERT_EQ(nullptr, CreateSubProgramFromBlob(blob.data(), blob.data() + cut, nullptr)) << cut;

    const uint8_t eight[8] = {0x32, 0x4F, 0x04, 0x0C, 7, 0, 0, 0}; // version 201609010
    // The type can be read from the first two words alone, while creating a variant needs the
    // rest. Seven bytes are one short of the two words and give 0.
    EXPECT_EQ(7, GetSubProgramBlobProgramType(eight, eight + 8));
    EXPECT_EQ(nullptr, CreateSubProgramFromBlob(eight, eight + 8, nullptr));
    EXPECT_EQ(0, GetSubProgramBlobProgramType(eight, eight + 7));
    // One lower, 201609009, which is not an accepted version, so the type is reported as 0.
    const uint8_t tooOld[8] = {0x31, 0x4F, 0x04, 0x0C, 7, 0, 0, 0};
    EXPECT_EQ(0, GetSubProgramBlobProgramType(tooOld, tooOld + 8));
}

TEST(SerializedSubProgramTest, ValidatedChannelBindingsRefuseWhatNoInputTakes)
{
    // Each row is a source, a target and whether the pair is accepted.
    const struct
    {
        int32_t source;
        int32_t target;
        bool valid;
    } cases[] = {{1, 2, true}, {2, 1, true}, {0, 0, true}, {7, 11, true}, {3, 12, true}, {9, 20, true}, {5, -1, true},
        {0, 1, false}, {1, 1, false}, {8, 3, false}, {3, 2, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target));
        ShaderErrors errors;
        ParserBindChannels channels;
        channels.Bind(c.source, c.target, true, &errors);
        EXPECT_EQ(errors.GetEntries().empty(), c.valid);
        EXPECT_EQ(channels.m_SourceMap != 0, c.valid) << "a refused pair leaves the source map alone";
        // An accepted pair with target -1 marks its source in the map but adds no channel, which
        // is why the count needs both conditions.
        EXPECT_EQ(channels.m_Channels.size(), c.valid && c.target != -1 ? 1u : 0u);
        if (!c.valid)
        {
            ASSERT_EQ(errors.GetEntries().size(), 1u);
            const ShaderErrors::Entry& entry = *errors.GetEntries().begin();
            EXPECT_EQ(std::string(entry.message.c_str()),
                "Invalid channel binding (" + std::to_string(c.source) + " to " + std::to_string(c.target) + ")");
            EXPECT_EQ(entry.line, 0);
            EXPECT_FALSE(entry.warning);
            // Met again, the same problem is kept once.
            channels.Bind(c.source, c.target, true, &errors);
            EXPECT_EQ(errors.GetEntries().size(), 1u);
        }
    }
}

TEST(SerializedSubProgramTest, AddFromTakesTheBoundEntriesOfAnotherTable)
{
    ParserBindChannels other;
    other.Bind(3, 5);
    // Added without Bind, so the table holds an entry with source -1 for AddFrom to pass over.
    other.m_Channels.push_back(ShaderBindChannel{-1, 6});
    other.Bind(0, 0);
    ParserBindChannels channels;
    channels.Bind(4, 5);
    channels.AddFrom(other);
    ASSERT_EQ(channels.m_Channels.size(), 2u);
    EXPECT_EQ(channels.m_Channels[0].source, 3) << "the bound target takes the other table's source";
    EXPECT_EQ(channels.m_Channels[0].target, 5);
    EXPECT_EQ(channels.m_Channels[1].source, 0);
    EXPECT_EQ(channels.m_Channels[1].target, 0);
    // The maps are joined: bit 4 stays although source 4 lost its target to source 3, which gives
    // 1 + 8 + 16 = 25.
    EXPECT_EQ(channels.m_SourceMap, (1 << 0) | (1 << 3) | (1 << 4));
}

TEST(SerializedSubProgramTest, SetKeywordsReplacesTheKeywordSet)
{
    SerializedSubProgram sub;
    // An index from an earlier table means nothing for the new keywords, so SetKeywords has to
    // empty the list.
    sub.m_KeywordIndices.push_back(7);
    dynamic_array<EngineString> names;
    names.push_back(EngineString("SETKEYWORDS_ONE"));
    names.push_back(EngineString("SETKEYWORDS_TWO"));
    sub.SetKeywords(names);
    EXPECT_TRUE(sub.m_KeywordIndices.empty());
    EXPECT_EQ(sub.m_KeywordSet.CountEnabled(), 2);
    EXPECT_TRUE(sub.m_KeywordSet.IsEnabled(GetShaderKeywordIndex("SETKEYWORDS_ONE")));
    EXPECT_TRUE(sub.m_KeywordSet.IsEnabled(GetShaderKeywordIndex("SETKEYWORDS_TWO")));
    sub.SetKeywords(dynamic_array<EngineString>());
    EXPECT_TRUE(sub.m_KeywordSet.IsEmpty());
    EXPECT_TRUE(sub.m_KeywordIndices.empty());
}

// Building the indices releases the memory of the previous keyword list before the
// enabled keywords are appended.
TEST(SerializedSubProgramTest, BuildingTheIndicesReleasesTheOldKeywordList)
{
    struct Case
    {
        const char* name;
        const char* keyword;
        size_t size;
    };
    const Case cases[] = {
        {"no keyword", nullptr, 0},
        {"one keyword", "SPOT", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedSubProgram sub;
        // 300 is far more than either case needs, so a block that is reused shows up in the
        // capacity even when the size is right.
        sub.m_KeywordIndices.resize_initialized(300);
        if (c.keyword != nullptr)
            sub.m_KeywordSet.Enable(GetShaderKeywordIndex(c.keyword));
        PassNameTable table;
        BuildSubProgramNameIndices(table, sub);
        EXPECT_EQ(c.size, sub.m_KeywordIndices.size());
        EXPECT_LT(sub.m_KeywordIndices.capacity(), 300u) << "the old list's block is kept";
        // With nothing to append, no new block is allocated and the pointer stays null.
        if (c.size == 0)
            EXPECT_EQ(nullptr, sub.m_KeywordIndices.data());
    }
}
