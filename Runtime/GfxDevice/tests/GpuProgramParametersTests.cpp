/*
 * Checks the GLSL text helpers, the parameter lists a program builds, and the byte stream those
 * lists and a property sheet produce. Parameters are added one by one, FinishAdding then sorts
 * them, and PrepareValues is called after that, because a stream record names its parameter by its
 * position in the sorted list. The stream is checked in two ways: StreamReader walks it record by
 * record, and DescribedValueBlock rebuilds the value blocks through the stream writer for a byte
 * comparison.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include "Runtime/GfxDevice/GLSLProgramText.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using GLSLProgramTextTest = GfxDeviceTest;

TEST_F(GLSLProgramTextTest, IfdefBlocksAreCutOutWithNestingAndTheRestRemains)
{
    struct Case
    {
        const char* source;
        const char* blocks;
        const char* rest;
    };
    // A block's text starts right behind the name, so it keeps that line's newline, and stops
    // right before its #endif. The newline after the #endif goes with the cut: in the first case
    // the block is "\nv\n" and the rest closes up to "a\nb".
    const Case cases[] = {
        {"a\n#ifdef VERTEX\nv\n#endif\nb", "\nv\n", "a\nb"},
        // The name followed by another letter, or by nothing, opens no block.
        {"#ifdef VERTEXX\n#endif\n#ifdef VERTEX", "", "#ifdef VERTEXX\n#endif\n#ifdef VERTEX"},
        // A nested conditional ends at the second #endif, also one inside a comment.
        {"#ifdef VERTEX\n#if A\nx\n#endif\ny\n// #endif\nz\n#endif\nw", "\n#if A\nx\n#endif\ny\n// ", "z\n#endif\nw"},
        // Two blocks of the same name, joined without a separator.
        {"#ifdef VERTEX\n1\n#endif\nm\n#ifdef VERTEX\n2\n#endif\ne", "\n1\n\n2\n", "m\ne"},
        // An unterminated block stays in the remainder.
        {"x\n#ifdef VERTEX\nopen", "", "x\n#ifdef VERTEX\nopen"},
    };
    for (const Case& c : cases)
    {
        EngineString blocks, rest;
        ExtractIfdefBlocks(blocks, EngineString("VERTEX"), EngineString(c.source), &rest);
        EXPECT_STREQ(blocks.c_str(), c.blocks) << c.source;
        EXPECT_STREQ(rest.c_str(), c.rest) << c.source;
    }
}

TEST_F(GLSLProgramTextTest, StructArrayMemberNamesSplitOrAreRefused)
{
    struct Case
    {
        const char* name;
        bool result;
        const char* structName;
        int index;
        const char* member;
        const char* error;
    };
    // The result says whether the name has the form of a struct array member, not whether it could
    // be split. A malformed index or a nested array returns true with an error text and empty
    // names; a plain name such as "color" returns false without an error.
    const Case cases[] = {
        {"lights[2].color", true, "lights", 2, "color", ""},
        {"lights[0].color", true, "lights", 0, "color", ""},
        {"lights[x].color", true, "", -1, "", "array index of struct parameter 'lights[x].color' cannot be recognized"},
        {"lights[].color", true, "", -1, "", "array index of struct parameter 'lights[].color' cannot be recognized"},
        {"a[1].b[2].c", true, "", -1, "", "struct parameter 'a[1].b[2].c' has nested arrays"},
        {"color", false, "", -1, "", ""},
    };
    for (const Case& c : cases)
    {
        EngineString structName, member, error;
        int32_t index = -1;
        EXPECT_EQ(ParseStructArrayMemberName(c.name, structName, member, index, error), c.result) << c.name;
        EXPECT_STREQ(error.c_str(), c.error) << c.name;
        EXPECT_STREQ(structName.c_str(), c.structName) << c.name;
        EXPECT_STREQ(member.c_str(), c.member) << c.name;
        // The index is compared only after a clean split; for the other names the table's -1 is
        // not checked.
        if (*c.error == '\0' && c.result)
        {
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
}

using GpuProgramParametersTest = GfxDeviceTest;

TEST_F(GpuProgramParametersTest, FinishAddingOrdersScalarsVectorsMatricesAndKeepsObjectMatricesOutOfTheValues)
{
    GpuProgramParameters p;
    GpuPropertyNameSet names;
    // The matrix, the vector and the scalar are added in the reverse of the order expected after
    // FinishAdding, so the checks below would fail if nothing were sorted.
    p.AddMatrixParam("_M", 64, 0, 0, 4, 4, -1, -1, &names);
    p.AddVectorParam("_V", 16, 0, 0, 4, -1, -1, &names);
    p.AddVectorParam("_S", 0, 0, 0, 1, -1, -1, &names);
    p.AddMatrixParamWithFlags("quarn_ObjectToWorld", 128, 0, 0, 4, 4, -1, -1, 3, &names);
    p.AddMatrixParam("quarn_MatrixVP", 192, 0, 0, 4, 4, -1, -1, &names);
    p.AddTextureParam("_Tex", 0, -1, false, 2, &names);
    p.FinishAdding();
    ASSERT_EQ(p.valueParams.size(), 4u);
    // The three counts cut the sorted list into ranges: entry 0 is the float, entry 1 the vector,
    // entries 2 and 3 the matrices.
    EXPECT_EQ(p.floatCount, 1);
    EXPECT_EQ(p.vectorCount, 1);
    EXPECT_EQ(p.matrixCount, 2);
    EXPECT_EQ(p.valueParams[0].nameId, FastPropertyName("_S").index);
    EXPECT_EQ(p.valueParams[1].nameId, FastPropertyName("_V").index);
    // The object matrix is reachable only through this table: it is neither among the four value
    // parameters nor in the name set. The view-projection matrix is in the table and also counts
    // as one of the two matrices.
    EXPECT_EQ(p.builtinMatrices[kGpuBuiltinObjectToWorld].index, 128);
    EXPECT_TRUE(p.builtinMatrices[kGpuBuiltinObjectToWorld].columnVectors);
    EXPECT_EQ(p.builtinMatrices[kGpuBuiltinMatrixVP].index, 192);
    EXPECT_FALSE(names.Contains(FastPropertyName("quarn_ObjectToWorld").index));
    EXPECT_TRUE(names.Contains(FastPropertyName("_Tex").index));
    // 4+4 + 4+16 + 2 x (4+64) + 4 terminator + 16 texture + 12.
    EXPECT_EQ(p.valueStreamSizeEstimate, 8 + 20 + 136 + 4 + 16 + 12);
}

// The stream read back as words and records.
struct StreamReader
{
    // The read position. Each read moves it forward without a bounds check, so a test compares it
    // with the end of the stream to prove that nothing is left over.
    const uint8_t* at;
    int32_t Int()
    {
        int32_t value;
        memcpy(&value, at, 4);
        at += 4;
        return value;
    }
    // {index, count} of a value record; the elements are skipped.
    std::pair<int, int> Record(size_t elementBytes, std::vector<float>* elements = nullptr)
    {
        int16_t index;
        uint16_t count;
        // The index is signed because -1 marks the end of a value block, while the count uses all
        // 16 bits.
        memcpy(&index, at, 2);
        memcpy(&count, at + 2, 2);
        at += 4;
        if (index >= 0 && elements != nullptr)
        {
            // The stream does not state the element size, so the caller passes it: 4 for a float,
            // 16 for a vector. Two vectors give 2 * 16 / 4 = 8 floats.
            elements->resize(count * elementBytes / 4);
            memcpy(elements->data(), at, count * elementBytes);
        }
        // A terminator has no elements behind it, so only its 4 bytes are consumed.
        if (index >= 0)
            at += count * elementBytes;
        return {index, count};
    }
};

TEST_F(GpuProgramParametersTest, PrepareValuesWritesWhatTheSheetHolds)
{
    GpuProgramParameters p;
    p.AddVectorParam("_PVScalar", 0, 0, 0, 1, -1, -1, nullptr);
    p.AddVectorParam("_PVArray", 16, 4, 0, 4, -1, -1, nullptr);
    p.AddVectorParam("_PVMissing", 80, 0, 0, 4, -1, -1, nullptr);
    p.AddTextureParam("_PVTexZero", 0, -1, false, kTexDim2D, nullptr);
    p.AddTextureParam("_PVTex3D", 1, -1, false, kTexDim2D, nullptr);
    p.AddTextureParam("_PVTexAny", 2, 3, false, kTexDimAny, nullptr);
    p.AddBufferParam("_PVBuffer", 0, nullptr, -1, -1);
    // The parameters below name their constant buffer by index, 0 and 1, so the buffers are
    // created first. The parameters above pass -1 and belong to the global block.
    p.constantBuffers.resize_initialized(2);
    p.constantBuffers[0].kind = 1;
    p.constantBuffers[1].kind = 2;
    p.AddVectorParam("_PVInstanced", 0, 0, 0, 4, 0, -1, nullptr);
    p.AddVectorParam("_PVEngine", 0, 0, 0, 4, 1, -1, nullptr);
    p.FinishAdding();

    // An empty sheet: terminators only.
    ShaderPropertySheet empty(kMemTempAlloc);
    dynamic_array<uint8_t> out(kMemTempAlloc);
    p.PrepareValues(empty.GetDeviceValues(), out);
    StreamReader reader{out.data()};
    // One block for the global values and one for each of the two constant buffers. Even an empty
    // block writes its terminator, or the reader could not tell where the next begins.
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(-1, reader.Record(16).first) << block;
    // After the value blocks come the texture count, the buffer terminator and the sampler count.
    EXPECT_EQ(0, reader.Int());
    EXPECT_EQ(-1, reader.Int());
    EXPECT_EQ(0, reader.Int());
    EXPECT_EQ(out.data() + out.size(), reader.at);

    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.SetFloat(FastPropertyName("_PVScalar").index, 3.0f);
    const float two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sheet.SetArrayProperty(FastPropertyName("_PVArray").index, kShaderPropVector, two, 2);
    const float v[4] = {9, 9, 9, 9};
    sheet.SetVector(FastPropertyName("_PVInstanced").index, v);
    sheet.SetVector(FastPropertyName("_PVEngine").index, v);
    sheet.SetTextureID(FastPropertyName("_PVTexZero").index, 0, kTexDim2D, 0);
    sheet.SetTextureID(FastPropertyName("_PVTex3D").index, 5, kTexDim3D, 0);
    sheet.SetTextureID(FastPropertyName("_PVTexAny").index, 6, kTexDimCube, 0);
    sheet.SetBuffer(FastPropertyName("_PVBuffer").index, 42);
    // PrepareValues appends, so the first stream has to be dropped.
    out.resize_uninitialized(0);
    p.PrepareValues(sheet.GetDeviceValues(), out);
    // The array may have moved while growing, so the reader starts again from the current data
    // pointer.
    reader = StreamReader{out.data()};
    std::vector<float> elements;
    // Parameter 0 was added with array size 0, which still means one element.
    EXPECT_EQ(std::make_pair(0, 1), reader.Record(4, &elements));
    EXPECT_EQ(3.0f, elements[0]);
    // A shorter property array writes what it has.
    const int arrayIndex = p.valueParams[1].nameId == FastPropertyName("_PVArray").index ? 1 : 2;
    // _PVArray and _PVMissing are both vectors and either may come first, so the index is looked
    // up, not assumed. The parameter has room for four elements, the sheet holds two.
    EXPECT_EQ(std::make_pair(arrayIndex, 2), reader.Record(16, &elements));
    EXPECT_EQ(8.0f, elements[7]);
    // _PVMissing is not in the sheet and gets no record, so the terminator follows directly.
    EXPECT_EQ(-1, reader.Record(16).first);
    // Kind 1 gets its values, kind 2 its terminator alone.
    EXPECT_EQ(std::make_pair(0, 1), reader.Record(16));
    // The first -1 ends the block of buffer 0. The second is the whole block of buffer 1, although
    // the sheet does hold _PVEngine.
    EXPECT_EQ(-1, reader.Record(16).first);
    EXPECT_EQ(-1, reader.Record(16).first);
    // Id 0 and a 3D texture on a 2D parameter are skipped; "any" takes the cube map.
    ASSERT_EQ(1, reader.Int());
    GfxTextureParam texture;
    memcpy(&texture, reader.at, sizeof(texture));
    reader.at += sizeof(texture);
    // Unit and sampler come from the parameter, the id from the sheet.
    EXPECT_EQ(2, texture.unit);
    EXPECT_EQ(3, texture.samplerIndex);
    EXPECT_EQ(6, texture.textureID);
    // A buffer record is the parameter's index, 0, followed by the buffer id.
    EXPECT_EQ(0, reader.Int());
    EXPECT_EQ(42, reader.Int());
    EXPECT_EQ(-1, reader.Int());
    EXPECT_EQ(0, reader.Int());
    EXPECT_EQ(out.data() + out.size(), reader.at);

    // A longer property array is cut to the parameter's count.
    const float many[24] = {};
    ShaderPropertySheet longer(kMemTempAlloc);
    longer.SetArrayProperty(FastPropertyName("_PVArray").index, kShaderPropVector, many, 6);
    out.resize_uninitialized(0);
    p.PrepareValues(longer.GetDeviceValues(), out);
    reader = StreamReader{out.data()};
    EXPECT_EQ(std::make_pair(arrayIndex, 4), reader.Record(16));
}

// The value blocks as the stream's description gives them, record by record through
// the stream writer: PrepareValues writes them through a cursor of its own and must
// give the same bytes.
void DescribedValueBlock(const dynamic_array<GpuValueParameter>& params, int32_t floats, int32_t vectors, const ShaderPropertySheet& sheet,
    GpuParameterStreamWriter& writer)
{
    for (int32_t i = 0; i < int32_t(params.size()); ++i)
    {
        // The type follows from the position, since the list is sorted. With 1 float and 2
        // vectors, entry 0 is a float, 1 and 2 are vectors and the rest matrices.
        const ShaderPropertyType type = i < floats ? kShaderPropFloat : i < floats + vectors ? kShaderPropVector : kShaderPropMatrix;
        const int32_t index = sheet.FindProperty(params[i].nameId, type);
        // A parameter the sheet lacks, or holds under another type, leaves a gap in the indices
        // instead of an empty record.
        if (index < 0)
            continue;
        const int32_t available = ShaderPropArraySize(sheet.GetDescriptor(index));
        // Array sizes 0 and 1 both mean a single element. The smaller of the two counts is
        // written: 2 available of 4 wanted gives 2, 6 of 4 gives 4.
        const int32_t wanted = params[i].arraySize > 1 ? params[i].arraySize : 1;
        writer.Value(int16_t(i), uint16_t(available < wanted ? available : wanted), sheet.GetValue(index), ShaderPropertyElementSize(type));
    }
    writer.EndValues();
}

TEST_F(GpuProgramParametersTest, PrepareValuesGivesTheValueBlocksRecordByRecord)
{
    GpuProgramParameters p;
    p.constantBuffers.resize_initialized(3);
    p.constantBuffers[1].kind = 2;
    // One letter per parameter, repeated every ten: f a float, v a vector, m a matrix, a an array
    // of three vectors.
    const char* const kinds = "fvmafvvmfa";
    for (int i = 0; i < 40; ++i)
    {
        const std::string name = "_PVMix" + std::to_string(i);
        // Odd i go to buffers 0 and 2, and no odd position in `kinds` is an f, so those two blocks
        // have no floats and start with their vectors.
        const int buffer = i % 4 - 1; // the global block and buffers 0, 1, 2
        switch (kinds[i % 10])
        {
            case 'f': p.AddVectorParam(name.c_str(), i, 0, 0, 1, buffer, -1, nullptr); break;
            case 'v': p.AddVectorParam(name.c_str(), i, 0, 0, 4, buffer, -1, nullptr); break;
            case 'm': p.AddMatrixParam(name.c_str(), i, 0, 0, 4, 4, buffer, -1, nullptr); break;
            default: p.AddVectorParam(name.c_str(), i, 3, 0, 4, buffer, -1, nullptr); break;
        }
    }
    p.FinishAdding();

    // Sheets of several sizes, with names the program lacks, arrays longer and
    // shorter than the parameters', a name added twice (the first one counts) and
    // names of the wrong type.
    float values[64];
    for (int i = 0; i < 64; ++i)
        values[i] = float(i) + 0.5f;
    // 0 gives terminators alone. Only 70 exceeds the 45 different names, so only that sheet
    // repeats any.
    for (int sheetSize : {0, 2, 5, 13, 17, 40, 70})
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        for (int i = 0; i < sheetSize; ++i)
        {
            // 7 and 45 share no factor, so the first 45 steps give 45 different names, of which 40
            // to 44 are unknown to the program. From i = 45 on they repeat, and through the same
            // case below, as 45 is a multiple of 5.
            const int32_t name = FastPropertyName(("_PVMix" + std::to_string((i * 7) % 45)).c_str()).index;
            // Marks the entry with its own number, so taking the wrong one of two equal names
            // changes the bytes.
            values[0] = float(i);
            switch (i % 5)
            {
                case 0: sheet.SetFloat(name, values[0], kShaderPropFlagAppend); break;
                case 1: sheet.SetVector(name, values, kShaderPropFlagAppend); break;
                case 2: sheet.SetMatrix(name, values, kShaderPropFlagAppend); break;
                // At i = 13 the name is _PVMix1, a single vector, and the sheet gets an array of 1
                // + 13 % 4 = 2, which is cut to one element.
                case 3: sheet.SetArrayProperty(name, kShaderPropVector, values, 1 + i % 4); break;
                default: sheet.SetVector(name, values); break;
            }
        }
        dynamic_array<uint8_t> expected(kMemTempAlloc);
        GpuParameterStreamWriter writer(expected);
        DescribedValueBlock(p.valueParams, p.floatCount, p.vectorCount, sheet, writer);
        // The constant buffers follow the global block in index order, and kind 2 contributes only
        // a terminator.
        for (const GpuConstantBuffer& buffer : p.constantBuffers)
        {
            if (buffer.kind == 2)
                writer.EndValues();
            else
                DescribedValueBlock(buffer.values, buffer.floatCount, buffer.vectorCount, sheet, writer);
        }
        writer.Textures(0, nullptr);
        writer.EndBuffers();
        writer.Samplers(0);

        // Appended after bytes already in the array, as the back ends do.
        dynamic_array<uint8_t> out(kMemTempAlloc);
        // The leading byte must survive, and it also puts the stream at an odd offset.
        out.push_back(7);
        p.PrepareValues(sheet.GetDeviceValues(), out);
        // Fatal on a mismatch, because the memcmp below reads expected.size() bytes from `out`.
        ASSERT_EQ(expected.size() + 1, out.size()) << sheetSize;
        EXPECT_EQ(7, out[0]);
        EXPECT_EQ(0, memcmp(expected.data(), out.data() + 1, expected.size())) << sheetSize;
    }
}
}
