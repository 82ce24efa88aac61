#include "Runtime/cameras/BuiltinShaderMaterial.h"

#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"

BuiltinShaderMaterial::BuiltinShaderMaterial(BuiltinShaderType type, int32_t minimumPassCount)
    : m_Type(type), m_MinimumPassCount(minimumPassCount), m_Cleanup(nullptr, Forget, 0, this)
{
}

BuiltinShaderMaterial::~BuiltinShaderMaterial()
{
    m_Cleanup.Unregister();
}

void BuiltinShaderMaterial::Forget(void* self)
{
    static_cast<BuiltinShaderMaterial*>(self)->m_Material = nullptr;
}

Material* BuiltinShaderMaterial::Get()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& setting = settings->GetBuiltinShaderSettings(m_Type);
    if (setting.m_Mode == 0 && m_Type == kBuiltinShaderDeferredReflections)
        return nullptr;
    setting.GetOrCreateMaterial(&m_Material, m_MinimumPassCount);
    const Shader* shader = m_Material != nullptr ? m_Material->GetShader() : nullptr;
    return shader != nullptr && shader->GetInstanceID() == setting.m_Shader ? m_Material : nullptr;
}
