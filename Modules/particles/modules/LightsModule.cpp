#include "Modules/particles/modules/LightsModule.h"

#include "Runtime/cameras/Light.h"
#include "Runtime/objects/Object.h"

LightsModule::LightsModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , light(0)
    , ratio(0.0f)
    , randomDistribution(1)
    , useParticleColor(1)
    , sizeAffectsRange(1)
    , alphaAffectsIntensity(1)
    , rangeCurve(label)
    , intensityCurve(label)
    , maxLights(20)
    , m_Random(0)
    , m_RatioAccumulator(0.0f)
    , m_TemplateLightID(0)
    , m_TemplateRange(1.0f)
{
    Reset();
}

void LightsModule::Reset()
{
    SetEnabled(false);
    ratio = 0.0f;
    randomDistribution = 1;
    useParticleColor = 1;
    sizeAffectsRange = 1;
    alphaAffectsIntensity = 1;
    rangeCurve.Reset(kMinMaxCurveConstant, 1.0f);
    intensityCurve.Reset(kMinMaxCurveConstant, 1.0f);
    maxLights = 20;
    m_RatioAccumulator = 0.0f;
    ReleaseLights();
}

void LightsModule::Clamp()
{
    const float limitMax = std::numeric_limits<float>::max();
    ratio = std::clamp(AtLeast(ratio, 0.0f), 0.0f, 1.0f);
    ClampModuleCurve(rangeCurve, 0.0f, limitMax);
    ClampModuleCurve(intensityCurve, 0.0f, limitMax);
    maxLights = std::max(maxLights, 0);
}

void LightsModule::ReleaseLights()
{
    // No light record is handed out yet: forgetting the template is all there is.
    m_TemplateLightID = 0;
    m_TemplateRange = 1.0f;
}

void LightsModule::RefreshTemplate()
{
    Object* object = light != 0 ? InstanceIDToObject(light) : nullptr;
    if (object == nullptr || !object->IsDerivedFrom(&Light::s_TypeRecord))
    {
        m_TemplateRange = 1.0f;
        return;
    }
    m_TemplateLightID = object->GetInstanceID();
    m_TemplateRange = static_cast<Light*>(object)->GetRange();
}
