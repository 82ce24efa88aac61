#include "Runtime/cameras/BuiltinShaderSettings.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

template<class TransferFunction>
void BuiltinShaderSettings::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Mode, "m_Mode");
    ReferenceByID<kShaderReferenceTypeString> shader;
    shader.instanceID = m_Shader;
    transfer.Transfer(shader, "m_Shader");
    m_Shader = shader.instanceID;
}

QUARN_INSTANTIATE_TRANSFERS(BuiltinShaderSettings);

void BuiltinShaderSettings::GetOrCreateMaterial(Material** cache, int32_t minimumPassCount) const
{
    if (m_Shader == 0)
        return;
    Object* object = InstanceIDToObject(m_Shader);
    if (object == nullptr || !object->IsDerivedFrom(&Shader::s_TypeRecord))
        return;
    Shader* shader = static_cast<Shader*>(object);
    const RuntimeShader* runtime = shader->GetRuntimeShader();
    const RuntimeSubShader* active = runtime != nullptr && runtime->GetSubShaderCount() > 0 ? runtime->GetActiveSubShader() : nullptr;
    if (active == nullptr || int32_t(active->passes.size()) < minimumPassCount)
    {
        LogMessage(FormatString("This custom render path shader needs to have at least %i passes.", minimumPassCount).c_str(), 0, "",
            __LINE__, 1, shader->GetInstanceID());
        return;
    }
    if (*cache == nullptr)
        *cache = Material::CreateMaterial(shader, 61);
    else if ((*cache)->GetShader() != shader)
        (*cache)->SetShader(shader);
}
