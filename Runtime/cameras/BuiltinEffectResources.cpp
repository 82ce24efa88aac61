#include "Runtime/cameras/BuiltinEffectResources.h"

#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"

EffectQuadVertexFormat::EffectQuadVertexFormat()
{
    BuildInterleavedChannelLayout(int32_t(kChannels), DefaultChannelFormats, layout);
    RegisterStaticVertexFormat(record, kChannels, &layout);
}

BuiltinEffectMaterial::BuiltinEffectMaterial(BuiltinShaderType type)
    : m_Type(type), m_Cleanup(nullptr, Forget, 0, this)
{
}

BuiltinEffectMaterial::~BuiltinEffectMaterial()
{
    m_Cleanup.Unregister();
}

void BuiltinEffectMaterial::Forget(void* self)
{
    static_cast<BuiltinEffectMaterial*>(self)->m_Material = nullptr;
}

Material* BuiltinEffectMaterial::Get()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& setting = settings->GetBuiltinShaderSettings(m_Type);
    if (setting.m_Mode == 0)
        return nullptr;
    setting.GetOrCreateMaterial(&m_Material, 1);
    const Shader* shader = m_Material != nullptr ? m_Material->GetShader() : nullptr;
    return shader != nullptr && shader->GetInstanceID() == setting.m_Shader ? m_Material : nullptr;
}
