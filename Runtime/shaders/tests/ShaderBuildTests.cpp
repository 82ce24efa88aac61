#include "Runtime/shaders/ShaderBuild.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/tests/RuntimeShaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

// How a parsed form becomes a runtime shader: the passes' tags and render state, use
// passes, fallbacks, and shaders that name each other while they are being built.

namespace
{
class ShaderBuildTest : public RuntimeShaderTest
{
public:
    void SetUp() override
    {
        RuntimeShaderTest::SetUp();
        m_Mapper = static_cast<ScriptMapper*>(
            Object::Produce(&ScriptMapper::s_TypeRecord, &ScriptMapper::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(m_Mapper);
        GetManagerContext().SetManager(kManagerScriptMapper, m_Mapper);
    }
    void TearDown() override
    {
        GetManagerContext().SetManager(kManagerScriptMapper, nullptr);
        RuntimeShaderTest::TearDown();
    }
    // A shader as a file gives it: read, known to the name registry by its stored
    // name, and waiting for its build.
    Shader* Load(const SerializedShader& form)
    {
        Shader* shader =
            static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.push_back(shader);
        shader->GetOrCreateParsedForm() = form;
        shader->AwakeOnLoadThread();
        m_Mapper->SetShaderName(form.m_Name, shader->GetInstanceID());
        return shader;
    }

    ScriptMapper* m_Mapper = nullptr;
};

SerializedPass UsePass(const char* useName)
{
    SerializedPass pass;
    pass.m_Type = kSerializedPassUse;
    pass.m_UseName = useName;
    return pass;
}
} // namespace

// A shader found by name while its own build runs has no runtime form yet: the
// lookup gets nothing from it instead of building it again inside its own build.
TEST_F(ShaderBuildTest, ShadersThatNameEachOtherWhileBuildingFindNothingInEachOther)
{
    SerializedShader first = OnePass("Cycle/First", "ForwardBase");
    first.m_FallbackName = "Cycle/Second";
    SerializedShader second = OnePass("Cycle/Second", "ForwardBase");
    second.m_FallbackName = "Cycle/First";
    Shader* a = Load(first);
    Shader* b = Load(second);
    SerializedShader self = OnePass("Cycle/Self", "ForwardBase");
    self.m_SubShaders.push_back(MakeSubShader({UsePass("Cycle/Self/P")}));
    Shader* c = Load(self);

    LogCapture log;
    a->Awake(0);
    c->Awake(0);
    const std::string printed = Joined(log);
    EXPECT_NE(printed.find("Shader 'Cycle/Second': failed to set fallback shader 'Cycle/First'\n"), std::string::npos) << printed;
    ASSERT_NE(nullptr, a->GetRuntimeShader());
    ASSERT_NE(nullptr, b->GetRuntimeShader());
    EXPECT_EQ(2, a->GetRuntimeShader()->GetSubShaderCount()) << "its own and the built second's";
    EXPECT_EQ(1, b->GetRuntimeShader()->GetSubShaderCount());
    EXPECT_EQ(b->GetRuntimeShader()->GetSubShader(0).passes[0], a->GetRuntimeShader()->GetSubShader(1).passes[0]);
    ASSERT_NE(nullptr, c->GetRuntimeShader());
    EXPECT_EQ(1, c->GetRuntimeShader()->GetSubShaderCount()) << "the use of its own pass found nothing";
    EXPECT_TRUE(c->IsSupported());
}
