#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/tests/GLFakeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string s_LastLabel;

void LabelObject(unsigned type, unsigned object, int length, const char* label)
{
    FakeGL::Current()->calls.push_back(FakeGLCall{"glLabelObjectEXT", {double(type), double(object), double(length)}});
    s_LastLabel = label;
}

using GLObjectLabelTest = FakeGLTest;

TEST_F(GLObjectLabelTest, LabelsGoThroughTheEXTExtensionOnly)
{
    fake.overrides["glLabelObjectEXT"] = reinterpret_cast<GLProc>(&LabelObject);
    fake.extensions = {"GL_KHR_debug"};
    GLCallLayer layer;
    InitAndReset(layer, kGLLevelCore45);
    layer.SetObjectLabel(7, 12, "albedo");
    EXPECT_EQ(fake.Count("glLabelObjectEXT"), 0u);

    fake.extensions = {"GL_EXT_debug_label"};
    InitAndReset(layer, kGLLevelCore45);
    layer.SetObjectLabel(7, 12, "albedo");
    ASSERT_EQ(fake.Count("glLabelObjectEXT"), 1u);
    EXPECT_EQ(fake.Last("glLabelObjectEXT")->args, (std::vector<double>{0x1702, 12, 0})); // GL_TEXTURE, length 0
    EXPECT_EQ(s_LastLabel, "albedo");
    layer.SetObjectLabel(0, 3, "vertices");
    EXPECT_EQ(fake.Last("glLabelObjectEXT")->args[0], 0x9151); // GL_BUFFER_OBJECT_EXT
    layer.SetObjectLabel(10, 3, "no such kind");
    EXPECT_EQ(fake.Count("glLabelObjectEXT"), 2u);
}

// Program names go through the same EXT entry point as every other label: a driver
// with GL_EXT_debug_label and without the KHR_debug entry points gets a label, not a
// call through an empty slot, and one with KHR_debug alone gets nothing.
TEST_F(GLObjectLabelTest, ProgramVariantsAreLabelledThroughTheEXTExtension)
{
    fake.overrides["glLabelObjectEXT"] = reinterpret_cast<GLProc>(&LabelObject);
    const struct
    {
        const char* extension;
        size_t labels;
    } cases[] = {
        {"GL_EXT_debug_label", 1},
        {"GL_KHR_debug", 0},
    };
    for (const auto& test : cases)
    {
        fake.extensions = {test.extension};
        GLCallLayer layer;
        InitAndReset(layer, kGLLevelCore45);
        GLGpuProgram program;
        program.m_Variants.resize_initialized(2);
        program.m_Variants[0].program = 5;
        program.m_Variants[1].program = 0xFFFFFFFFu; // a variant whose build failed
        program.SetName(layer, "Lit");
        EXPECT_EQ(fake.Count("glLabelObjectEXT"), test.labels) << test.extension;
        if (test.labels != 0)
        {
            ASSERT_NE(fake.Last("glLabelObjectEXT"), nullptr);
            EXPECT_EQ(fake.Last("glLabelObjectEXT")->args, (std::vector<double>{0x8B40, 5, 0})); // GL_PROGRAM_OBJECT_EXT
            EXPECT_EQ(s_LastLabel, "Lit");
        }
        program.m_Variants.clear();
    }
}
}

