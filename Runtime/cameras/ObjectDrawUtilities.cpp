/*
 * Passes an object's transform to the graphics device and decides from the current quality level
 * whether a material's pass may draw. The pass check consults the quality setting only when the
 * pass's own requirement bit asks for it.
 */
#include "Runtime/cameras/ObjectDrawUtilities.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"

namespace
{
// Bit 0 of a pass's requirement bits: it draws only with soft vegetation on.
constexpr uint32_t kObjectDrawNeedsSoftVegetation = 1u;
} // namespace

void ApplyObjectToWorldMatrix(const Matrix4x4f& matrix, int32_t transformType)
{
    GetGfxDevice()->SetWorldMatrixAndType(matrix, uint32_t(transformType));
}

uint8_t GetSoftVegetationSetting()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // The level count is tested before GetCurrent, so the current level is read only when one
    // exists.
    return quality != nullptr && quality->GetLevelCount() > 0 && quality->GetCurrent().softVegetation ? 1 : 0;
}

bool IsPassAllowedByQualitySettings(int32_t passIndex, const Material& material)
{
    const Shader* shader = material.GetShader();
    if (shader == nullptr)
        shader = Shader::GetErrorShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const RuntimeSubShader* subShader = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    // With no active subshader, or an index outside its passes such as -1, there is no requirement
    // to test, so the answer is true.
    if (subShader == nullptr || passIndex < 0 || size_t(passIndex) >= subShader->passes.size())
        return true;
    const uint32_t requirements = subShader->passes[size_t(passIndex)]->flags;
    return (requirements & kObjectDrawNeedsSoftVegetation) == 0 || GetSoftVegetationSetting() != 0;
}
