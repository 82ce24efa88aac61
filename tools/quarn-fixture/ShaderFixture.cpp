/*
 * Builds a small unlit shader and stores it as an object in a serialized asset file. Program
 * sources become little-endian descriptions, which are joined behind an offset table for each
 * platform, LZ4-compressed and appended to one blob. Separately the parsed form is filled in, and
 * its sub-programs point into those tables by index, so both halves must agree on the program
 * order. A record then writes the parsed form and the blob through the engine's transfer code, and
 * the result goes into the file beside a type tree generated from the shader object.
 */
#include "tools/quarn-fixture/ShaderFixture.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"

#include <lz4.h>

#include <cstring>

namespace
{
// Appends the value lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01.
void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Writes the unpadded length, the characters, then zeros up to a multiple of four. "abcde" takes 4
// + 5 + 3 = 12 bytes. Padding is measured from the start of the whole buffer, so the text stays
// aligned only if that buffer itself lands on a four-byte boundary.
void PutText(std::vector<uint8_t>& out, const std::string& text)
{
    PutWord(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// A compiled-program description: version, program type, keywords, the code, its
// vertex channels (bit i of the source map for each source; none by default), its
// constant buffers and its typed bindings.
std::vector<uint8_t> Description(const FixtureProgramText& program)
{
    std::vector<uint8_t> out;
    PutWord(out, 201708220);
    PutWord(out, program.programType);
    for (int i = 0; i < 4; ++i)
        PutWord(out, 0);
    PutWord(out, uint32_t(program.keywords.size()));
    for (const std::string& keyword : program.keywords)
        PutText(out, keyword);
    PutText(out, program.code);
    // One bit per source: channels with sources 0 and 3 give 1 + 8 = 9. Sources must be below 32
    // for the shift to be defined.
    uint32_t sourceMap = 0;
    for (const auto& [source, target] : program.channels)
        sourceMap |= 1u << source;
    PutWord(out, sourceMap);
    PutWord(out, uint32_t(program.channels.size()));
    for (const auto& [source, target] : program.channels)
    {
        PutWord(out, source);
        PutWord(out, target);
    }
    if (program.constantBuffers.empty())
        PutWord(out, 0);
    else
    {
        // The first buffer holds the loose parameters: none.
        PutWord(out, uint32_t(program.constantBuffers.size() + 1));
        // The unnamed buffer is still a full entry: an empty name (one zero word), size 0, no
        // values and no structs. It is why the count above is one higher than the caller's list.
        PutText(out, std::string());
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, 0);
        for (const FixtureConstantBuffer& buffer : program.constantBuffers)
        {
            PutText(out, buffer.name);
            PutWord(out, buffer.size);
            PutWord(out, uint32_t(buffer.values.size()));
            for (const FixtureBufferValue& value : buffer.values)
            {
                // Float type, row count, dimension, matrix flag, array size, offset.
                PutText(out, value.name);
                // A vector stores its component count as the dimension and 0 as the row count; a
                // matrix stores its rows and a fixed dimension of 4. With rows = 4 and offset 16,
                // a vector gives 0, 0, 4, 0, 0, 16 and a matrix 0, 4, 4, 1, 0, 16.
                for (const uint32_t word : {0u, value.matrix ? value.rows : 0u, value.matrix ? 4u : value.rows, value.matrix ? 1u : 0u, 0u,
                         value.offset})
                    PutWord(out, word);
            }
            PutWord(out, 0); // structs
        }
    }
    // Typed bindings: each constant buffer's binding word, then the textures (no
    // sampler of their own).
    PutWord(out, uint32_t(program.constantBuffers.size() + program.textures.size()));
    // The count just written covers this loop and the next, so each must write one entry per
    // element. The word after the name tells them apart: 1 for a buffer, 0 for a texture. A
    // texture entry is also one word longer.
    for (const FixtureConstantBuffer& buffer : program.constantBuffers)
    {
        PutText(out, buffer.name);
        PutWord(out, 1);
        PutWord(out, buffer.bindingWord);
        PutWord(out, 0);
    }
    for (const FixtureTextureBinding& texture : program.textures)
    {
        PutText(out, texture.name);
        PutWord(out, 0);
        PutWord(out, texture.bindingWord);
        // The dimension takes the low byte and the upper 24 bits are all ones, which stands for no
        // sampler: dimension 2 gives 0xFFFFFF02. A dimension above 255 would vanish into the ones.
        PutWord(out, (0xFFFFFFu << 8) | texture.dimension);
        PutWord(out, texture.multisampled ? 1u : 0u);
    }
    return out;
}

// The shader's field sequence with packed programs of the caller's.
struct PackedShaderRecord
{
    // Both pointers are borrowed and must outlive the transfer.
    Shader* shader;
    ShaderPackedPrograms* packed;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The name and, further down, the baked flag pass through locals, so this record suits
        // writing only: values read into them would be lost. The order of the fields is the stored
        // layout and must not change.
        EngineString name(shader->GetName());
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(shader->GetOrCreateParsedForm(), "m_ParsedForm");
        transfer.Transfer(packed->platforms, "platforms");
        transfer.Align();
        transfer.Transfer(packed->offsets, "offsets");
        transfer.Align();
        transfer.Transfer(packed->compressedLengths, "compressedLengths");
        transfer.Align();
        transfer.Transfer(packed->decompressedLengths, "decompressedLengths");
        transfer.Align();
        transfer.Transfer(packed->compressedBlob, "compressedBlob");
        transfer.Align();
        transfer.Transfer(shader->GetDependencies(), "m_Dependencies");
        transfer.Align();
        bool baked = shader->IsBaked();
        transfer.Transfer(baked, "m_ShaderIsBaked");
        transfer.Align();
    }
};

// Describes one sub-program with a single four-component vector parameter. The blob index is the
// program's position in the slice's table, and the parameter name has to match the uniform in its
// source.
SerializedSubProgram FixtureProgram(uint32_t blobIndex, const char* parameter)
{
    SerializedSubProgram program;
    program.m_BlobIndex = blobIndex;
    program.m_GpuProgramType = 1;
    SerializedVectorParameter vector;
    vector.m_Name = parameter;
    vector.m_Dim = 4;
    program.m_VectorParams.push_back(vector);
    return program;
}
} // namespace

// Wraps plain sources in the fuller description form, keeping their order, so that both overloads
// share one layout.
std::vector<uint8_t> MakeFixtureProgramData(const std::vector<std::string>& programs)
{
    std::vector<FixtureProgramText> described;
    for (const std::string& program : programs)
        described.push_back(FixtureProgramText{program, 1, {}});
    return MakeFixtureProgramData(described);
}

std::vector<uint8_t> MakeFixtureProgramData(const std::vector<FixtureProgramText>& programs)
{
    std::vector<std::vector<uint8_t>> descriptions;
    for (const FixtureProgramText& program : programs)
        descriptions.push_back(Description(program));
    std::vector<uint8_t> out;
    PutWord(out, uint32_t(programs.size()));
    // Offsets count from the start of the data, past the count word and eight bytes per program.
    // Two programs start at 4 + 16 = 20; if the first is 100 bytes long, the second is at 120.
    // Descriptions are whole words long, so each one stays aligned.
    uint32_t offset = uint32_t(4 + 8 * programs.size());
    for (const std::vector<uint8_t>& description : descriptions)
    {
        PutWord(out, offset);
        PutWord(out, uint32_t(description.size()));
        offset += uint32_t(description.size());
    }
    for (const std::vector<uint8_t>& description : descriptions)
        out.insert(out.end(), description.begin(), description.end());
    return out;
}

// Compresses each slice on its own, so one platform can be unpacked without the others. The four
// arrays run in parallel, one element per slice.
ShaderPackedPrograms PackFixtureSlices(const std::vector<FixtureShaderSlice>& slices)
{
    ShaderPackedPrograms packed;
    for (const FixtureShaderSlice& slice : slices)
    {
        // Full descriptions win: when a slice has any, its plain programs are ignored.
        const std::vector<uint8_t> data = slice.described.empty() ? MakeFixtureProgramData(slice.programs) : MakeFixtureProgramData(slice.described);
        // The bound is LZ4's worst case, so even incompressible data fits.
        std::vector<char> compressed(size_t(LZ4_compressBound(int(data.size()))));
        const int length = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), compressed.data(), int(data.size()), int(compressed.size()));
        packed.platforms.push_back(slice.platform);
        // Taken before the slice's bytes are appended, so it is where they will start. Slices of
        // 300 and 280 compressed bytes get offsets 0 and 300.
        packed.offsets.push_back(uint32_t(packed.compressedBlob.size()));
        packed.compressedLengths.push_back(uint32_t(length));
        // A raw LZ4 block does not record its unpacked size, so a reader needs this to size its
        // buffer.
        packed.decompressedLengths.push_back(uint32_t(data.size()));
        for (int i = 0; i < length; ++i)
            packed.compressedBlob.push_back(uint8_t(compressed[size_t(i)]));
    }
    return packed;
}

// Appends a property and a sub-shader to the parsed form, so it expects a fresh shader; a second
// call would add both again.
void FillFixtureShader(Shader& shader)
{
    shader.SetName("Fixture/Unlit");
    SerializedShader& form = shader.GetOrCreateParsedForm();
    form.m_Name = "Fixture/Unlit";
    SerializedProperty color;
    color.m_Name = "_Color";
    color.m_Description = "Color";
    color.m_Type = kSerializedPropColor;
    for (float& value : color.m_DefValue)
        value = 1.0f;
    form.m_PropInfo.m_Props.push_back(color);
    SerializedSubShader sub;
    sub.m_Tags.tags[GetShaderTagID(EngineString("RenderType"))] = GetShaderTagID(EngineString("Opaque"));
    SerializedPass pass;
    // The mask has one bit per program kind and must name the same kinds as the two lists filled
    // below.
    pass.m_ProgramMask = (1u << kPassProgramVertex) | (1u << kPassProgramFragment);
    // Index 0 is the vertex program and 1 the fragment program. The form is shared by all
    // platforms, so every slice must list its sources in that order.
    pass.m_Programs[kPassProgramVertex].m_SubPrograms.push_back(FixtureProgram(0, "_MainMatrix"));
    pass.m_Programs[kPassProgramFragment].m_SubPrograms.push_back(FixtureProgram(1, "_Color"));
    SerializedShaderState& state = pass.m_State;
    state.m_Name = "UNLIT";
    state.zClip.val = 1.0f;
    state.zTest.val = 4.0f;
    state.zWrite.val = 1.0f;
    state.culling.val = 2.0f;
    for (SerializedStencilOp* op : {&state.stencilOp, &state.stencilOpFront, &state.stencilOpBack})
        op->comp.val = 8.0f;
    state.stencilReadMask.val = 255.0f;
    state.stencilWriteMask.val = 255.0f;
    // The pass is copied here and the sub-shader on the next line, so everything, including the
    // changes made through the state reference, has to be set before.
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
}

std::vector<uint8_t> StoreShaderWithSlices(Shader& shader, const ShaderPackedPrograms& packed, bool bigEndian)
{
    // The transfer takes its fields by mutable reference, so it works on a copy and the caller's
    // const data stays untouched.
    ShaderPackedPrograms copy;
    copy.platforms = packed.platforms;
    copy.offsets = packed.offsets;
    copy.compressedLengths = packed.compressedLengths;
    copy.decompressedLengths = packed.decompressedLengths;
    copy.compressedBlob = packed.compressedBlob;
    PackedShaderRecord record{&shader, &copy};
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(kReadWriteFromSerializedFile, -2, 0, 0, bigEndian);
    transfer.GetCachedWriter().InitWrite(&cache);
    record.Transfer(transfer);
    // The writer is cached: finishing it must come after the last field and before the bytes are
    // read.
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<FixtureShaderSlice> FixtureShaderSlices()
{
    // Both platforms carry the same two programs in different GLSL dialects: ES 3.00 for 15,
    // desktop 3.30 for 18. The uniforms _MainMatrix and _Color are the names the parsed form
    // lists.
    const std::string vertex15 = "#version 300 es\nuniform vec4 _MainMatrix;\nin vec4 pos;\nvoid main() { gl_Position = pos * _MainMatrix; }\n";
    const std::string fragment15 =
        "#version 300 es\nprecision mediump float;\nuniform vec4 _Color;\nout vec4 color;\nvoid main() { color = _Color; }\n";
    const std::string vertex18 = "#version 330\nuniform vec4 _MainMatrix;\nin vec4 pos;\nvoid main() { gl_Position = pos * _MainMatrix; }\n";
    const std::string fragment18 = "#version 330\nuniform vec4 _Color;\nout vec4 color;\nvoid main() { color = _Color; }\n";
    return {{15, {vertex15, fragment15}}, {18, {vertex18, fragment18}}};
}

std::vector<std::string> WriteShaderFixture(const std::string& folder)
{
    Shader* shader = static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (shader == nullptr)
        return {};
    shader->Reset();
    FillFixtureShader(*shader);
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    TypeTree tree;
    // The tree comes from the shader's own transfer while the bytes come from PackedShaderRecord,
    // so the field sequences of the two must match for the tree to describe the data.
    GenerateTypeTree(*shader, tree, kReadWriteFromSerializedFile);
    const int32_t type = writer.AddType(48, &tree);
    const std::vector<uint8_t> data = StoreShaderWithSlices(*shader, PackFixtureSlices(FixtureShaderSlices()), false);
    writer.AddObjectData(1, type, data.data(), data.size());
    // The stored bytes no longer depend on the shader, so it can go before the file is written,
    // and one call serves both success and failure.
    DeleteObject(shader);
    if (!writer.WriteToFile((folder + "/shader.assets").c_str()))
        return {};
    return {"shader.assets"};
}
