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
}
