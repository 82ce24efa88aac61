/*
 * Derives from a light's settings what shading reads: final colour, spot terms, area range, shader
 * record, cookie description and falloff record. Writing a setting refreshes none of these by
 * itself: Precalc recomputes the first four, from the matrices UpdateMatrices stored last, and the
 * cookie and falloff have refresh calls of their own. The light data is held by an atomic
 * reference count. Falloff records carry a separate count, and the managers' lookups hand over a
 * reference that the GI block has to release.
 */
#include "Runtime/cameras/SharedLightData.h"

#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/shaders/TextureDecodeValues.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kSharedLightLogError = 1;
constexpr float kSharedLightPi = 3.14159265358979323846f;

// An id that names an object of another kind gives null, just as id 0 does.
Texture* SharedLightResolveTexture(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_cast<Texture*>(InstanceIDToObject(instanceID)) : nullptr;
}
} // namespace

SharedLightData::SharedLightData(MemoryLabel memoryLabel)
    : label(memoryLabel)
    , commandBuffers(kLightEventCount, memoryLabel)
{
    m_Shadows.Reset();
}

SharedLightData::SharedLightData(const SharedLightData& other, MemoryLabel memoryLabel)
    : SharedLightData(other, memoryLabel, ShareCommandBuffers{})
{
    // The light taking this private copy keeps the buffers its script holds; the
    // lights still sharing the old data get equal copies in their place.
    commandBuffers.CopyFrom(const_cast<SharedLightData&>(other).commandBuffers);
}

// Each field is listed by hand, so a new field has to be added here or copies silently get its
// default. The reference count is left out on purpose of the copy: it starts at 1, whatever the
// source's count is.
SharedLightData::SharedLightData(const SharedLightData& other, MemoryLabel memoryLabel, ShareCommandBuffers)
    : label(memoryLabel)
    , ownerInstanceID(other.ownerInstanceID)
    , m_Color(other.m_Color)
    , m_CullingMask(other.m_CullingMask)
    , m_Type(other.m_Type)
    , m_Intensity(other.m_Intensity)
    , m_Range(other.m_Range)
    , m_AreaSize(other.m_AreaSize)
    , m_SpotAngle(other.m_SpotAngle)
    , m_CookieSize(other.m_CookieSize)
    , spotCotangent(other.spotCotangent)
    , spotSecant(other.spotSecant)
    , m_RenderMode(other.m_RenderMode)
    , m_BakingOutput(other.m_BakingOutput)
    , m_Lightmapping(other.m_Lightmapping)
    , hasCookie(other.hasCookie)
    , m_DrawHalo(other.m_DrawHalo)
    , m_Cookie(other.m_Cookie)
    , cookieInfo(other.cookieInfo)
    , m_ColorTemperature(other.m_ColorTemperature)
    , m_UseColorTemperature(other.m_UseColorTemperature)
    , m_Shadows(other.m_Shadows)
    , shaderData(other.shaderData)
    , finalColor(other.finalColor)
    , areaRange(other.areaRange)
    , commandBuffers(kLightEventCount, memoryLabel)
    , localToWorld(other.localToWorld)
    , worldToLocal(other.worldToLocal)
    , m_BounceIntensity(other.m_BounceIntensity)
    , giData(other.giData)
{
    commandBuffers.ShareFrom(other.commandBuffers);
}

void SharedLightData::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. The
    // release half publishes each holder's writes and the acquire half lets the last one see them
    // before it deletes the record.
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // This leaves the falloff pointer null, so the GI block's destructor does not release it a
    // second time.
    giData.ReleaseFalloffTable();
    QuarnDelete(this, label);
}

void SharedLightData::Reset()
{
    m_Color = ColorRGBA(1, 1, 1, 1);
    m_CullingMask = 0xFFFFFFFFu;
    m_Type = kLightPoint;
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_AreaSize = Vector2f(1.0f, 1.0f);
    m_SpotAngle = 30.0f;
    // Cotangent and secant of 15 degrees, half the default spot angle of 30, so the terms are
    // right without a call to UpdateSpotAngleTerms.
    spotCotangent = 3.7320508f;
    spotSecant = 1.0352762f;
    m_CookieSize = 10.0f;
    m_RenderMode = kLightRenderAuto;
    m_Lightmapping = kLightBakeRealtime;
    hasCookie = false;
    m_DrawHalo = false;
    m_ColorTemperature = 6570.0f;
    m_UseColorTemperature = false;
    m_Shadows.Reset();
    finalColor = ColorRGBA(1, 1, 1, 1);
    // ComputeAreaRange for the defaults: 0.5 x 1 x sqrt(1 / 0.005 - 1) = 0.5 x sqrt(199), about
    // 7.053.
    areaRange = 7.0533681f;
    m_BounceIntensity = 1.0f;
    cookieInfo.textureID = 0;
    giData.RefreshFalloffTable();
}

void SharedLightData::CheckConsistency()
{
    // An id that resolves to no texture stays in m_Cookie; ReadCookieInfo then reports no cookie.
    // Point lights keep only cubemaps and the other types only textures that are not cubemaps. The
    // square rule is for spot lights alone.
    if (Texture* cookie = SharedLightResolveTexture(m_Cookie))
    {
        const bool cube = cookie->GetType() == &Cubemap::s_TypeRecord;
        if (m_Type == kLightPoint)
        {
            if (!cube)
                m_Cookie = 0;
        }
        else if (cube)
            m_Cookie = 0;
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            LogMessage("Spotlight cookies must be square (width and height must be equal)", 0, "", __LINE__, kSharedLightLogError,
                ownerInstanceID);
            m_Cookie = 0;
        }
    }
    m_Type = std::clamp(m_Type, int32_t(kLightSpot), int32_t(kLightArea));
    // The valid values are 1, 2 and 4, so a clamp would not do: 3 lies between them and has to
    // become realtime.
    if (m_Lightmapping != kLightBakeMixed && m_Lightmapping != kLightBakeBaked && m_Lightmapping != kLightBakeRealtime)
        m_Lightmapping = kLightBakeRealtime;
    // Comes after the type clamp and the bake type check, so it has the last word for area lights.
    if (m_Type == kLightArea)
        m_Lightmapping = kLightBakeBaked;
    // With the constant as the first argument std::max also turns a NaN into 0, because 0 < NaN is
    // false; with the arguments swapped the NaN would pass through.
    m_Intensity = std::max(0.0f, m_Intensity);
    m_Range = std::max(0.0f, m_Range);
    m_AreaSize.x = std::max(0.0f, m_AreaSize.x);
    m_AreaSize.y = std::max(0.0f, m_AreaSize.y);
    m_CookieSize = std::max(0.0f, m_CookieSize);
    m_BounceIntensity = std::max(0.0f, m_BounceIntensity);
    // Keeps the half angle between 0.5 and 89.5 degrees, where neither the sine nor the cosine
    // that UpdateSpotAngleTerms divides by is zero.
    m_SpotAngle = m_SpotAngle > 179.0f ? 179.0f : std::max(1.0f, m_SpotAngle);
    m_Shadows.m_Strength = std::clamp(m_Shadows.m_Strength, 0.0f, 1.0f);
    m_Shadows.m_Bias = std::clamp(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_NormalBias = std::clamp(m_Shadows.m_NormalBias, 0.0f, 3.0f);
    // The lowest near plane shrinks with short ranges: range 5 gives 0.05, while range 10 and
    // above give 0.1. It relies on m_Range being clamped to 0 or more above.
    const float lower = std::min(0.1f, 0.01f * m_Range);
    m_Shadows.m_NearPlane = m_Shadows.m_NearPlane < lower ? lower : std::min(m_Shadows.m_NearPlane, 10.0f);
}

// The result is in linear space either way; the flag decides whether intensity scales the colour
// after or before the conversion. A channel of 0.5 at intensity 2 gives about 0.43 with linear
// intensity, but 1 without, as 0.5 x 2 is converted as a whole. The colour temperature counts only
// with linear intensity, and alpha is never converted.
const ColorRGBA& SharedLightData::ComputeFinalColor(bool linearIntensity)
{
    const float intensity = m_Intensity;
    if (linearIntensity)
    {
        const ColorRGBA t = m_UseColorTemperature ? CorrelatedColorTemperatureToRGB(m_ColorTemperature) : ColorRGBA(1, 1, 1, 1);
        finalColor = ColorRGBA(GammaToLinearSpace(m_Color.r) * t.r * intensity, GammaToLinearSpace(m_Color.g) * t.g * intensity,
            GammaToLinearSpace(m_Color.b) * t.b * intensity, m_Color.a * t.a * intensity);
    }
    else
        finalColor = ColorRGBA(GammaToLinearSpace(m_Color.r * intensity), GammaToLinearSpace(m_Color.g * intensity),
            GammaToLinearSpace(m_Color.b * intensity), m_Color.a * intensity);
    return finalColor;
}

void SharedLightData::UpdateSpotAngleTerms()
{
    // Half the cone angle in radians: 30 degrees gives 15 degrees, about 0.2618.
    const float h = 0.5f * m_SpotAngle / 360.0f * 2.0f * kSharedLightPi;
    spotCotangent = std::cos(h) / std::sin(h);
    spotSecant = 1.0f / std::cos(h);
}

float SharedLightData::ComputeAreaRange() const
{
    // Below an intensity of 0.005 the term under the root would be negative.
    const float term = std::max(0.0f, m_Intensity / 0.005f - 1.0f);
    return 0.5f * std::max(m_AreaSize.x, m_AreaSize.y) * std::sqrt(term);
}

void SharedLightData::Precalc()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // The colour must be current before BuildShaderData copies it. Without a settings object the
    // intensity is applied before the conversion.
    ComputeFinalColor(settings != nullptr && settings->GetLightsUseLinearIntensity());
    UpdateSpotAngleTerms();
    // The area range first: the shader record of an area light carries it.
    areaRange = ComputeAreaRange();
    BuildShaderData(shaderData);
}

void SharedLightData::BuildShaderData(LightShaderData& out) const
{
    out.type = m_Type;
    const Vector3f position = GetPosition();
    const Vector3f forward = GetForward();
    // Range 10 gives 0.25. A range of 0 gives 0 instead of a division by zero.
    const float attenuation = m_Range != 0.0f ? 25.0f / (m_Range * m_Range) : 0.0f;
    switch (m_Type)
    {
    case kLightSpot:
        out.position = Vector4f(position.x, position.y, position.z, 1.0f);
        out.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        out.spotAngle = m_SpotAngle;
        out.attenuation = attenuation;
        break;
    case kLightDirectional:
        out.position = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        out.spotDirection = Vector4f(1, 0, 0, 0);
        out.attenuation = 0.0f;
        out.spotAngle = -1.0f;
        break;
    case kLightPoint:
        out.position = Vector4f(position.x, position.y, position.z, 1.0f);
        out.spotDirection = Vector4f(1, 0, 0, 0);
        out.spotAngle = -1.0f;
        out.attenuation = attenuation;
        break;
    // Position, direction, attenuation and spot angle keep what `out` held before; an area light
    // gets only its type, colour and range written.
    case kLightArea:
        break;
    default:
        LogMessage("Unsupported light type", 0, "", __LINE__, kSharedLightLogError, ownerInstanceID);
        break;
    }
    out.color = finalColor;
    // Only the copy in `out` is converted, so finalColor stays linear and the function can run
    // again without converting twice.
    if (GetActiveColorSpace() != kLinearColorSpace)
    {
        out.color.r = LinearToGammaSpace(out.color.r);
        out.color.g = LinearToGammaSpace(out.color.g);
        out.color.b = LinearToGammaSpace(out.color.b);
    }
    out.range = m_Type == kLightArea ? areaRange : m_Range;
}

// GetPosition and GetForward follow at once, but shaderData keeps the old placement until the next
// Precalc.
void SharedLightData::UpdateMatrices(const Matrix4x4f& localToWorldNoScale, const Matrix4x4f& worldToLocalNoScale)
{
    localToWorld = localToWorldNoScale;
    worldToLocal = worldToLocalNoScale;
}

void SharedLightData::SetCookie(int32_t textureInstanceID)
{
    m_Cookie = textureInstanceID;
    UpdateCookieInfo();
}

void SharedLightData::UpdateCookieInfo()
{
    // Only the id is cleared; the other fields may still describe the previous cookie, so readers
    // must test the id first.
    if (!ReadCookieInfo(cookieInfo))
        cookieInfo.textureID = 0;
}

bool SharedLightData::ReadCookieInfo(LightCookieInfo& info) const
{
    const Texture* texture = SharedLightResolveTexture(m_Cookie);
    if (texture == nullptr)
        return false;
    info.textureID = texture->GetTextureID();
    info.dimension = texture->GetDimension();
    info.auxiliary[0] = 0;
    info.auxiliary[1] = 0;
    const Vector2f texel = texture->GetTexelSize();
    info.texelSize[0] = texel.x;
    info.texelSize[1] = texel.y;
    info.gpuWidth = texture->GetGPUWidth();
    info.gpuHeight = texture->GetGPUHeight();
    // The second argument is true only for a linear project and a texture whose stored colour
    // space is not 0.
    const Vector4f decode = GetTextureDecodeValues(texture->GetUsageMode(), GetActiveColorSpace() == kLinearColorSpace && texture->GetStoredColorSpace() != 0);
    info.decodeValues[0] = decode.x;
    info.decodeValues[1] = decode.y;
    info.decodeValues[2] = decode.z;
    info.decodeValues[3] = decode.w;
    return true;
}

int32_t SharedLightData::GetShadowResolution() const
{
    if (m_Shadows.m_Resolution != -1)
        return m_Shadows.m_Resolution;
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().shadowResolution : 0;
}

// ---- LightGIData ----

LightGIData::LightGIData(const LightGIData& other) : falloff(other.falloff)
{
    memcpy(samples, other.samples, sizeof(samples));
    if (falloff != nullptr)
        falloff->AddRef();
}

LightGIData& LightGIData::operator=(const LightGIData& other)
{
    if (this == &other)
        return *this;
    memcpy(samples, other.samples, sizeof(samples));
    // The new reference is taken before the old one is dropped, so the count of a record both
    // blocks hold never dips in between.
    if (other.falloff != nullptr)
        other.falloff->AddRef();
    if (falloff != nullptr)
        falloff->Release();
    falloff = other.falloff;
    return *this;
}

LightGIData::~LightGIData()
{
    if (falloff != nullptr)
        falloff->Release();
}

void LightGIData::RefreshFalloffTable()
{
    RealtimeGIManager* gi = GetRealtimeGIManager();
    if (gi == nullptr)
        return;
    // The returned reference already counts for this block, so it is stored without AddRef. The
    // samples are not touched.
    FalloffRecord* defaults = gi->GetLightFalloffTable();
    if (falloff != nullptr)
        falloff->Release();
    falloff = defaults;
}

void LightGIData::ReleaseFalloffTable()
{
    RefreshFalloffTable();
    if (falloff != nullptr)
        falloff->Release();
    falloff = nullptr;
}

void LightGIData::Rebind()
{
    LightManager* manager = GetLightManagerPtr();
    // Looked up while the old reference is still held, so a record that fits these samples already
    // cannot be freed in between. Without a light manager the reference becomes null, unlike in
    // RefreshFalloffTable.
    FalloffRecord* record = manager != nullptr ? manager->FindOrCreateFalloff(*this) : nullptr;
    if (falloff != nullptr)
        falloff->Release();
    falloff = record;
}

void LightGIData::Assign(const LightGIData& other)
{
    RefreshFalloffTable();
    // The samples have to be in place before Rebind, which looks the record up by them.
    memcpy(samples, other.samples, sizeof(samples));
    Rebind();
}

bool LightGIData::HasDefaultSamples() const
{
    bool zero = true;
    for (float value : samples)
        zero = zero && value == 0.0f;
    if (zero)
        return true;
    RealtimeGIManager* gi = GetRealtimeGIManager();
    FalloffRecord* defaults = gi != nullptr ? gi->GetLightFalloffTable() : nullptr;
    if (defaults == nullptr)
        return false;
    // Compares hashes of the two sample sets, not the values one by one.
    const bool same = HashFalloffRecord(*defaults) == HashFalloffSamples(samples);
    // Gives back the reference GetLightFalloffTable handed over, which is needed on each call that
    // got a table.
    defaults->Release();
    return same;
}

bool SharedLightData::SetFalloffTable(const float* values, int32_t count)
{
    if (count == 0)
    {
        giData.RefreshFalloffTable();
        return true;
    }
    // Checked before anything changes. The copy below reads 13 floats from `values`, so a shorter
    // array must not get past this line.
    if (count != 13 || values == nullptr)
        return false;
    giData.RefreshFalloffTable();
    memcpy(giData.samples, values, sizeof(giData.samples));
    giData.Rebind();
    return true;
}
