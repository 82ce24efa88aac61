/*
 * Keeps the list of quality levels and the index of the current one, and passes the current
 * level's values on to textures, LOD groups, asynchronous uploads and the back buffer.
 * CheckConsistency brings levels into range, and ApplySettings pushes the values that other
 * systems hold themselves; the shadow distance and the upload values are fetched on request. The
 * chosen index is saved in PlayerPrefs, and Awake prefers it to the stored one.
 * RegisterQualitySettingsType installs the two functions through which uploads and scene loading
 * reach the current level.
 */
#include "Runtime/renderers/QualitySettings.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/Texture.h"

#include <algorithm>
#include <cmath>

TypeRecord QualitySettings::s_TypeRecord;

namespace
{
const char* const kQualityPreferenceKey = "QuarnGraphicsQuality";

QualitySettings::BackBufferRefresh s_InstalledBackBufferRefresh = nullptr;
// The one that is called. It equals the installed one except while a test has put its own in
// place.
QualitySettings::BackBufferRefresh s_BackBufferRefresh = nullptr;

void RefreshBackBuffer()
{
    if (s_BackBufferRefresh != nullptr)
        s_BackBufferRefresh();
}

// Lands on 1, 2 or 4: -5 gives 1, 3 gives 2 and 9 gives 4.
int32_t ClampShadowCascades(int32_t value)
{
    if (value <= 0)
        return 1;
    if (value == 3)
        return 2;
    return std::min(value, 4);
}

// Rounds down to 0, 2, 4 or 8 samples: 1 gives 0, 3 gives 2, 6 gives 4 and 16 gives 8.
int32_t ClampAntiAliasing(int32_t value)
{
    if (value <= 1)
        return 0;
    if (value <= 3)
        return 2;
    if (value <= 7)
        return 4;
    return 8;
}

int32_t ClampBlendWeights(int32_t value)
{
    if (value <= 0)
        return 1;
    if (value == 3)
        return 2;
    return std::min(value, 4);
}

// A NaN differs from everything, itself included, so a NaN passed to SetLODBias is not taken for
// unchanged and goes on to CheckConsistency, which makes it 0.01. Float arguments choose this
// overload over the template.
bool Differs(float a, float b)
{
    return !(a == b);
}

template<class Value>
bool Differs(Value a, Value b)
{
    return a != b;
}
} // namespace

template<class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    bool oldForm = false;
    if constexpr (requires { transfer.IsVersionAtMost(1); })
        oldForm = transfer.IsVersionAtMost(1);
    // The names and the order of these calls are the stored form, so changing either changes what
    // old data means. The run of bools ends in Align before the next number.
    transfer.Transfer(name, "name");
    transfer.Transfer(pixelLightCount, "pixelLightCount");
    transfer.Transfer(shadows, "shadows");
    transfer.Transfer(shadowResolution, "shadowResolution");
    transfer.Transfer(shadowProjection, "shadowProjection");
    transfer.Transfer(shadowCascades, "shadowCascades");
    transfer.Transfer(shadowDistance, "shadowDistance");
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset");
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split");
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split", 0x200000);
    transfer.Transfer(shadowmaskMode, "shadowmaskMode");
    transfer.Transfer(blendWeights, "blendWeights");
    transfer.Transfer(textureQuality, "textureQuality");
    transfer.Transfer(anisotropicTextures, "anisotropicTextures");
    transfer.Transfer(antiAliasing, "antiAliasing");
    transfer.Transfer(softParticles, "softParticles");
    transfer.Transfer(softVegetation, "softVegetation", 1);
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes");
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition");
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount");
    transfer.Transfer(lodBias, "lodBias");
    transfer.Transfer(maximumLODLevel, "maximumLODLevel");
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget");
    transfer.Transfer(asyncUploadTimeSlice, "asyncUploadTimeSlice");
    transfer.Transfer(asyncUploadBufferSize, "asyncUploadBufferSize");
    transfer.Transfer(resolutionScalingFixedDPIFactor, "resolutionScalingFixedDPIFactor");
    transfer.Align();
    if constexpr (requires { transfer.DidReadLastField(); })
    {
        // Version 1 held a yes-or-no value where the count is now: true becomes 1 and false 0.
        if (oldForm)
        {
            // Without the field the count stays as it was.
            bool syncToVBL = false;
            transfer.Transfer(syncToVBL, "syncToVBL");
            if (transfer.DidReadLastField())
                vSyncCount = syncToVBL ? 1 : 0;
        }
    }
}

QualitySettings::QualitySettings(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode)
    , m_QualitySettings(label)
{
}

void QualitySettings::BuildDefaultLevels(dynamic_array<QualitySetting>& out)
{
    out.clear();
    out.resize_initialized(6, true);
    const char* const names[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    const int32_t pixelLights[] = {0, 0, 1, 2, 3, 4};
    const int32_t shadows[] = {0, 0, 1, 2, 2, 2};
    const int32_t resolutions[] = {0, 0, 0, 1, 2, 2};
    const int32_t cascades[] = {1, 1, 1, 2, 2, 4};
    const float distances[] = {15, 20, 20, 40, 70, 150};
    const int32_t masks[] = {0, 0, 0, 1, 1, 1};
    const int32_t weights[] = {1, 2, 2, 2, 4, 4};
    const int32_t textures[] = {1, 0, 0, 0, 0, 0};
    const int32_t aniso[] = {0, 0, 1, 1, 2, 2};
    const int32_t aa[] = {0, 0, 0, 0, 2, 2};
    const int32_t vsync[] = {0, 0, 1, 1, 1, 1};
    const bool softParticles[] = {false, false, false, false, true, true};
    const bool high[] = {false, false, false, true, true, true};
    const float biases[] = {0.3f, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f};
    const int32_t budgets[] = {4, 16, 64, 256, 1024, 4096};
    // Each table is one field and each index one level: index 3 is High, with 2 pixel lights, 2
    // shadow cascades, a shadow distance of 40 and a LOD bias of 1. Fields without a table keep
    // the values a new QualitySetting starts with.
    for (int i = 0; i < 6; ++i)
    {
        QualitySetting& level = out[size_t(i)];
        level.name = names[i];
        level.pixelLightCount = pixelLights[i];
        level.shadows = shadows[i];
        level.shadowResolution = resolutions[i];
        level.shadowCascades = cascades[i];
        level.shadowDistance = distances[i];
        level.shadowmaskMode = masks[i];
        level.blendWeights = weights[i];
        level.textureQuality = textures[i];
        level.anisotropicTextures = aniso[i];
        level.antiAliasing = aa[i];
        level.vSyncCount = vsync[i];
        level.softParticles = softParticles[i];
        level.softVegetation = high[i];
        level.realtimeReflectionProbes = high[i];
        level.billboardsFaceCameraPosition = high[i];
        level.lodBias = biases[i];
        level.particleRaycastBudget = budgets[i];
    }
}

void QualitySettings::Reset()
{
    GlobalGameManager::Reset();
    BuildDefaultLevels(m_QualitySettings);
    m_CurrentQuality = 5;
}

void QualitySettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    // An empty list gets a single level, the default High one, so that there is a level to be
    // current afterwards.
    if (m_QualitySettings.empty())
    {
        dynamic_array<QualitySetting> defaults(kMemTempAlloc);
        BuildDefaultLevels(defaults);
        m_QualitySettings.push_back(defaults[3]);
    }
    for (QualitySetting& level : m_QualitySettings)
    {
        level.pixelLightCount = std::max(level.pixelLightCount, 0);
        level.shadows = std::clamp(level.shadows, 0, 2);
        level.shadowResolution = std::clamp(level.shadowResolution, 0, 3);
        level.shadowProjection = std::clamp(level.shadowProjection, 0, 1);
        level.shadowCascades = ClampShadowCascades(level.shadowCascades);
        level.antiAliasing = ClampAntiAliasing(level.antiAliasing);
        level.shadowDistance = std::max(level.shadowDistance, 0.0f);
        level.shadowNearPlaneOffset = std::max(level.shadowNearPlaneOffset, 0.0f);
        level.blendWeights = ClampBlendWeights(level.blendWeights);
        level.textureQuality = std::clamp(level.textureQuality, 0, 10);
        // Not greater than 0.01, NaN included.
        if (!(level.lodBias > 0.01f))
            level.lodBias = 0.01f;
        level.anisotropicTextures = std::clamp(level.anisotropicTextures, 0, 2);
        level.vSyncCount = std::clamp(level.vSyncCount, 0, 4);
        level.maximumLODLevel = std::clamp(level.maximumLODLevel, 0, 7);
    }
    // Done last, because the list may just have grown from empty and the index has to fit its
    // final size.
    ClampCurrentIndex();
}

void QualitySettings::ClampCurrentIndex()
{
    // The inner max keeps the upper bound at 0 for an empty list; -1 would lie below the lower
    // bound, which std::clamp does not allow. With three levels, an index of 5 becomes 2.
    m_CurrentQuality = std::clamp(m_CurrentQuality, 0, std::max(GetLevelCount() - 1, 0));
}

void QualitySettings::Awake(int32_t mode)
{
    GlobalGameManager::Awake(mode);
    // The saved choice replaces the stored index, which serves as the default when nothing is
    // saved. A saved index may not fit this list, so the clamp has to come before ApplySettings
    // reads the level.
    m_CurrentQuality = PlayerPrefs::GetInt(kQualityPreferenceKey, m_CurrentQuality);
    ClampCurrentIndex();
    ApplySettings();
}

void QualitySettings::SetCurrentIndex(int32_t index, bool applyExpensiveChanges)
{
    // Kept before the change so that ApplySettings can compare the old level with the new one.
    // PlayerPrefs gets the clamped index, not the one passed in.
    const int32_t previous = m_CurrentQuality;
    m_CurrentQuality = index;
    ClampCurrentIndex();
    PlayerPrefs::SetInt(kQualityPreferenceKey, m_CurrentQuality);
    ApplySettings(previous, applyExpensiveChanges);
}

bool QualitySettings::SetQualityLevelByName(const EngineString& name, bool applyExpensiveChanges)
{
    for (int32_t i = 0; i < GetLevelCount(); ++i)
    {
        // With equal names the first level wins. Without a match nothing changes, the saved choice
        // included.
        if (m_QualitySettings[size_t(i)].name == name)
        {
            SetCurrentIndex(i, applyExpensiveChanges);
            return true;
        }
    }
    return false;
}

// Hands over the texture filtering, the texture limit and the two LOD values; a missing LOD
// manager skips only its own part. Anti-aliasing and vertical sync are left to the overload with
// arguments.
void QualitySettings::ApplySettings()
{
    if (m_QualitySettings.empty())
        return;
    const QualitySetting& level = GetCurrent();
    Texture::SetAnisotropicFiltering(AnisotropicFilteringMode(level.anisotropicTextures));
    Texture::SetMasterTextureLimit(level.textureQuality, true);
    LODGroupManager* lods = GetLODGroupManagerPtr();
    if (lods != nullptr)
        lods->lodBias = level.lodBias;
    int32_t maximum = level.maximumLODLevel;
    // While the world plays, the limit cannot go below the stripped one: a level's 0 with a
    // stripped 2 gives 2.
    if (IsWorldPlaying())
        maximum = std::max(maximum, m_StrippedMaximumLODLevel);
    if (lods != nullptr)
        lods->maximumLODLevel = maximum;
}

void QualitySettings::ApplySettings(int32_t previousIndex, bool applyExpensiveChanges)
{
    ApplySettings();
    // The back buffer is refreshed only when both levels are known and differ in anti-aliasing or
    // vertical sync. A previous index of -1, as ReapplyCurrentQualityLevel passes, stops here;
    // choosing the same level again finds no difference.
    if (!applyExpensiveChanges || m_QualitySettings.empty() || previousIndex < 0 || previousIndex >= GetLevelCount())
        return;
    const QualitySetting& previous = m_QualitySettings[size_t(previousIndex)];
    const QualitySetting& current = GetCurrent();
    if (previous.antiAliasing != current.antiAliasing || previous.vSyncCount != current.vSyncCount)
        RefreshBackBuffer();
}

void QualitySettings::SetBackBufferRefresh(BackBufferRefresh refresh)
{
    // Sets both, so a new installation also ends a test's replacement.
    s_InstalledBackBufferRefresh = refresh;
    s_BackBufferRefresh = refresh;
}

void QualitySettings::SetBackBufferRefreshForTests(BackBufferRefresh refresh)
{
    s_BackBufferRefresh = refresh != nullptr ? refresh : s_InstalledBackBufferRefresh;
}

dynamic_array<EngineString> QualitySettings::GetLevelNames() const
{
    dynamic_array<EngineString> names(kMemTempAlloc);
    for (const QualitySetting& level : m_QualitySettings)
        names.push_back(level.name);
    return names;
}

float QualitySettings::GetShadowDistance()
{
    const QualitySettings* settings = GetQualitySettingsPtr();
    // Usable without a manager: no manager or no levels means a distance of 0.
    return settings != nullptr && !settings->m_QualitySettings.empty() ? settings->GetCurrent().shadowDistance : 0.0f;
}

// Per-field setters -----------------------------------------------------------------------

template<class Value>
void QualitySettings::SetAndApplyIfChanged(Value QualitySetting::*field, Value value, bool apply)
{
    if (m_QualitySettings.empty())
        return;
    QualitySetting& level = GetCurrentForWriting();
    // The comparison uses the raw value, which is then written and brought into range by
    // CheckConsistency. With 2 blend weights, asking for 3 counts as a change, stores 3, ends at 2
    // again and still applies the settings.
    if (!Differs(level.*field, value))
        return;
    level.*field = value;
    CheckConsistency();
    if (apply)
        ApplySettings();
}

// ApplySettings does not pass this field on, so the setter clamps and stores, and nothing needs to
// be applied.
void QualitySettings::SetShadows(int32_t value)
{
    if (!m_QualitySettings.empty())
        GetCurrentForWriting().shadows = std::clamp(value, 0, 2);
}

void QualitySettings::SetShadowCascades(int32_t value)
{
    if (!m_QualitySettings.empty())
        GetCurrentForWriting().shadowCascades = ClampShadowCascades(value);
}

void QualitySettings::SetShadowDistance(float value)
{
    if (!m_QualitySettings.empty())
        GetCurrentForWriting().shadowDistance = std::max(value, 0.0f);
}

void QualitySettings::SetShadowCascade2Split(float value)
{
    if (!m_QualitySettings.empty())
        GetCurrentForWriting().shadowCascade2Split = std::clamp(value, 0.0f, 1.0f);
}

void QualitySettings::SetAntiAliasing(int32_t value)
{
    SetAndApplyIfChanged(&QualitySetting::antiAliasing, value, false);
}

void QualitySettings::SetVSyncCount(int32_t value)
{
    // Does not use SetAndApplyIfChanged, since this change needs the back buffer, which that path
    // never refreshes.
    if (m_QualitySettings.empty() || GetCurrent().vSyncCount == value)
        return;
    GetCurrentForWriting().vSyncCount = value;
    CheckConsistency();
    RefreshBackBuffer();
}

void QualitySettings::SetLODBias(float value)
{
    SetAndApplyIfChanged(&QualitySetting::lodBias, value, true);
}

void QualitySettings::SetMaximumLODLevel(int32_t value)
{
    SetAndApplyIfChanged(&QualitySetting::maximumLODLevel, value, true);
}

void QualitySettings::SetMasterTextureLimit(int32_t value)
{
    SetAndApplyIfChanged(&QualitySetting::textureQuality, value, true);
}

void QualitySettings::SetAnisotropicFiltering(int32_t value)
{
    SetAndApplyIfChanged(&QualitySetting::anisotropicTextures, value, true);
}

void QualitySettings::SetBlendWeights(int32_t value)
{
    SetAndApplyIfChanged(&QualitySetting::blendWeights, value, true);
}

void QualitySettings::SetParticleRaycastBudget(int32_t value)
{
    SetAndApplyIfChanged(&QualitySetting::particleRaycastBudget, value, true);
}

void QualitySettings::SetAsyncUploadTimeSlice(int32_t value)
{
    // CheckConsistency has no limits for this field, so the range is kept here: 0 becomes 1 and
    // 100 becomes 33.
    if (!m_QualitySettings.empty())
        GetCurrentForWriting().asyncUploadTimeSlice = std::clamp(value, 1, 33);
}

void QualitySettings::SetAsyncUploadBufferSize(int32_t value)
{
    if (!m_QualitySettings.empty())
        GetCurrentForWriting().asyncUploadBufferSize = std::clamp(value, 2, 512);
}

void QualitySettings::SetResolutionScalingFixedDPIFactor(float value)
{
    if (!m_QualitySettings.empty())
        GetCurrentForWriting().resolutionScalingFixedDPIFactor = std::clamp(value, 0.1f, 10.0f);
}

// Stored form ------------------------------------------------------------------------------

template<class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(5);
    bool atMost4 = false;
    bool atMost3 = false;
    bool atMost2 = false;
    // The flags can be true only while reading, so writing produces the current form alone. They
    // nest: version 2 sets all three and runs through each of the old branches below.
    if constexpr (requires { transfer.IsVersionAtMost(4); } && TransferFunction::IsReading())
    {
        atMost4 = transfer.IsVersionAtMost(4);
        atMost3 = transfer.IsVersionAtMost(3);
        atMost2 = transfer.IsVersionAtMost(2);
    }
    GlobalGameManager::Transfer(transfer);
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality");
    transfer.Transfer(m_QualitySettings, "m_QualitySettings");
    transfer.Align();
    if (atMost4)
    {
        // Up to version 4 the index was kept per platform. All three values are read, but only the
        // standalone one is used.
        int32_t standalone = 3;
        int32_t mobile = 2;
        int32_t editor = 0;
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        transfer.Transfer(mobile, "m_DefaultMobileQuality");
        transfer.Transfer(editor, "m_EditorQuality");
        m_CurrentQuality = standalone;
        // Names are given only to a list of exactly six, where each position has a known default
        // name.
        if (m_QualitySettings.size() == 6)
        {
            const char* const names[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
            for (size_t i = 0; i < 6; ++i)
                m_QualitySettings[i].name = names[i];
        }
    }
    if (atMost3)
    {
        // Up to version 3 each level was a field of its own, under its old name. Starting from the
        // defaults means that a value not stored keeps its default. The result replaces the list
        // read above.
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        BuildDefaultLevels(levels);
        const char* const oldNames[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
        for (size_t i = 0; i < 6; ++i)
            transfer.Transfer(levels[i], oldNames[i]);
        if (atMost2)
            for (QualitySetting& level : levels)
                level.shadowProjection = 0;
        m_QualitySettings.assign(levels.begin(), levels.end());
    }
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)

QUARN_INSTANTIATE_TRANSFERS(QualitySettings);

QualitySettings* GetQualitySettingsPtr()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerQualitySettings);
    return manager != nullptr && manager->IsDerivedFrom(&QualitySettings::s_TypeRecord) ? static_cast<QualitySettings*>(manager) : nullptr;
}

QualitySettings& GetQualitySettings()
{
    // The manager must exist here; GetQualitySettingsPtr is the one to use where it may not.
    return *GetQualitySettingsPtr();
}

namespace
{
// The current level's asynchronous-upload values for the texture uploads.
bool CurrentAsyncUploadQuality(int32_t& timeSliceMs, int32_t& bufferSizeMB)
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Checked before GetCurrent, which needs a valid index. On false both outputs are left as they
    // were.
    if (quality == nullptr || quality->GetCurrentIndex() < 0 || quality->GetCurrentIndex() >= quality->GetLevelCount())
        return false;
    timeSliceMs = quality->GetCurrent().asyncUploadTimeSlice;
    bufferSizeMB = quality->GetCurrent().asyncUploadBufferSize;
    return true;
}

// A loaded scene's tidy-up applies the current level again.
void ReapplyCurrentQualityLevel()
{
    // Index -1 and false keep this to the cheap part, so a scene load causes no back buffer
    // refresh.
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->ApplySettings(-1, false);
}
} // namespace

void RegisterQualitySettingsType()
{
    // Installed on each call, ahead of the early return; only the type registration below is done
    // once.
    SetAsyncUploadQualitySource(CurrentAsyncUploadQuality);
    SetReapplyQualityLevelFunction(ReapplyCurrentQualityLevel);
    if (QualitySettings::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&QualitySettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "QualitySettings", "", QualitySettings::kClassID, int32_t(sizeof(QualitySettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<QualitySettings>;
    TypeRegistry::RegisterType(s_Info);
}
