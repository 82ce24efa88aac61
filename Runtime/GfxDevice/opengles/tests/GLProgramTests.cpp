/*
 * Builds GLSL and compute programs on a real GL device and follows them from text to draw:
 * reflection into parameter lists, variants per instancing size, the uniform cache, constant
 * buffers, uniform uploads and memory barriers. MakeProgram leaves its arguments in m_Args, so a
 * test finds the reflection of the program it just made in m_Args.back(). Bind hands over a
 * parameter stream, and the draw that follows sends changed values to GL. GLUniformUploadTest
 * replaces a few driver functions with counting wrappers, which have to be in place before the
 * device loads its function table.
 */
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLConstantBuffers.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/GfxDevice/opengles/tests/GLDrawTestFixture.h"

#include <gtest/gtest.h>

#include "platform/linux/WindowSystemCalls.h"

#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"

#include <algorithm>
#include <string>

namespace
{
using GLProgramTest = GLDrawTest;

// Searches by name id, not by text. Null means the reflection has no such value, which several
// tests expect as the right result.
const GpuValueParameter* FindValue(const dynamic_array<GpuValueParameter>& values, const char* name)
{
    const int32_t id = FastPropertyName(name).index;
    for (const GpuValueParameter& p : values)
    {
        if (p.nameId == id)
            return &p;
    }
    return nullptr;
}

TEST_F(GLProgramTest, ReflectionDecodesVectorizedMatricesAndSkipsOnlyTheBadOnes)
{
    // An arbitrary id, chosen only so that it can be recognised on the log messages.
    constexpr int32_t kShaderInstanceID = 4242;
    LogCapture capture;
    // _Single has four vec4 and is one 4x4 matrix, _Pair has eight and is two. _Wrong is a float
    // and _Big names a 5x4 matrix, so these two must be refused while the rest of the program is
    // kept. main uses every uniform, because a linker may drop unused ones and they would then
    // never reach the reflection.
    GpuProgram* program = MakeProgram(
        "#ifdef VERTEX\n#version 330\n"
        "in vec4 in_POSITION0;\n"
        "uniform vec4 hlslcc_mtx4x4_Single[4];\n"
        "uniform vec4 hlslcc_mtx4x4_Pair[8];\n"
        "uniform float hlslcc_mtx4x4_Wrong;\n"
        "uniform vec4 hlslcc_mtx5x4_Big[4];\n"
        "uniform vec4 _Plain;\n"
        "uniform sampler2D hlslcc_zcmp_Shadow;\n"
        "uniform sampler2D _Second;\n"
        "void main() { gl_Position = hlslcc_mtx4x4_Single[0] + hlslcc_mtx4x4_Pair[7] + vec4(hlslcc_mtx4x4_Wrong)"
        " + hlslcc_mtx5x4_Big[1] + _Plain + texture(hlslcc_zcmp_Shadow, in_POSITION0.xy)"
        " + texture(_Second, in_POSITION0.zw); }\n#endif\n",
        "Reflected", kShaderInstanceID);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    const GpuProgramParameters& p = *m_Args.back()->createdParameters;
    const GpuValueParameter* single = FindValue(p.valueParams, "_Single");
    ASSERT_NE(single, nullptr);
    // A single matrix is reported with array size 0, not 1; the eight vectors of _Pair give 8 / 4
    // = 2.
    EXPECT_EQ(single->arraySize, 0);
    EXPECT_EQ(single->rowCount, 4);
    EXPECT_EQ(single->columnCount, 4);
    EXPECT_EQ(single->flags, 3);
    const GpuValueParameter* pair = FindValue(p.valueParams, "_Pair");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->arraySize, 2);
    ASSERT_NE(FindValue(p.valueParams, "_Plain"), nullptr);
    // _Single, _Pair and _Plain. The refused uniforms leave no entry behind, and the samplers are
    // listed in textureParams.
    EXPECT_EQ(p.valueParams.size(), 3u);
    EXPECT_TRUE(capture.HasMessage("GLSL: Invalid type in hlslcc vectorized matrix"));
    EXPECT_TRUE(capture.HasMessage("GLSL: Invalid matrix dimensions in shader!"));
    // Each names the shader of the program as its context.
    for (const LogCapture::Message& message : capture.Messages())
    {
        // Other messages may be captured as well; only those with the reflection's prefix have to
        // carry the id.
        if (message.text.rfind("GLSL: ", 0) == 0)
        {
            EXPECT_EQ(message.instanceID, kShaderInstanceID) << message.text;
        }
    }

    // Texture units follow the uniform order; the depth-compare prefix is removed.
    ASSERT_EQ(p.textureParams.size(), 2u);
    // The unit is read back from the linked program, so the check compares the reflected index
    // with what GL will really sample from.
    const GLuint name = static_cast<GLGpuProgram*>(program)->CurrentVariant().program;
    for (const GpuTextureParameter& t : p.textureParams)
    {
        // The parameter holds the name without the prefix, but GL knows only the declared name, so
        // the query has to go back to it.
        const char* uniform = t.nameId == FastPropertyName("_Shadow").index ? "hlslcc_zcmp_Shadow" : "_Second";
        GLint unit = -1;
        const GLFunctionTable& table = m_Device->GetCallLayer().Table();
        GL_CALL(table, glGetUniformiv)(name, GL_CALL(table, glGetUniformLocation)(name, uniform), &unit);
        EXPECT_EQ(unit, t.index) << uniform;
    }
    EXPECT_NE(p.textureParams[0].index, p.textureParams[1].index);
}

// A driver that names uniform arrays without their "[0]": the real query with the
// suffix cut off.
typedef void(APIENTRY* GetActiveUniformFunction)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);
// Filled by the test before the wrapper goes into the table, since the wrapper calls through it
// without a check.
GetActiveUniformFunction s_RealGetActiveUniform = nullptr;
void APIENTRY GetActiveUniformWithoutSuffix(GLuint program, GLuint index, GLsizei size, GLsizei* length, GLint* count, GLenum* type,
    GLchar* name)
{
    s_RealGetActiveUniform(program, index, size, length, count, type, name);
    // "_Colors[0]" has 10 characters and becomes "_Colors" with 7. The terminator and the reported
    // length both change, as a caller may rely on either; length itself may be null in GL.
    const size_t used = strlen(name);
    // More than 3 characters are required, so a name is never cut down to nothing.
    if (used > 3 && strcmp(name + used - 3, "[0]") == 0)
    {
        name[used - 3] = '\0';
        if (length != nullptr)
            *length = GLsizei(used - 3);
    }
}

// Such names are refused unless the capabilities accept them; then the array is taken
// with its size.
TEST_F(GLProgramTest, ArrayNamesWithoutTheirSuffixNeedTheCapability)
{
    // The slot of the live device's table is replaced, so every program built until it is put back
    // is reflected through the wrapper.
    GLFunctionTable& table = m_Device->GetCallLayer().Table();
    s_RealGetActiveUniform = reinterpret_cast<GetActiveUniformFunction>(table.slots[kGLF_glGetActiveUniform]);
    ASSERT_NE(s_RealGetActiveUniform, nullptr);
    table.slots[kGLF_glGetActiveUniform] = reinterpret_cast<GLProc>(&GetActiveUniformWithoutSuffix);
    const char* const text = "#ifdef VERTEX\n#version 330\n"
                             "in vec4 in_POSITION0;\n"
                             "uniform vec4 _Colors[3];\n"
                             "void main() { gl_Position = in_POSITION0 + _Colors[0] + _Colors[2]; }\n#endif\n";
    for (bool accepted : {false, true})
    {
        // Set before the program is made, because the names are judged while it is being built.
        GetGraphicsCaps().acceptsArrayNamesWithoutSuffix = accepted;
        LogCapture capture;
        GpuProgram* program = MakeProgram(text, "Suffixless");
        ASSERT_NE(program, nullptr) << accepted;
        // Each pass makes its own program, so m_Args.back() belongs to this pass and not to the
        // one before.
        const GpuProgramParameters& p = *m_Args.back()->createdParameters;
        const GpuValueParameter* colors = FindValue(p.valueParams, "_Colors");
        EXPECT_EQ(capture.HasMessage("GLSL: unsupported array parameter '_Colors'"), !accepted);
        if (accepted)
        {
            ASSERT_NE(colors, nullptr);
            EXPECT_EQ(colors->arraySize, 3);
        }
        else
        {
            EXPECT_EQ(colors, nullptr);
        }
    }
    // The capabilities are shared state and the slot belongs to the device, so neither change may
    // outlive the loop.
    GetGraphicsCaps().acceptsArrayNamesWithoutSuffix = false;
    table.slots[kGLF_glGetActiveUniform] = reinterpret_cast<GLProc>(s_RealGetActiveUniform);
}

// The reflection's scratch tables are temporary memory: reflecting more uniforms takes
// no more allocations of the general heap.
TEST_F(GLProgramTest, ReflectionScratchIsTemporaryMemory)
{
    // Builds a program with the given number of vec4 uniforms and returns how many kMemNewDelete
    // allocations its creation made on this thread.
    auto heapAllocations = [&](int uniforms) {
        std::string text = "#ifdef VERTEX\n#version 330\nin vec4 in_POSITION0;\n";
        std::string sum = "in_POSITION0";
        for (int i = 0; i < uniforms; ++i)
        {
            // Each uniform is also added to the sum that main writes, so that none is dropped as
            // unused and the reflection sees the full number.
            text += "uniform vec4 _Value" + std::to_string(i) + ";\n";
            sum += " + _Value" + std::to_string(i);
        }
        text += "void main() { gl_Position = " + sum + "; }\n#endif\n";
        // A program whose uniforms are set through the index map (the map is made).
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(reinterpret_cast<const uint8_t*>(text.c_str()), reinterpret_cast<const uint8_t*>(text.c_str()) + text.size());
        CreateGpuProgramArgs* args = new CreateGpuProgramArgs;
        args->variantFlag = true;
        m_Args.push_back(args);
        // The arguments and the room in the vector are allocated before counting starts, which
        // keeps the test's own allocations out of the result.
        m_Programs.reserve(m_Programs.size() + 1);
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        // The count starts from zero and covers the calling thread only, so work on other threads
        // during the build cannot disturb it.
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        GpuProgram* program = m_Device->CreateGpuProgram(GetGraphicsCaps().supportedProgramTypes[0], bytes, *args);
        // Switched off right after the creation; the count stays readable and the checks below add
        // nothing to it.
        memory.SetLabelCounting(false);
        EXPECT_NE(program, nullptr);
        if (program != nullptr)
            m_Programs.push_back(program);
        return memory.GetLabelAllocationCount(kMemNewDelete);
    };
    // Once each first: what the first build of a text leaves behind is not counted.
    heapAllocations(1);
    heapAllocations(9);
    const uint64_t one = heapAllocations(1);
    const uint64_t nine = heapAllocations(9);
    // Equality and not a bound: eight more uniforms may not cost a single further allocation of
    // this label.
    EXPECT_EQ(nine, one);
}

// Array samplers of every kind get a texture unit and the array dimension, the
// multisampled flag only the float multisampled sampler.
TEST_F(GLProgramTest, ArrayAndMultisampledSamplersBecomeTextureParameters)
{
    // Version 400 is needed because cube array samplers are part of the core language only from
    // there on.
    GpuProgram* program = MakeProgram(
        "#ifdef VERTEX\n#version 400\n"
        "in vec4 in_POSITION0;\n"
        "uniform sampler2DArrayShadow _ShadowArray;\n"
        "uniform isampler2DArray _Indices;\n"
        "uniform samplerCubeArrayShadow _CubeShadows;\n"
        "uniform sampler2DMS _Samples;\n"
        "void main() { gl_Position = vec4(texture(_ShadowArray, in_POSITION0))"
        " + vec4(texture(_Indices, in_POSITION0.xyz)) + vec4(texture(_CubeShadows, in_POSITION0, 0.5))"
        " + texelFetch(_Samples, ivec2(0), 0); }\n#endif\n",
        "Arrays");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    const GpuProgramParameters& p = *m_Args.back()->createdParameters;
    struct Expected
    {
        const char* name;
        int32_t dimension;
        int32_t multiSampled;
    };
    // Both 2D array samplers share dimension 5, whether they compare depth or return integers. The
    // cube array has 6, and the multisampled sampler has 2 together with the flag.
    const Expected expected[] = {{"_ShadowArray", 5, 0}, {"_Indices", 5, 0}, {"_CubeShadows", 6, 0}, {"_Samples", 2, 1}};
    ASSERT_EQ(p.textureParams.size(), 4u);
    for (const Expected& e : expected)
    {
        const GpuTextureParameter* found = nullptr;
        // Found by name, so the test does not depend on the order in which the driver lists the
        // samplers.
        for (const GpuTextureParameter& t : p.textureParams)
            if (t.nameId == FastPropertyName(e.name).index)
                found = &t;
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->dimension, e.dimension) << e.name;
        EXPECT_EQ(found->multiSampled, e.multiSampled) << e.name;
    }
}

TEST_F(GLProgramTest, PerInstanceStructsGetTheirStrideAndElementCount)
{
    // The struct is two vec4, so an std140 element takes 32 bytes and the array of four 128.
    // Member b starts 16 bytes into the element.
    GpuProgram* program = MakeProgram(
        "#ifdef VERTEX\n#version 330\n"
        "struct PropsStruct { vec4 a; vec4 b; };\n"
        "layout(std140) uniform QuarnInstancingProps { PropsStruct props[4]; };\n"
        "void main() { gl_Position = props[gl_InstanceID].a + props[gl_InstanceID].b; }\n#endif\n",
        "Instanced");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& p = *m_Args.back()->createdParameters;
    // The block is read through index 0 below, so the count has to be asserted and not merely
    // expected.
    ASSERT_EQ(p.constantBuffers.size(), 1u);
    const GpuConstantBuffer& buffer = p.constantBuffers[0];
    EXPECT_EQ(buffer.kind, 1);
    EXPECT_EQ(buffer.size, 128);
    ASSERT_EQ(buffer.structParams.size(), 1u);
    const GpuStructParameter& props = buffer.structParams[0];
    EXPECT_EQ(props.nameId, FastPropertyName("props").index);
    EXPECT_EQ(props.structSize, 32);
    EXPECT_EQ(props.arraySize, 4);
    ASSERT_EQ(props.members.size(), 2u);
    EXPECT_EQ(props.members[0].index, 0);
    EXPECT_EQ(props.members[1].index, 16);
    // Program creation made the device's constant buffer for the block.
    EXPECT_GE(m_Device->GetConstantBufferCache().FindIndex((uint64_t(128) << 32) | uint32_t(buffer.nameId)), 0);
}

TEST_F(GLProgramTest, VariantsAreBuiltPerInstancingSizeOnlyForProgramsThatUseIt)
{
    // The array has two elements unless the macro is already defined, so one text can be built
    // again for another size by defining it first.
    const char* const sized =
        "#version 330\n"
        "#ifndef QUARN_RUNTIME_INSTANCING_ARRAY_SIZE\n#define QUARN_RUNTIME_INSTANCING_ARRAY_SIZE 2\n#endif\n"
        "#ifdef VERTEX\n"
        "uniform vec4 _Arr[QUARN_RUNTIME_INSTANCING_ARRAY_SIZE];\n"
        "void main() { gl_Position = _Arr[gl_InstanceID]; }\n#endif\n";
    GLGpuProgram* program = static_cast<GLGpuProgram*>(MakeProgram(sized, "Sized"));
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    GLCallLayer& layer = m_Device->GetCallLayer();
    // The result tells whether the current variant changed: false for 0 right after creation, true
    // for 64, and true again on the way back to 0.
    EXPECT_FALSE(program->SelectVariant(layer, 0)) << "size 0 keeps the variant built at creation";
    EXPECT_TRUE(program->SelectVariant(layer, 64));
    ASSERT_EQ(program->m_Variants.size(), 2u);
    EXPECT_EQ(program->CurrentVariant().key, 64u);
    GLint size = 0;
    GLenum type = 0;
    char name[64];
    // _Arr is the only uniform, hence index 0. Its size as reported by GL shows that 64 reached
    // the compiler and not just the variant's key.
    GL_CALL(layer.Table(), glGetActiveUniform)(program->CurrentVariant().program, 0, sizeof(name), nullptr, &size, &type, name);
    EXPECT_EQ(size, 64);
    EXPECT_TRUE(program->SelectVariant(layer, 0));
    EXPECT_EQ(program->m_Variants.size(), 2u) << "switching back builds nothing";
    EXPECT_EQ(program->CurrentVariant().key, 0u);

    GLGpuProgram* plain = static_cast<GLGpuProgram*>(MakeProgram(kTriangleProgram, "Plain"));
    // A size is asked for, but this program does not depend on it: no switch is reported and no
    // second variant appears.
    EXPECT_FALSE(plain->SelectVariant(layer, 64));
    EXPECT_EQ(plain->m_Variants.size(), 1u);
}

TEST_F(GLProgramTest, NamesLabelEveryVariantAndAreKeptOnlyWithTheTexts)
{
    const GLFunctionTable& t = m_Device->GetCallLayer().Table();
    // Reads the label back from the driver, so the test sees what GL stored. The zeroed buffer
    // gives an empty string if nothing was written.
    const auto label = [&](uint32_t program) {
        char text[64] = {};
        GL_CALL(t, glGetObjectLabel)(GL_PROGRAM, program, sizeof(text), nullptr, text);
        return std::string(text);
    };
    GLGpuProgram* plain = static_cast<GLGpuProgram*>(MakeProgram(kTriangleProgram, "Plain"));
    m_Device->SetGpuProgramName(plain, "PlainName");
    EXPECT_EQ(label(plain->CurrentVariant().program), "PlainName");
    EXPECT_TRUE(plain->m_Name.empty()) << "a program without kept texts stores no name";

    GLGpuProgram* sized = static_cast<GLGpuProgram*>(MakeProgram(
        "#version 330\n#ifndef QUARN_RUNTIME_INSTANCING_ARRAY_SIZE\n#define QUARN_RUNTIME_INSTANCING_ARRAY_SIZE 2\n#endif\n"
        "#ifdef VERTEX\nuniform vec4 _Arr[QUARN_RUNTIME_INSTANCING_ARRAY_SIZE];\n"
        "void main() { gl_Position = _Arr[gl_InstanceID]; }\n#endif\n",
        "Sized"));
    m_Device->SetGpuProgramName(sized, "SizedName");
    EXPECT_STREQ(sized->m_Name.c_str(), "SizedName");
    // This variant does not exist yet when the name is set, so its label can come only from the
    // name kept in m_Name.
    ASSERT_TRUE(sized->SelectVariant(m_Device->GetCallLayer(), 16));
    EXPECT_EQ(label(sized->CurrentVariant().program), "SizedName") << "a variant built later gets the label";
}

TEST_F(GLProgramTest, AGeometryStageWithAnUnsupportedInputFailsTheBuild)
{
    LogCapture capture;
    // lines_adjacency is a valid input layout in GLSL 3.30, so the refusal must come from the
    // engine's own check and not from the compiler.
    GpuProgram* program = MakeProgram(
        "#version 330\n"
        "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
        "#ifdef GEOMETRY\nlayout(lines_adjacency) in;\nlayout(points, max_vertices = 1) out;\n"
        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n#endif\n",
        "Adjacent");
    // A failed build still returns an object. The failure shows in IsSupported and in the absence
    // of variants, so a null test alone would miss it.
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_FALSE(static_cast<GLGpuProgram*>(program)->HasVariants());
    EXPECT_TRUE(capture.HasMessage("GLSL shader program has a geometry shader with unsupported primitive input type"));

    // The same program with triangles as input is the counterpart: it shows that a geometry stage
    // as such is not what gets refused.
    GLGpuProgram* triangles = static_cast<GLGpuProgram*>(MakeProgram(
        "#version 330\n"
        "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#endif\n"
        "#ifdef GEOMETRY\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n#endif\n",
        "Triangles"));
    ASSERT_TRUE(triangles->IsSupported());
    EXPECT_TRUE(triangles->HasGeometryStage());
    EXPECT_EQ(triangles->m_GeometryInputTopology, 0);
}

TEST_F(GLProgramTest, ACounterJoinsTheStorageBlockOfItsNameAndALoneCounterIsABufferOfItsOwn)
{
    // _Data_counter shares its stem with the storage block _Data, while _Lone_counter has no block
    // to join. The bindings 1, 2 and 3 and the offset 4 all differ, so a mixed-up field shows in
    // the checks below.
    GpuProgram* program = MakeProgram(
        "#ifdef FRAGMENT\n#version 430\n"
        "layout(binding = 2, offset = 4) uniform atomic_uint _Data_counter;\n"
        "layout(binding = 3, offset = 0) uniform atomic_uint _Lone_counter;\n"
        "layout(std430, binding = 1) buffer _Data { uint v[]; };\n"
        "out vec4 c;\n"
        "void main() { v[0] = atomicCounterIncrement(_Data_counter) + atomicCounterIncrement(_Lone_counter); c = vec4(1.0); }\n"
        "#endif\n",
        "Counters");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    const GpuProgramParameters& p = *m_Args.back()->createdParameters;
    EXPECT_EQ(p.atomicCounterBindings.size(), 2u);
    ASSERT_EQ(p.bufferParams.size(), 2u);
    EXPECT_EQ(p.bufferParams[0].nameId, FastPropertyName("_Data").index);
    // index is the binding of the storage block. The counter fields say where its atomic counter
    // lives: binding 2, byte offset 4.
    EXPECT_EQ(p.bufferParams[0].index, 1);
    EXPECT_EQ(p.bufferParams[0].counterBinding, 2);
    EXPECT_EQ(p.bufferParams[0].counterOffset, 4);
    EXPECT_EQ(p.bufferParams[1].nameId, FastPropertyName("_Lone").index);
    // -1 stands for no storage block. The entry still has the name without its "_counter" ending
    // and the place of its counter.
    EXPECT_EQ(p.bufferParams[1].index, -1);
    EXPECT_EQ(p.bufferParams[1].counterBinding, 3);
    EXPECT_EQ(p.bufferParams[1].counterOffset, 0);
}

TEST_F(GLProgramTest, TheFactoryMakesGLProgramsOnlyForListedTypes)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(reinterpret_cast<const uint8_t*>(kTriangleProgram),
        reinterpret_cast<const uint8_t*>(kTriangleProgram) + strlen(kTriangleProgram));
    LogCapture capture;
    // Each attempt has its own arguments, so nothing that one call leaves in them can reach the
    // next.
    CreateGpuProgramArgs unknown;
    EXPECT_EQ(m_Device->CreateGpuProgram(0, bytes, unknown), nullptr);
    EXPECT_EQ(capture.Messages().size(), 1u) << "type 0 warns";
    CreateGpuProgramArgs vulkan;
    EXPECT_EQ(m_Device->CreateGpuProgram(25, bytes, vulkan), nullptr) << "Vulkan programs are not made on GL";
    CreateGpuProgramArgs glsl;
    // Takes the first type the capabilities list, so the test does not depend on which GLSL types
    // this context supports.
    GpuProgram* program = m_Device->CreateGpuProgram(GetGraphicsCaps().supportedProgramTypes[0], bytes, glsl);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->m_BackendKind, kGLSLProgramKind);
    // Made by the device directly and not entered in m_Programs, so the test destroys it itself.
    m_Device->DestroyGpuProgram(program);
}

TEST_F(GLProgramTest, MoreTexturesThanUnitsMakeTheProgramUnsupported)
{
    // One unit makes two samplers too many on any driver. The limit is global, so it is put back
    // right after the build, before an ASSERT can leave the test.
    const int32_t units = GetGLCaps().maxTextureUnits;
    GetGLCaps().maxTextureUnits = 1;
    LogCapture capture;
    GpuProgram* program = MakeProgram(
        "#ifdef FRAGMENT\n#version 330\nuniform sampler2D _A;\nuniform sampler2D _B;\nout vec4 c;\n"
        "void main() { c = texture(_A, vec2(0.0)) + texture(_B, vec2(1.0)); }\n#endif\n",
        "Textured");
    GetGLCaps().maxTextureUnits = units;
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_TRUE(static_cast<GLGpuProgram*>(program)->HasVariants()) << "the program is kept";
    const auto& printed = capture.Printed();
    // The warning is looked for in the printed output as one whole line; the shader name in it is
    // the one given to MakeProgram.
    EXPECT_NE(std::find(printed.begin(), printed.end(),
                  "Warning: Shader 'Textured' exceeds the number of texture image units, marking as unsupported.\n"),
        printed.end());
}

TEST_F(GLProgramTest, ConstantBuffersAreKeyedBySizeAndIdAndDirtiedOnlyByChanges)
{
    GLConstantBufferCache& cache = m_Device->GetConstantBufferCache();
    // The key is the size shifted up by 32 bits with the id below it: 16 bytes and id 77 here, 32
    // bytes and the same id next.
    const int small = cache.FindOrCreate((uint64_t(16) << 32) | 77u, nullptr, 0);
    const int large = cache.FindOrCreate((uint64_t(32) << 32) | 77u, nullptr, 0);
    EXPECT_NE(small, large) << "the same id with another size is another buffer";
    cache.SetBinding(small, 3);
    // Uploading clears the dirty mark, so the checks that follow start from a known state.
    cache.UploadAndBind(m_Device->GetCallLayer());
    EXPECT_FALSE(cache.IsDirty(small));
    const float value[4] = {1, 2, 3, 4};
    cache.SetData(small, 0, value, 16);
    EXPECT_TRUE(cache.IsDirty(small));
    cache.UploadAndBind(m_Device->GetCallLayer());
    cache.SetData(small, 0, value, 16);
    EXPECT_FALSE(cache.IsDirty(small)) << "the same bytes again change nothing";
    // Byte 12 holds 4.0f from the write above, and value[0] puts 1.0f there. One changed word is
    // enough to make the buffer dirty again.
    cache.SetData(small, 12, &value[0], 4);
    EXPECT_TRUE(cache.IsDirty(small));
    // An index far beyond the two buffers made here; the calls after it have to work as before.
    cache.SetData(99, 0, value, 16);
    // Binding 3 passes to the large buffer and the small one is left with -1, that is, with none.
    cache.MoveBinding(small, large);
    EXPECT_EQ(cache.GetBinding(large), 3);
    EXPECT_EQ(cache.GetBinding(small), -1);
    cache.MoveBinding(-1, small);
    EXPECT_EQ(cache.GetBinding(small), -1) << "an unknown previous buffer moves nothing";
}

TEST_F(GLProgramTest, TheDevicesInstancingSizeSelectsTheVariantOfADraw)
{
    // Multiplying _Arr by 0.0 keeps the size macro in the text without moving the triangle, so the
    // centre pixel can be checked whatever the array holds.
    GpuProgram* program = MakeProgram(
        "#version 330\n#ifndef QUARN_RUNTIME_INSTANCING_ARRAY_SIZE\n#define QUARN_RUNTIME_INSTANCING_ARRAY_SIZE 2\n#endif\n"
        "#ifdef VERTEX\nin vec4 in_POSITION0;\nuniform vec4 _Arr[QUARN_RUNTIME_INSTANCING_ARRAY_SIZE];\n"
        "void main() { gl_Position = vec4(in_POSITION0.xy, 0.0, 1.0) + _Arr[gl_InstanceID] * 0.0; }\n#endif\n"
        "#ifdef FRAGMENT\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n",
        "Sized");
    ASSERT_TRUE(program->IsSupported());
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    GpuParameterStreamWriter(stream).Empty(int(parameters.constantBuffers.size()));
    Bind(program, &parameters, stream.data());
    // Passes 32 as the instancing size and no buffers. This comes after Bind, so the draw has to
    // switch away from the variant that was current at the bind.
    m_Device->SetConstantBuffers(nullptr, nullptr, 0, 32);
    ClearTo(0.0f, 0.0f, 0.0f);
    DrawTriangle(TriangleBuffer());
    const GLGpuProgram& gl = *static_cast<GLGpuProgram*>(program);
    EXPECT_EQ(gl.CurrentVariant().key, 32u);
    EXPECT_EQ(m_Device->GetCallLayer().GetProgram(), gl.CurrentVariant().program) << "the draw used the new variant";
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(GLProgramTest, ValuesAreLaidOutPerShapeInTheCacheAndInConstantBuffers)
{
    GpuProgram* program = MakeProgram(
        "#ifdef VERTEX\n#version 330\n"
        "uniform ivec3 _Counts;\n"
        "layout(std140) uniform Values { float _Weights[3]; mat3 _Basis; float _One; };\n"
        "void main() { gl_Position = vec4(_Counts, _Weights[2] + _Basis[2][2] + _One); }\n#endif\n",
        "Shapes");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& p = *m_Args.back()->createdParameters;
    ASSERT_EQ(p.constantBuffers.size(), 1u);
    const GpuConstantBuffer& block = p.constantBuffers[0];
    // The stream addresses a value by its position in the reflected list, so the found pointer is
    // turned into an index; -1 means the name is absent.
    const auto indexIn = [](const dynamic_array<GpuValueParameter>& values, const char* name) {
        const GpuValueParameter* found = FindValue(values, name);
        return found != nullptr ? int16_t(found - values.begin()) : int16_t(-1);
    };
    // Checked before the stream is written, since -1 must not go into it as an index.
    ASSERT_GE(indexIn(p.valueParams, "_Counts"), 0);
    ASSERT_GE(indexIn(block.values, "_Weights"), 0);
    ASSERT_GE(indexIn(block.values, "_Basis"), 0);

    dynamic_array<uint8_t> stream(kMemTempAlloc);
    // The parts have a fixed order: the program's own values, the values of its one block, each
    // list closed by EndValues, then textures, the end of the buffers, and samplers.
    GpuParameterStreamWriter writer(stream);
    // The fractions show that conversion cuts towards zero, 2.9 to 2 and -2.9 to -2. The fourth
    // number has no place in an ivec3.
    const float counts[4] = {2.9f, -2.9f, 3.0f, 7.0f};
    writer.Value(indexIn(p.valueParams, "_Counts"), 1, counts, 16);
    writer.EndValues();
    const float weights[3] = {1.0f, 2.0f, 3.0f};
    // The three floats lie 4 bytes apart in the stream; spreading them out for the block is left
    // to the code that reads it.
    writer.Value(indexIn(block.values, "_Weights"), 3, weights, 4);
    float basis[16];
    for (int i = 0; i < 16; ++i)
        basis[i] = float(i);
    writer.Value(indexIn(block.values, "_Basis"), 1, basis, 64);
    const float one = 1.0f;
    writer.Value(indexIn(block.values, "_One"), 1, &one, 4);
    writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);
    Bind(program, &p, stream.data());

    // The integer vector: three truncated words.
    const GLGpuProgram& gl = *static_cast<GLGpuProgram*>(program);
    const size_t entry = size_t(indexIn(p.valueParams, "_Counts"));
    // Entry offsets count 32-bit words from Values(), not bytes, and the words of an integer
    // uniform hold integers, hence the cast.
    const int32_t* words = reinterpret_cast<const int32_t*>(gl.m_UniformCache.Values() + gl.m_UniformCache.Entries()[entry].offset);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[1], -2);
    EXPECT_EQ(words[2], 3);

    // The block: scalars of an array widened to 16 bytes each, the 3x3 packed.
    const GLConstantBufferCache& buffers = m_Device->GetConstantBufferCache();
    const int index = buffers.FindIndex((uint64_t(uint32_t(block.size)) << 32) | uint32_t(block.nameId));
    ASSERT_GE(index, 0);
    const float* shadow = reinterpret_cast<const float*>(buffers.GetShadow(index));
    // index is a byte offset in the block, so dividing by 4 gives a position in floats. Elements
    // 16 bytes apart are four floats apart, hence + 4 and + 8 below.
    const int32_t weightsAt = FindValue(block.values, "_Weights")->index / 4;
    EXPECT_EQ(shadow[weightsAt + 0], 1.0f);
    EXPECT_EQ(shadow[weightsAt + 4], 2.0f);
    EXPECT_EQ(shadow[weightsAt + 8], 3.0f);
    const int32_t basisAt = FindValue(block.values, "_Basis")->index / 4;
    const float packed[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(shadow[basisAt + i], packed[i]) << i;
    EXPECT_EQ(shadow[FindValue(block.values, "_One")->index / 4], 1.0f);
}

// A record with more elements than its parameter has must not spill into the next
// parameter's values.
TEST_F(GLProgramTest, ARecordLongerThanItsParameterWritesOnlyItsElements)
{
    GLGpuProgram* program = static_cast<GLGpuProgram*>(MakeProgram(kTriangleProgram, "Triangle"));
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const int color = ValueIndex(parameters, "_Color");
    const int scale = ValueIndex(parameters, "_ColorScale");
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    GpuParameterStreamWriter writer(stream);
    // _Color takes one element, 1 to 4. The numbers 5 to 12 are surplus and must be dropped.
    const float three[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    writer.Value(int16_t(color), 3, three, 16);
    writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);
    Bind(program, &parameters, stream.data());
    const GLUniformCache& cache = program->m_UniformCache;
    const uint32_t* scaleWords = cache.Values() + cache.Entries()[size_t(scale)].offset;
    // Nothing was written to _ColorScale, so its words must still hold the NaN pattern the cache
    // fills new words with; surplus from _Color would have replaced it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(scaleWords[i], 0x7FC00000u) << i;
    // The last component of the first element arrived, so the long record was cut to size and not
    // refused as a whole.
    EXPECT_EQ(reinterpret_cast<const float*>(cache.Values() + cache.Entries()[size_t(color)].offset)[3], 4.0f);
}

TEST(GLUniformCacheTest, BuildFillsNewWordsWithNaNAndWritesStampOnlyChanges)
{
    dynamic_array<GpuValueParameter> parameters;
    // The first value is one float4 and the second an array of five: 4 + 20 = 24 words. Their
    // locations, 3 and 4, are the second number of each row.
    parameters.push_back({1, 3, 0, 0, 1, 4, 0});
    parameters.push_back({2, 4, 5, 0, 1, 4, 0});
    GLUniformCache cache;
    dynamic_array<int32_t> locations;
    cache.Build(parameters, locations);
    ASSERT_EQ(cache.ValueWordCount(), 24u);
    for (size_t i = 0; i < 24; ++i)
        ASSERT_EQ(cache.Values()[i], 0x7FC00000u);
    EXPECT_EQ(locations[1], 4);

    uint32_t value[4] = {1, 2, 3, 4};
    // The last argument is the stamp. The first call changes the words and stores 7; the second
    // finds them equal, returns false and leaves 7 in place.
    EXPECT_TRUE(cache.Write(0, value, 4, 7));
    EXPECT_FALSE(cache.Write(0, value, 4, 8)) << "the same float4 is stamped once";
    EXPECT_EQ(cache.Entries()[0].stamp, 7u);
    // Twenty zeros, written twice: the repeat is reported as a change although the words are
    // equal, so a true result for a long write does not prove that a value differs.
    uint32_t array[20] = {};
    EXPECT_TRUE(cache.Write(1, array, 20, 8));
    EXPECT_TRUE(cache.Write(1, array, 20, 9)) << "20 words are taken without comparing";

    // One more float makes 24 + 1 = 25 words. The rebuild may fill only the new word 24; word 0
    // must keep the 1 written earlier, or values already set would be lost.
    parameters.push_back({3, 5, 0, 0, 1, 1, 0});
    cache.Build(parameters, locations);
    EXPECT_EQ(cache.ValueWordCount(), 25u);
    EXPECT_EQ(cache.Values()[0], 1u) << "rebuilding keeps the existing words";
    EXPECT_EQ(cache.Values()[24], 0x7FC00000u);
}

// GL calls of a repeated draw, counted through a lookup that wraps the driver's.
int s_Uniform4Calls = 0;
int s_Matrix2Calls = 0;
// The driver's own functions, stored by CountingLookup when their names are looked up. The
// wrappers call through them, so they are valid only after the device has loaded its table.
decltype(&glUniform4fv) s_RealUniform4 = nullptr;
decltype(&glUniformMatrix2fv) s_RealMatrix2 = nullptr;
// Counts and then forwards the arguments unchanged, so a test can check calls and rendered pixels
// in the same draw.
void APIENTRY CountingUniform4(GLint location, GLsizei count, const GLfloat* value)
{
    ++s_Uniform4Calls;
    s_RealUniform4(location, count, value);
}
void APIENTRY CountingMatrix2(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    ++s_Matrix2Calls;
    s_RealMatrix2(location, count, transpose, value);
}
// The bits of each glMemoryBarrier call, in order of issue. It grows across draws and tests, so a
// test clears it before the part it measures.
std::vector<uint32_t> s_Barriers;
int s_IndirectDraws = 0;
decltype(&glMemoryBarrier) s_RealBarrier = nullptr;
decltype(&glDrawArraysIndirect) s_RealDrawIndirect = nullptr;
void APIENTRY CountingBarrier(GLbitfield bits)
{
    s_Barriers.push_back(bits);
    s_RealBarrier(bits);
}
void APIENTRY CountingDrawIndirect(GLenum mode, const void* offset)
{
    ++s_IndirectDraws;
    s_RealDrawIndirect(mode, offset);
}

// Returns the driver's address for all names but four. For those it keeps the real address and
// returns the wrapper, so the device calls the wrappers without knowing it.
GLProc CountingLookup(const char* name)
{
    GLProc real = reinterpret_cast<GLProc>(GetGLProcAddress(name));
    if (strcmp(name, "glMemoryBarrier") == 0)
    {
        s_RealBarrier = reinterpret_cast<decltype(&glMemoryBarrier)>(real);
        return reinterpret_cast<GLProc>(&CountingBarrier);
    }
    if (strcmp(name, "glDrawArraysIndirect") == 0)
    {
        s_RealDrawIndirect = reinterpret_cast<decltype(&glDrawArraysIndirect)>(real);
        return reinterpret_cast<GLProc>(&CountingDrawIndirect);
    }
    if (strcmp(name, "glUniform4fv") == 0)
    {
        s_RealUniform4 = reinterpret_cast<decltype(&glUniform4fv)>(real);
        return reinterpret_cast<GLProc>(&CountingUniform4);
    }
    if (strcmp(name, "glUniformMatrix2fv") == 0)
    {
        s_RealMatrix2 = reinterpret_cast<decltype(&glUniformMatrix2fv)>(real);
        return reinterpret_cast<GLProc>(&CountingMatrix2);
    }
    return real;
}

// The draw fixture with the counting lookup in place from before the device's set-up until after
// its tear-down.
class GLUniformUploadTest : public GLDrawTest
{
protected:
    void SetUp() override
    {
        // Has to come before the base set-up: the function table is filled from this lookup, and
        // slots filled earlier would go straight to the driver.
        SetGLFunctionLookup(&CountingLookup);
        GLDrawTest::SetUp();
    }
    void TearDown() override
    {
        // The base goes first, so the lookup is not taken away while the device is still there.
        GLDrawTest::TearDown();
        SetGLFunctionLookup(nullptr);
    }
};

TEST_F(GLUniformUploadTest, UnchangedValuesUploadNothingAndEveryShapeReachesGL)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    // Reset after Bind, so the counts below belong to the draw. One call each shows that the draw
    // does the uploading.
    s_Uniform4Calls = 0;
    s_Matrix2Calls = 0;
    DrawTriangle(vertices);
    EXPECT_EQ(s_Uniform4Calls, 1);
    EXPECT_EQ(s_Matrix2Calls, 1) << "the 2x2 matrix is uploaded with its own call";
    // Binding the same stream writes equal values into the cache, which reports no change, so
    // neither of the two draws has anything to send.
    Bind(program, &parameters, stream.data());
    DrawTriangle(vertices);
    DrawTriangle(vertices);
    EXPECT_EQ(s_Uniform4Calls, 1) << "the same values again upload nothing";
    EXPECT_EQ(s_Matrix2Calls, 1);
}

// Each invocation writes its own index plus 7. One group fills 16 values and ends with 15 + 7 =
// 22; two groups fill 32 and end with 31 + 7 = 38.
const char* const kFillProgram =
    "#version 430\n"
    "layout(local_size_x = 16) in;\n"
    "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
    "void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x + 7u; }\n";

// Barriers go out only for kinds a GPU write made necessary and the next operation
// needs: a dispatch does not need the buffer-update barrier, a read-back does.
TEST_F(GLUniformUploadTest, BarriersWaitForTheOperationThatNeedsThem)
{
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillProgram), strlen(kFillProgram));
    ASSERT_NE(program, nullptr);
    GfxBufferDesc desc;
    // 64 bytes are 16 values, exactly what one group of the fill program writes.
    desc.size = 64;
    desc.target = 4;
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, nullptr);
    m_Buffers.push_back(buffer);
    const ComputeBufferID id = m_Device->GetComputeBufferID(buffer);
    const uint32_t zeros[16] = {};
    // Cleared before the upload, so the loop below sees the barriers of both the upload and the
    // dispatch.
    s_Barriers.clear();
    m_Device->SetComputeBufferData(id, zeros, sizeof(zeros), 0);
    m_Device->BindComputeBuffer(id, 0, -1, 0, true, true);
    m_Device->DispatchComputeProgram(program, 1, 1, 1);
    for (uint32_t bits : s_Barriers)
        EXPECT_EQ(bits & GL_BUFFER_UPDATE_BARRIER_BIT, 0u) << "the upload's barrier waits; the dispatch does not need it";
    // The dispatch may have issued barriers of other kinds, so the read is measured against the
    // count reached here and not against zero.
    const size_t beforeRead = s_Barriers.size();
    uint32_t values[16] = {};
    m_Device->GetComputeBufferData(id, values, sizeof(values), 0);
    ASSERT_EQ(s_Barriers.size(), beforeRead + 1);
    EXPECT_EQ(s_Barriers.back(), uint32_t(GL_BUFFER_UPDATE_BARRIER_BIT));
    // 15 + 7, written by the last invocation. The zeros uploaded before would show if the read
    // came ahead of the dispatch.
    EXPECT_EQ(values[15], 22u);
    m_Device->GetComputeBufferData(id, values, sizeof(values), 0);
    EXPECT_EQ(s_Barriers.size(), beforeRead + 1) << "a second read after no new write issues nothing";
    m_Device->DestroyComputeProgram(program);
}

// A draw takes up the view and projection changes the device noted since the last one.
TEST_F(GLUniformUploadTest, ADrawTakesUpTheNotedViewAndProjectionChanges)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    Matrix4x4f matrix;
    matrix.SetIdentity();
    m_Device->SetViewMatrix(matrix);
    m_Device->SetProjectionMatrix(matrix);
    // Setting a matrix only notes the change, even for an identity matrix. Comparing the whole
    // mask also shows that no other bit is pending.
    EXPECT_EQ(m_Device->GetChangeMask(), uint32_t(kGfxChangedView | kGfxChangedProjection));
    // A draw without vertex buffers is enough here, since only the mask is checked and not the
    // picture.
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(m_Device->GetChangeMask(), 0u);
}

TEST_F(GLUniformUploadTest, IndirectDrawsAndDispatchesTakeTheirArgumentsFromBuffers)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    ClearTo(0.0f, 0.0f, 0.0f);
    s_IndirectDraws = 0;
    // A program is already bound, so it is the unknown id that stops the draw.
    m_Device->DrawNullGeometryIndirect(0, 12345, 0);
    EXPECT_EQ(s_IndirectDraws, 0) << "an id that names no compute buffer draws nothing";

    // The order GL defines for glDrawArraysIndirect: vertex count, instance count, first vertex,
    // base instance. This draws one triangle once.
    const uint32_t drawArguments[4] = {3, 1, 0, 0};
    GfxBufferDesc desc;
    desc.size = sizeof(drawArguments);
    desc.target = 0x44;
    GfxBuffer* arguments = m_Device->CreateBuffer(desc, drawArguments);
    m_Buffers.push_back(arguments);
    VertexStreamSource source;
    source.buffer = vertices;
    source.stride = 8;
    m_Device->DrawBuffersIndirect(nullptr, &source, 1, 0, m_Device->GetComputeBufferID(arguments), 0, m_Declaration, 1);
    EXPECT_EQ(s_IndirectDraws, 1);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{0, 255, 0, 255}));

    ComputeProgram* fill = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillProgram), strlen(kFillProgram));
    ASSERT_NE(fill, nullptr);
    // Two groups of 16 invocations. values[31] can be 31 + 7 = 38 only if the second group ran, so
    // the check proves that the counts came from the buffer.
    const uint32_t dispatchArguments[3] = {2, 1, 1};
    // The descriptor is used again with its target unchanged, as this buffer holds arguments too;
    // the output buffer below gets a target of its own.
    desc.size = sizeof(dispatchArguments);
    GfxBuffer* dispatch = m_Device->CreateBuffer(desc, dispatchArguments);
    m_Buffers.push_back(dispatch);
    desc.size = 32 * 4;
    desc.target = 4;
    GfxBuffer* out = m_Device->CreateBuffer(desc, nullptr);
    m_Buffers.push_back(out);
    m_Device->BindComputeBuffer(m_Device->GetComputeBufferID(out), 0, -1, 0, true, true);
    m_Device->DispatchComputeProgramIndirect(fill, m_Device->GetComputeBufferID(dispatch), 0);
    uint32_t values[32] = {};
    m_Device->GetComputeBufferData(m_Device->GetComputeBufferID(out), values, sizeof(values), 0);
    EXPECT_EQ(values[31], 38u);
    m_Device->DestroyComputeProgram(fill);
}

// A texture a draw wrote as an image and that is then sampled raises the fetch
// barrier once, before the next draw; binding it again without a new write does not.
TEST_F(GLUniformUploadTest, SamplingAWrittenTextureIssuesTheFetchBarrierOnce)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    const TextureID texture = m_Device->CreateTextureID();
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels.data(), pixels.size(), 16, 16, 4 /* RGBA32 */, 1, 0, 0);
    Bind(program, &parameters, stream.data());
    // Drawing while the texture is a random-write target is what marks it as written. The target
    // is then cleared, so the later draws only sample it.
    m_Device->SetRandomWriteTargetTexture(0, texture);
    DrawTriangle(vertices);
    m_Device->ClearRandomWriteTargets();
    // Tests the single bit, as one glMemoryBarrier call may carry several kinds at once.
    const auto fetches = [] {
        return std::count_if(s_Barriers.begin(), s_Barriers.end(), [](uint32_t bits) { return (bits & GL_TEXTURE_FETCH_BARRIER_BIT) != 0; });
    };
    // Drops what the writing draw itself issued, so that the count starts with the sampling draws.
    s_Barriers.clear();
    GfxTextureParam binding = {};
    binding.unit = 0;
    binding.textureID = texture;
    m_Device->SetTextures(1, 1, &binding);
    DrawTriangle(vertices);
    EXPECT_EQ(fetches(), 1);
    m_Device->SetTextures(1, 1, &binding);
    DrawTriangle(vertices);
    EXPECT_EQ(fetches(), 1) << "no new write, no new barrier";
    m_Device->DeleteTexture(texture);
}

// A grab or an upload into a texture that a draw wrote as an image issues the
// texture-update barrier first, once per write.
TEST_F(GLUniformUploadTest, AGrabOrUploadAfterImageWritesIssuesTheTextureUpdateBarrierOnce)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    RenderSurfaceBase* target = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 1, 1, kTexDim2D, 0, 0);
    ASSERT_NE(target, nullptr);
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    const auto updates = [] {
        return std::count_if(s_Barriers.begin(), s_Barriers.end(), [](uint32_t bits) { return (bits & GL_TEXTURE_UPDATE_BARRIER_BIT) != 0; });
    };
    // Brings the target into the written state again and then empties the barrier list, so that
    // each part below counts from zero.
    const auto writeAsImage = [&] {
        Bind(program, &parameters, stream.data());
        m_Device->SetRandomWriteTargetTexture(0, target->textureID);
        DrawTriangle(vertices);
        m_Device->ClearRandomWriteTargets();
        s_Barriers.clear();
    };
    writeAsImage();
    m_Device->GrabIntoRenderTexture(target, 0, 0, 16, 16);
    EXPECT_EQ(updates(), 1) << "a grab";
    // The list is not cleared in between, so a count still at 1 means that this grab added
    // nothing.
    m_Device->GrabIntoRenderTexture(target, 0, 0, 16, 16);
    EXPECT_EQ(updates(), 1) << "a second grab after no new write";
    // A new image write makes the barrier due once more, this time for the upload path.
    writeAsImage();
    m_Device->UploadTextureSubData2D(target->textureID, pixels.data(), pixels.size(), 0, 0, 0, 16, 16, 4 /* RGBA32 */, 0);
    EXPECT_EQ(updates(), 1) << "an upload";
    m_Device->UploadTextureSubData2D(target->textureID, pixels.data(), pixels.size(), 0, 0, 0, 16, 16, 4 /* RGBA32 */, 0);
    EXPECT_EQ(updates(), 1) << "a second upload after no new write";
    m_Device->DestroyRenderSurface(target);
}

// An sRGB texture has no image format: a draw writing it as a random-write target
// binds a linear RGBA8 view of it, made once and deleted with the texture.
TEST_F(GLUniformUploadTest, AnSRGBRandomWriteTargetIsBoundThroughALinearView)
{
    // In linear colour space the sRGB flag of the upload below leads to an sRGB format, which the
    // check of internalFormat confirms before anything relies on it.
    SetActiveColorSpaceQuery([] { return int(kLinearColorSpace); });
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    const TextureID texture = m_Device->CreateTextureID();
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    m_Device->UploadTexture2D(texture, kTexDim2D, pixels.data(), pixels.size(), 16, 16, 4 /* RGBA32 */, 1, 0, 1 /* sRGB */);
    const GLTextureObject* object = FindGLTexture(texture);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(GetGLFormat(object->format).internalFormat, uint32_t(GL_SRGB8_ALPHA8));
    typedef void (*GetIntegeri)(unsigned, unsigned, int*);
    const auto getIndexed = reinterpret_cast<GetIntegeri>(LookupGLFunction("glGetIntegeri_v"));
    ASSERT_NE(getIndexed, nullptr);
    Bind(program, &parameters, stream.data());
    m_Device->SetRandomWriteTargetTexture(0, texture);
    // After each of the two draws GL itself is asked what sits at image unit 0: it has to be the
    // view with its linear format, and not the texture's own name.
    for (int draw = 0; draw < 2; ++draw)
    {
        DrawTriangle(vertices);
        int name = 0;
        int format = 0;
        getIndexed(GL_IMAGE_BINDING_NAME, 0, &name);
        getIndexed(GL_IMAGE_BINDING_FORMAT, 0, &format);
        EXPECT_NE(object->viewName, 0u);
        EXPECT_NE(uint32_t(name), object->name);
        EXPECT_EQ(uint32_t(name), object->viewName) << draw;
        EXPECT_EQ(format, GL_RGBA8);
    }
    m_Device->ClearRandomWriteTargets();
    // Copied out first, because object describes the texture that the next line deletes.
    const uint32_t view = object->viewName;
    m_Device->DeleteTexture(texture);
    typedef unsigned char (*IsTexture)(unsigned);
    const auto isTexture = reinterpret_cast<IsTexture>(LookupGLFunction("glIsTexture"));
    ASSERT_NE(isTexture, nullptr);
    // glIsTexture gives false for a deleted name, so this shows that the view went together with
    // its texture.
    EXPECT_FALSE(isTexture(view));
}

TEST_F(GLDrawTest, RandomWriteTargetsAcceptEightIndices)
{
    LogCapture capture;
    EXPECT_FALSE(m_Device->HasRandomWriteTargets());
    // 7 is the last of the eight indices and 8, used next, the first one refused. Buffers and
    // textures share the range.
    m_Device->SetRandomWriteTargetBuffer(7, 5);
    EXPECT_TRUE(m_Device->HasRandomWriteTargets());
    m_Device->SetRandomWriteTargetTexture(8, 3);
    EXPECT_TRUE(capture.HasMessage("Random write target index out of bounds"));
    // Clearing must also drop the buffer set at the last index, or later draws would go on binding
    // it.
    m_Device->ClearRandomWriteTargets();
    EXPECT_FALSE(m_Device->HasRandomWriteTargets());
}
}
