#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include "Runtime/GfxDevice/GLSLProgramText.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/shaders/FastPropertyName.h"

#include <gtest/gtest.h>

#include <string>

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
    p.AddMatrixParam("_M", 64, 0, 0, 4, 4, -1, -1, &names);
    p.AddVectorParam("_V", 16, 0, 0, 4, -1, -1, &names);
    p.AddVectorParam("_S", 0, 0, 0, 1, -1, -1, &names);
    p.AddMatrixParamWithFlags("quarn_ObjectToWorld", 128, 0, 0, 4, 4, -1, -1, 3, &names);
    p.AddMatrixParam("quarn_MatrixVP", 192, 0, 0, 4, 4, -1, -1, &names);
    p.AddTextureParam("_Tex", 0, -1, false, 2, &names);
    p.FinishAdding();
    ASSERT_EQ(p.valueParams.size(), 4u);
    EXPECT_EQ(p.floatCount, 1);
    EXPECT_EQ(p.vectorCount, 1);
    EXPECT_EQ(p.matrixCount, 2);
    EXPECT_EQ(p.valueParams[0].nameId, FastPropertyName("_S").index);
    EXPECT_EQ(p.valueParams[1].nameId, FastPropertyName("_V").index);
    EXPECT_EQ(p.builtinMatrices[kGpuBuiltinObjectToWorld].index, 128);
    EXPECT_TRUE(p.builtinMatrices[kGpuBuiltinObjectToWorld].columnVectors);
    EXPECT_EQ(p.builtinMatrices[kGpuBuiltinMatrixVP].index, 192);
    EXPECT_FALSE(names.Contains(FastPropertyName("quarn_ObjectToWorld").index));
    EXPECT_TRUE(names.Contains(FastPropertyName("_Tex").index));
    // 4+4 + 4+16 + 2 x (4+64) + 4 terminator + 16 texture + 12.
    EXPECT_EQ(p.valueStreamSizeEstimate, 8 + 20 + 136 + 4 + 16 + 12);
}
}
