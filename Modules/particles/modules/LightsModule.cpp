/*
 * Gives a share of a system's particles a light each, built from one template light.
 * RefreshTemplate resolves the template and keeps a reference to its data, OnParticlesEmitted
 * marks particles in the light bits, Update fills one record per marked particle, and
 * AddCulledLights passes usable records to a camera. A record stays in the active list until its
 * count is back to 1; then it moves to the free list, from which Update takes before it allocates.
 * Update therefore writes only to records that nobody else references, and it does nothing but
 * recycle until RefreshTemplate has found a light.
 */
#include "Modules/particles/modules/LightsModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/utilities/CRC32.h"

#include <cmath>
#include <cstring>

namespace
{
// Per-purpose offsets of the particle's seed: the range and intensity curves' randoms.
constexpr uint32_t kLightRangeRandom = 0u - 0x555F67D6u;
// The sum with the seed wraps in 32 bits. A different offset from the range's gives one particle
// two unrelated factors, and both stay the same from update to update.
constexpr uint32_t kLightIntensityRandom = 0x5B5B290Au;

// A name's place here is the index that GetAnimatedProperty and SetAnimatedProperty switch on, so
// the order has to match their cases.
const char* const kLightsPropertyNames[LightsModule::kPropertyCount] = {
    "LightsModule.enabled",
    "LightsModule.ratio",
    "LightsModule.randomDistribution",
    "LightsModule.useParticleColor",
    "LightsModule.sizeAffectsRange",
    "LightsModule.alphaAffectsIntensity",
    "LightsModule.rangeCurve.scalar",
    "LightsModule.rangeCurve.minScalar",
    "LightsModule.intensityCurve.scalar",
    "LightsModule.intensityCurve.minScalar",
};

// A new generator for every call makes the result depend on the seed alone, not on how many
// particles were handled before.
float FirstDraw(uint32_t seed)
{
    Rand random(seed);
    return random.GetFloat();
}

// Gives up the list's one reference per record. A record that a camera still holds lives on until
// that reference goes too.
void ReleaseAll(dynamic_array<SharedLightData*>& records)
{
    for (SharedLightData* record : records)
        record->Release();
    records.clear();
}
} // namespace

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
    , m_ActiveLights(kMemParticles)
    , m_FreeLights(kMemParticles)
{
    // The template pointer is null and both lists are empty at this point, so the release inside
    // Reset finds nothing to do.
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
    // The light's id is kept, so the next RefreshTemplate resolves the same light again.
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
    if (m_TemplateLightData != nullptr)
        m_TemplateLightData->Release();
    m_TemplateLightData = nullptr;
    ReleaseAll(m_ActiveLights);
    ReleaseAll(m_FreeLights);
    // With the id at 0 the next RefreshTemplate treats even the same light as a new one.
    m_TemplateLightID = 0;
    m_TemplateRange = 1.0f;
}

void LightsModule::RefreshTemplate()
{
    // The old reference goes first, so each path below ends with either null or exactly one
    // reference held.
    if (m_TemplateLightData != nullptr)
        m_TemplateLightData->Release();
    m_TemplateLightData = nullptr;
    Object* object = light != 0 ? InstanceIDToObject(light) : nullptr;
    // This path leaves the records and the remembered id alone: if the same light resolves again
    // later, its records can be reused.
    if (object == nullptr || !object->IsDerivedFrom(&Light::s_TypeRecord))
    {
        m_TemplateRange = 1.0f;
        return;
    }
    const Light& source = *static_cast<Light*>(object);
    m_TemplateLightData = source.AcquireLightData();
    // Update refreshes only some of a record's settings, and the others date from the copy made at
    // its creation. Records of another light would keep the wrong ones, so they are dropped.
    if (object->GetInstanceID() != m_TemplateLightID)
    {
        ReleaseAll(m_ActiveLights);
        ReleaseAll(m_FreeLights);
        m_TemplateLightID = object->GetInstanceID();
    }
    m_TemplateRange = source.GetRange();
}

void LightsModule::OnParticlesEmitted(ParticleArrays& particles, size_t first, size_t count)
{
    if (!particles.hasLightBits)
        return;
    // Only the even distribution counts down. The loop runs to the end of the arrays, and in that
    // mode particles beyond the count have their bit cleared.
    size_t left = count;
    for (size_t i = first; i < particles.GetParticleCount(); ++i)
    {
        bool lit = false;
        if (randomDistribution)
        {
            // The test for 0 comes first, so a draw of exactly 0 can't light a particle at ratio
            // 0. It also skips the draw, which leaves the generator where it was.
            lit = ratio != 0.0f && ratio >= m_Random.GetFloat();
        }
        else if (left > 0)
        {
            --left;
            // The sum carries over between calls, so small emissions still reach the ratio. With
            // 0.75 from 0 the sums are 0.75, 1.5, 1.25 and 1.0: the last three particles are lit
            // and 0 is left. As the ratio is at most 1, one subtraction always brings the sum
            // below 1 again.
            m_RatioAccumulator += ratio;
            if (m_RatioAccumulator >= 1.0f)
            {
                lit = true;
                m_RatioAccumulator -= 1.0f;
            }
        }
        ParticleArrays::SetBit(particles.lightBits, i, lit);
    }
}

void LightsModule::RecycleLights()
{
    // Compacts the list in place: kept never passes the read position, so no unread record is
    // overwritten and the order stays.
    size_t kept = 0;
    for (SharedLightData* record : m_ActiveLights)
    {
        // A count of 1 is the list's own reference. The acquire load keeps later writes to a
        // reused record from moving ahead of this check.
        if (record->referenceCount.load(std::memory_order_acquire) == 1)
            m_FreeLights.push_back(record);
        else
            m_ActiveLights[kept++] = record;
    }
    m_ActiveLights.resize_uninitialized(kept);
}

void LightsModule::Update(const ParticleSystem& system, const ParticleArrays& particles)
{
    // Comes before the early return, so records find their way back even while there is no
    // template.
    RecycleLights();
    if (m_TemplateLightData == nullptr || !particles.hasLightBits)
        return;
    const SharedLightData& source = *m_TemplateLightData;
    const ParticleSystemState& state = system.GetState();
    // With moveWithTransform 1 the particle positions are used as world positions unchanged.
    const Matrix4x4f toWorld = system.GetSettings().moveWithTransform == 1 ? Matrix4x4f::identity : state.localToWorld;
    const Vector3f& scale = state.emitterScale;
    // The cube root of the scale's volume serves as one uniform factor: a scale of (1, 2, 4) gives
    // about 2. The absolute value admits mirrored axes, and the floor keeps the factor above 0
    // when an axis is 0.
    const float systemScale = std::max(std::pow(std::fabs(scale.x * scale.y * scale.z), 1.0f / 3.0f), 0.00001f);
    bool cubeRoot = false;
    if (particles.has3DSize)
    {
        const ParticleSystemRenderer* renderer = system.GetRenderer();
        cubeRoot = renderer != nullptr && renderer->m_RenderMode == kParticleRenderMesh;
    }
    const ParticleSystemModules& modules = system.GetModules();
    size_t reused = 0;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        if (!ParticleArrays::GetBit(particles.lightBits, i))
            continue;
        SharedLightData* record = nullptr;
        if (reused < m_FreeLights.size())
        {
            record = m_FreeLights[reused++];
        }
        else
        {
            // The template is only read: the record lists its command buffers too.
            record = QUARN_NEW(SharedLightData, kMemParticles)(source, kMemParticles, SharedLightData::ShareCommandBuffers{});
            record->label = kMemParticles;
            // The id is given once, at creation; a record from the free list keeps the one it has.
            record->ownerInstanceID = GenerateInstanceID();
        }
        m_ActiveLights.push_back(record);

        const Vector3f position = toWorld.MultiplyPoint3(Vector3f(particles.position[0][i], particles.position[1][i], particles.position[2][i]));
        Matrix4x4f lightToWorld;
        Matrix4x4f worldToLight;
        // A point light needs no direction, so a translation and its negative are enough and the
        // general inversion is avoided.
        if (source.m_Type == kLightPoint)
        {
            lightToWorld.SetTranslate(position);
            worldToLight.SetTranslate(-position);
        }
        else
        {
            Vector3f direction(particles.velocity[0][i] + particles.animatedVelocity[0][i], particles.velocity[1][i] + particles.animatedVelocity[1][i],
                particles.velocity[2][i] + particles.animatedVelocity[2][i]);
            const float length = Magnitude(direction);
            // A particle that hardly moves has no usable direction and aims along x. The division
            // happens before the transform, so a scaled matrix can still change the length.
            direction = length > 0.00001f ? direction / length : Vector3f(1.0f, 0.0f, 0.0f);
            direction = toWorld.MultiplyVector3(direction);
            Quaternionf rotation;
            // The second attempt takes x as the up vector, for directions that give no rotation
            // with y, such as straight up.
            if (!LookRotationToQuaternion(direction, Vector3f(0.0f, 1.0f, 0.0f), rotation))
                LookRotationToQuaternion(direction, Vector3f(1.0f, 0.0f, 0.0f), rotation);
            lightToWorld.SetTR(position, rotation);
            lightToWorld.InvertGeneral3D(worldToLight);
        }
        record->localToWorld = lightToWorld;
        record->worldToLocal = worldToLight;

        ParticleSystemParticle particle;
        particles.CopyToParticleRecords(&particle, 1, i);
        // The fraction of life used up: a lifetime of 4 with 3 remaining gives 0.25. A lifetime of
        // 0 counts as age 0 instead of dividing by it.
        const float age = particle.startLifetime != 0.0f ? (particle.startLifetime - particle.remainingLifetime) / particle.startLifetime : 0.0f;
        const float rangeFactor = EvaluateMinMaxCurve(rangeCurve, age, FirstDraw(particle.randomSeed + kLightRangeRandom));
        const float intensityFactor = EvaluateMinMaxCurve(intensityCurve, age, FirstDraw(particle.randomSeed + kLightIntensityRandom));

        // Colour and intensity start from the template every time, since a reused record still
        // holds another particle's values and the alpha below multiplies in place.
        record->m_Color = source.m_Color;
        record->m_Intensity = intensityFactor * source.m_Intensity;
        if (useParticleColor || alphaAffectsIntensity)
        {
            ColorRGBA32 color(particle.color[0], particle.color[1], particle.color[2], particle.color[3]);
            // The order matters: the result of the colour module is the input of the colour by
            // speed.
            if (modules.color.GetEnabled())
                color = modules.color.EvaluateParticleColor(particle.remainingLifetime, particle.startLifetime, particle.randomSeed, color);
            if (modules.colorBySpeed.GetEnabled())
            {
                const Vector3f velocity(particle.velocity[0] + particle.animatedVelocity[0], particle.velocity[1] + particle.animatedVelocity[1],
                    particle.velocity[2] + particle.animatedVelocity[2]);
                color = modules.colorBySpeed.EvaluateParticleColor(velocity, particle.randomSeed, color);
            }
            if (useParticleColor)
                record->m_Color = ColorRGBA(float(color.r) / 255.0f, float(color.g) / 255.0f, float(color.b) / 255.0f, float(color.a) / 255.0f);
            // An alpha of 51 scales the intensity by 51 / 255, which is 0.2.
            if (alphaAffectsIntensity)
                record->m_Intensity *= float(color.a) / 255.0f;
        }

        float range = source.m_Type == kLightArea ? source.areaRange : source.m_Range;
        if (sizeAffectsRange)
        {
            // With three sizes, meshes use the cube root of all three and other render modes the
            // square root of the first two: sizes 4 and 9 give 6.
            const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
            float size = sizes[0][i];
            if (particles.has3DSize)
                size = cubeRoot ? std::cbrt(sizes[0][i] * sizes[1][i] * sizes[2][i]) : std::sqrt(sizes[0][i] * sizes[1][i]);
            range *= size;
        }
        record->m_Range = range * systemScale * rangeFactor;

        // The settings that follow the template's edits; the rest keep their copies.
        record->m_Type = source.m_Type;
        record->m_CullingMask = source.m_CullingMask;
        record->m_SpotAngle = source.m_SpotAngle;
        record->m_Cookie = source.m_Cookie;
        record->hasCookie = source.hasCookie;
        record->cookieInfo = source.cookieInfo;
        record->m_DrawHalo = source.m_DrawHalo;
        record->m_ColorTemperature = source.m_ColorTemperature;
        record->m_UseColorTemperature = source.m_UseColorTemperature;
        record->m_Shadows = source.m_Shadows;
    }
    // Removed in one step after the loop, so the indices used above stayed valid; unused records
    // keep their order.
    m_FreeLights.erase(m_FreeLights.begin(), m_FreeLights.begin() + reused);
}

void LightsModule::AddCulledLights(const SceneCullingParameters& parameters, int32_t lightType, dynamic_array<ActiveLight>& out) const
{
    const SharedLightData* source = m_TemplateLightData;
    // Type, mask and usability are tested once on the template, for the whole list.
    if (source == nullptr || source->m_Type != lightType)
        return;
    if (!IsLightRealtimeUsable(*source, parameters.cullingMask) || !IsLightValidForLighting(*source))
        return;
    // The limit counts records examined, not added: with 20, five skipped ones leave at most 15. A
    // negative maxLights becomes 0 before the conversion, where it would turn into a huge size.
    const size_t examined = std::min(m_ActiveLights.size(), size_t(std::max(maxLights, 0)));
    for (size_t k = 0; k < examined; ++k)
    {
        SharedLightData& record = *m_ActiveLights[k];
        if (record.GetEffectiveRange() < 0.000001f || record.m_Intensity < 0.000001f)
            continue;
        record.Precalc();
        float rects[8];
        uint8_t mask = 0;
        CalculateLightScreenRects(record, parameters, rects, mask);
        if (mask == 0)
            continue;
        const Vector3f centre = record.localToWorld.GetPosition();
        const float sphere[4] = { centre.x, centre.y, centre.z, record.GetEffectiveRange() };
        // An entry is appended only after every test has passed, because nothing below takes it
        // back.
        ActiveLight& entry = out.emplace_back();
        SetupLocalActiveLight(parameters, record, sphere, true, 1.0f, rects, entry);
        // The providers' records hold no reference of their own: the camera's list takes
        // one when it copies them. The module's own keeps the record alive meanwhile.
        record.Release();
    }
}

const char* LightsModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kLightsPropertyNames[index] : nullptr;
}

void LightsModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
    {
        // Properties 0 and 2 to 5 are flags; the ratio and the curve constants are plain numbers.
        const bool flag = i == 0 || (i >= 2 && i <= 5);
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kLightsPropertyNames[i], std::strlen(kLightsPropertyNames[i]))), i, flag });
    }
}

float LightsModule::GetAnimatedProperty(int index) const
{
    switch (index)
    {
        case 0: return GetEnabled() ? 1.0f : 0.0f;
        case 1: return ratio;
        case 2: return randomDistribution ? 1.0f : 0.0f;
        case 3: return useParticleColor ? 1.0f : 0.0f;
        case 4: return sizeAffectsRange ? 1.0f : 0.0f;
        case 5: return alphaAffectsIntensity ? 1.0f : 0.0f;
        case 6: return rangeCurve.GetScalar();
        case 7: return rangeCurve.GetMinScalar();
        case 8: return intensityCurve.GetScalar();
        case 9: return intensityCurve.GetMinScalar();
        default: return 0.0f;
    }
}

void LightsModule::SetAnimatedProperty(int index, float value)
{
    // Values within 0.001 of 0 count as off.
    const bool flag = value > 0.001f || value < -0.001f;
    const float limitMax = std::numeric_limits<float>::max();
    switch (index)
    {
        case 0: SetEnabled(flag); return;
        case 1: ratio = std::clamp(AtLeast(value, 0.0f), 0.0f, 1.0f); return;
        case 2: randomDistribution = flag ? 1 : 0; return;
        case 3: useParticleColor = flag ? 1 : 0; return;
        case 4: sizeAffectsRange = flag ? 1 : 0; return;
        case 5: alphaAffectsIntensity = flag ? 1 : 0; return;
        // The curve is clamped after each write, so an animated negative value doesn't reach the
        // range or the intensity.
        case 6: rangeCurve.SetScalar(value); ClampModuleCurve(rangeCurve, 0.0f, limitMax); return;
        case 7: rangeCurve.SetMinScalar(value); ClampModuleCurve(rangeCurve, 0.0f, limitMax); return;
        case 8: intensityCurve.SetScalar(value); ClampModuleCurve(intensityCurve, 0.0f, limitMax); return;
        case 9: intensityCurve.SetMinScalar(value); ClampModuleCurve(intensityCurve, 0.0f, limitMax); return;
        default: return;
    }
}
