/*
 * Runs BuildGLSLProgram on texts made of stage blocks, against a fake GL that records the calls
 * and the shader sources it receives. A test sets the capabilities first, because the build reads
 * them, then builds and compares the recorded sources, the calls, the captured log and the
 * program's fields with what it expects. The layer and the program object are shared by all builds
 * of one test, so a test that builds again destroys the earlier variants first.
 */
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class GLSLProgramTest : public FakeGLTest
{
protected:
    void SetUp() override
    {
        FakeGLTest::SetUp();
        InitAndReset(m_Layer, kGLLevelCore45);
        // Starts the record empty, so that index 0 is the first stage text of the test's own
        // build.
        fake.shaderSources.clear();
    }
    // Builds a program object from a text; the stage texts GL received are in
    // fake.shaderSources in compile order.
    bool Build(const std::string& text, uint32_t& mask)
    {
        // Overwrites the caller's value with all ones, so that a build which fails without
        // touching the mask can be told from one that wrote it.
        mask = 0xFFFFFFFFu;
        return BuildGLSLProgram(m_Layer, m_Program, EngineString(text.c_str()), mask);
    }
    void TearDown() override
    {
        // The variants are destroyed through the layer while the fake GL is still set up.
        m_Program.DestroyVariants(m_Layer);
        FakeGLTest::TearDown();
    }

    GLCallLayer m_Layer;
    GLGpuProgram m_Program;
};

// The body must end in a line break, or the #endif would not start a line of its own.
std::string Block(const char* stage, const std::string& body)
{
    return std::string("#ifdef ") + stage + "\n" + body + "#endif\n";
}

TEST_F(GLSLProgramTest, InstancingSizeIsWrittenOverTheThirdAndLaterUsesAndTheTextsAreKept)
{
    const std::string use = "uniform vec4 a[QUARN_RUNTIME_INSTANCING_ARRAY_SIZE];\n";
    struct Case
    {
        int size;
        int uses;
        const char* written;
        size_t positions;
    };
    // The name is 35 characters long, and the number is padded with blanks to the same length, so
    // writing it moves nothing else in the text. The positions count the uses after the first two:
    // 4 uses give 2, 3 give 1, and 2 give none, so nothing is written.
    for (const Case& c : {Case{128, 4, "128                                ", 2}, Case{2, 3, "2                                  ", 1},
             Case{128, 2, nullptr, 0}})
    {
        m_Program.DestroyVariants(m_Layer);
        // Emptied by hand, so that the count checked below belongs to this case alone.
        for (auto& positions : m_Program.m_InstancingPositions)
            positions.clear();
        fake.shaderSources.clear();
        GetGLCaps().instancingArraySize = c.size;
        std::string body;
        for (int i = 0; i < c.uses; ++i)
            body += use;
        body += "in vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n";
        uint32_t mask = 0;
        ASSERT_TRUE(Build(Block("VERTEX", body), mask));
        EXPECT_EQ(m_Program.m_InstancingPositions[kGLSLVertex].size(), c.positions);
        EXPECT_FALSE(m_Program.m_KeptTexts[kGLSLVertex].empty()) << "texts are kept whenever the name occurs";
        EXPECT_STREQ(GetMemoryLabelName(m_Program.m_KeptTexts[kGLSLVertex].get_memory_label()), GetMemoryLabelName(kMemShader));
        ASSERT_EQ(fake.shaderSources.size(), 1u);
        const std::string& sent = fake.shaderSources[0];
        if (c.written != nullptr)
        {
            EXPECT_EQ(strlen(c.written), 35u);
            EXPECT_NE(sent.find(std::string("a[") + c.written + "]"), std::string::npos) << sent;
        }
        // The first two uses are never replaced.
        EXPECT_EQ(sent.find("QUARN_RUNTIME_INSTANCING_ARRAY_SIZE"), sent.find("uniform vec4 a[") + 15);
    }
}

TEST_F(GLSLProgramTest, ESLevelsGetAVersionLineAndAPrecisionStatementBeforeTheFirstDeclaration)
{
    GetGLCaps().level = kGLLevelES30;
    GetGLCaps().hasFragmentHighPrecision = true;
    const std::string vertex = "#version 300 es\nin vec4 in_POSITION0;\nvoid main() { gl_Position = in_POSITION0; }\n";
    const std::string fragment = "#extension GL_EXT_foo : enable\n// colour\nvarying lowp vec4 c;\nvoid main() {}\n";
    uint32_t mask = 0;
    ASSERT_TRUE(Build(Block("VERTEX", vertex) + Block("FRAGMENT", fragment), mask));
    ASSERT_EQ(fake.shaderSources.size(), 2u);
    // A reverse search from position 0 can only match at the start of the text.
    EXPECT_EQ(fake.shaderSources[0].rfind("#version 300 es", 0), 0u) << "a vertex text with a version keeps it alone";
    // The fragment text has no version of its own and gets 100, although the level is ES 3.0. The
    // version must be the first thing in a GLSL text, and the precision statement must follow the
    // #extension line, since extension directives have to precede any code. The closing line break
    // is trimmed.
    EXPECT_EQ(fake.shaderSources[1],
        "#version 100\n#extension GL_EXT_foo : enable\n// colour\nprecision highp float;\nvarying lowp vec4 c;\nvoid main() {}");

    fake.shaderSources.clear();
    m_Program.DestroyVariants(m_Layer);
    GetGLCaps().level = kGLLevelCore45;
    ASSERT_TRUE(Build(Block("FRAGMENT", fragment), mask));
    EXPECT_EQ(fake.shaderSources[0].find("precision"), std::string::npos) << "desktop levels insert nothing";
}

TEST_F(GLSLProgramTest, FindCodeStartSkipsWhiteSpaceCommentsAndDirectives)
{
    struct Case
    {
        const char* text;
        size_t start;
    };
    // The first text skips 3 characters of white space, 5 of comment and 12 of directive, giving
    // 20. A comment sharing a directive's line is skipped too, and the x after it is found at 13.
    // With no code at all, or an unclosed comment, the result is the length of the text.
    for (const Case& c : {Case{"  \n// a\n#define X 1\nfloat", 20}, Case{"/* open", 7}, Case{"#if A /* c */x\n", 13},
             Case{"/* a */ /* b */\tv", 16}, Case{"   ", 3}, Case{"// only", 7}})
        EXPECT_EQ(FindGLSLCodeStart(c.text, strlen(c.text)), c.start) << c.text;
}

TEST_F(GLSLProgramTest, VertexTexturesWithoutUnitsAreReportedAndTheVertexStageDropped)
{
    GetGLCaps().hasVertexTextureUnits = 0;
    LogCapture capture;
    uint32_t mask = 0;
    // The result is not checked here; the test looks only at the log and the number of shaders
    // created.
    Build(Block("VERTEX", "uniform sampler2D t;\nvoid main() { gl_Position = texture2D(t, vec2(0.0)); }\n") +
              Block("FRAGMENT", "void main() {}\n"),
        mask);
    EXPECT_TRUE(capture.HasMessage("GLES20: vprog textures are used, but not supported."));
    EXPECT_EQ(fake.Count("glCreateShader"), 1u) << "only the fragment stage is compiled";
}

TEST_F(GLSLProgramTest, EmptyDriverLogsGiveTheirOwnMessages)
{
    fake.infoLog = "";
    uint32_t mask = 0;
    {
        fake.compileStatus = 0;
        LogCapture capture;
        EXPECT_FALSE(Build(Block("FRAGMENT", "void main() {}\n"), mask));
        EXPECT_TRUE(capture.HasMessage("GLSL compilation failed, no infolog provided"));
        EXPECT_EQ(fake.Count("glCreateProgram"), 0u);
        // A failed compile never reaches glCreateProgram, so the name stays 0. The failed link
        // below had a program, and its variant ends with the invalid name instead.
        EXPECT_EQ(m_Program.m_Variants.back().program, 0u);
    }
    m_Program.DestroyVariants(m_Layer);
    {
        // Compilation has to succeed again, or the build would stop before the link.
        fake.compileStatus = 1;
        fake.linkStatus = 0;
        LogCapture capture;
        EXPECT_FALSE(Build(Block("FRAGMENT", "void main() {}\n"), mask));
        EXPECT_TRUE(capture.HasMessage("-------- GLSL link failed, no info log provided."));
        EXPECT_EQ(m_Program.m_Variants.back().program, kInvalidGLName);
    }
}

// The vertex input feeds the mask's channels to locations 0, 1, 2 ...: every name
// of one channel must get that channel's one location.
TEST_F(GLSLProgramTest, EveryNameOfAChannelSharesOneLocation)
{
    uint32_t mask = 0;
    ASSERT_TRUE(Build(Block("VERTEX",
                          "in vec4 _glesVertex; in vec4 in_POSITION0; in vec4 in_COLOR0;\n"
                          "void main() { gl_Position = _glesVertex + in_POSITION0 + in_COLOR0; }\n"),
        mask));
    // Bits 0 and 2 are set: both position names share one channel, and colour is the other.
    // Locations are numbered over the channels in use, so with bit 1 absent colour gets location 1
    // and not 2.
    EXPECT_EQ(mask, 0x5u);
    const auto binds = fake.CallsOf("glBindAttribLocation");
    ASSERT_EQ(binds.size(), 3u);
    EXPECT_EQ(fake.attributeNames[0], "_glesVertex");
    // Argument 1 of glBindAttribLocation is the location; the fake keeps the names in a list of
    // their own, in the same order.
    EXPECT_EQ(binds[0].args[1], 0.0);
    EXPECT_EQ(fake.attributeNames[1], "in_POSITION0");
    EXPECT_EQ(binds[1].args[1], 0.0);
    EXPECT_EQ(fake.attributeNames[2], "in_COLOR0");
    EXPECT_EQ(binds[2].args[1], 1.0);
}

// Channels past the platform's attribute limit could never be fed: the build fails.
TEST_F(GLSLProgramTest, TooManyAttributesFailTheBuild)
{
    GetGLCaps().maxVertexAttributes = 2;
    LogCapture capture;
    uint32_t mask = 0;
    // Three channels against a limit of two. Compiling and linking succeed in the fake, so the
    // attribute count alone fails the build.
    EXPECT_FALSE(Build(Block("VERTEX", "in vec4 in_POSITION0, in_NORMAL0, in_COLOR0;\nvoid main() {}\n"), mask));
    EXPECT_TRUE(capture.HasMessage("Shader uses too many vertex attributes for this platform (max is 2)"));
    EXPECT_EQ(mask, 0xFFFFFFFFu) << "the caller's mask is left alone";
    EXPECT_EQ(m_Program.m_Variants.back().program, kInvalidGLName) << "the linked program is deleted";
}

TEST_F(GLSLProgramTest, StagesTakeTheCommonTextAndAbsentStagesStayAbsent)
{
    uint32_t mask = 0;
    // A geometry block of two blank characters gets no common text and trims to
    // nothing: no geometry stage.
    ASSERT_TRUE(Build("// common\n" + Block("FRAGMENT", "void main() {}\n") + "#ifdef GEOMETRY \n#endif\n", mask));
    ASSERT_EQ(fake.shaderSources.size(), 1u);
    // The first line break ends the common text, the second is the one after the #ifdef line, and
    // the last one of the block is trimmed.
    EXPECT_EQ(fake.shaderSources[0], "// common\n\nvoid main() {}");
    // Common text alone does not make a stage: there is no vertex block, so there is no vertex
    // stage.
    EXPECT_FALSE(m_Program.m_HasStage[kGLSLVertex]);
    EXPECT_TRUE(m_Program.m_HasStage[kGLSLFragment]);
    EXPECT_FALSE(m_Program.m_HasStage[kGLSLGeometry]);
}

TEST_F(GLSLProgramTest, ClipDistanceNumbersAreOredIntoTheMask)
{
    GetGLCaps().hasClipDistance = true;
    uint32_t mask = 0;
    ASSERT_TRUE(Build(Block("VERTEX",
                          "out float HLSLcc_ClipDistances_3;\nout float HLSLcc_ClipDistances_4;\n"
                          "void main() { HLSLcc_ClipDistances_3 = 0.0; HLSLcc_ClipDistances_4 = 1.0; gl_Position = vec4(0.0); }\n"),
        mask));
    // The numbers in the names are combined as they are, not used as bit positions: 3 | 4 is 7,
    // where shifted bits would give 8 | 16 = 24.
    EXPECT_EQ(m_Program.m_ClipDistanceMask, 7u);
}
}
