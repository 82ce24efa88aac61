#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>
#include <set>

class Material;

// When a custom render texture is initialised or updated.
enum CustomRenderTextureUpdateMode : int32_t
{
    kCustomRenderTextureUpdateOnce = 0,
    kCustomRenderTextureUpdateContinuous = 1,
    kCustomRenderTextureUpdateOnRequest = 2,
};

// Where the initial content comes from.
enum CustomRenderTextureInitializationSource : int32_t
{
    // m_InitTexture tinted by m_InitColor, or the colour alone.
    kCustomRenderTextureInitTextureOrColor = 0,
    // Pass 0 of m_InitMaterial.
    kCustomRenderTextureInitMaterialPass = 1,
};

// The space of the zone coordinates.
enum CustomRenderTextureUpdateZoneSpace : int32_t
{
    // Fractions of width, height and depth.
    kCustomRenderTextureZoneNormalized = 0,
    // Texels in x and y, slices in z.
    kCustomRenderTextureZonePixel = 1,
};

// A stored byte may hold any value: read it as a byte, keep it as a bool.
inline void NormalizeStoredBool(bool& value)
{
    uint8_t byte = 0;
    memcpy(&byte, &value, 1);
    value = byte != 0;
}

// One zone the update pass redraws. Scripts exchange the same 36-byte layout.
struct UpdateZoneInfo
{
    Vector3f updateZoneCenter = Vector3f(0.5f, 0.5f, 0.5f);
    Vector3f updateZoneSize = Vector3f(1.0f, 1.0f, 1.0f);
    // About the centre, handed to the shader unchanged.
    float rotation = 0.0f;
    // -1 draws with the texture's m_ShaderPass.
    int32_t passIndex = -1;
    // The zones drawn before it must be visible to it (double buffering).
    bool needSwap = false;

    static const char* GetTypeString() { return "UpdateZoneInfo"; }
    static constexpr size_t kMinimumSerializedSize = 36;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(updateZoneCenter, "updateZoneCenter");
        transfer.Transfer(updateZoneSize, "updateZoneSize");
        transfer.Transfer(rotation, "rotation");
        transfer.Transfer(passIndex, "passIndex");
        transfer.Transfer(needSwap, "needSwap");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            NormalizeStoredBool(needSwap);
    }
};

static_assert(sizeof(UpdateZoneInfo) == 36, "scripts copy zones as 36-byte records");

// Consecutive drawn zones sharing a pass: one draw call.
struct UpdateZoneBatch
{
    int32_t passIndex;
    int32_t count;
    bool needSwap;
};

// A render texture the engine fills itself: an initial content (a colour, a tinted
// texture or a material's first pass), then a material pass redrawing its update
// zones once, continuously or on request. The manager schedules it; the setters that
// change its filing tell the manager. Main thread only.
class CustomRenderTexture : public RenderTexture
{
public:
    static TypeRecord s_TypeRecord;
    // Zones per draw call, and the length of the shader's zone arrays.
    static constexpr int32_t kMaxZonesPerBatch = 16;

    CustomRenderTexture(MemoryLabel label, CreationMode mode);
    ~CustomRenderTexture() override;

    static Object* FactoryCreate(MemoryLabel label, CreationMode mode);
    // A texture for a script: read-write mode 0 follows the project's colour space,
    // otherwise sRGB exactly for mode 2.
    static CustomRenderTexture* CreateForScript(int32_t readWriteMode);

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // A custom render texture has no depth buffer; wakes as a render texture, enters
    // its texture id in TextureIdMap and registers with the manager.
    void Awake(int32_t mode) override;
    void Awake() { Awake(kAwakeDefault); }
    void CleanupOnMainThread() override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Setters: a value equal to the stored one changes nothing and refiles nothing.
    void SetMaterial(int32_t materialID);
    void SetShaderPass(uint32_t pass);
    void SetUpdateMode(int32_t mode);
    void SetInitializationMode(int32_t mode);
    void SetInitializationSource(int32_t source);
    void SetInitializationTexture(int32_t textureID);
    void SetInitializationMaterial(int32_t materialID);
    void SetInitializationColor(const ColorRGBA& color);
    void SetUpdateZoneSpace(int32_t space);
    void SetCubemapFaceMask(uint32_t mask);
    void SetDoubleBuffered(bool doubleBuffered) { m_DoubleBuffered = doubleBuffered; }
    void SetWrapUpdateZones(bool wrap);
    void SetUpdatePeriod(float period) { m_UpdatePeriod = period > 0.0f ? period : 0.0f; }
    void SetUpdateZones(const UpdateZoneInfo* zones, size_t count);
    void ClearUpdateZones();
    void RequestUpdate(int32_t count);
    void RequestInitialization();

    int32_t GetMaterialID() const { return m_Material; }
    int32_t GetInitializationMaterialID() const { return m_InitMaterial; }
    int32_t GetInitializationTextureID() const { return m_InitTexture; }
    // The referenced objects, null when the id does not resolve (or to another class).
    Material* GetMaterial() const;
    Material* GetInitializationMaterial() const;
    Texture* GetInitializationTexture() const;
    uint32_t GetShaderPass() const { return m_ShaderPass; }
    int32_t GetUpdateMode() const { return m_UpdateMode; }
    int32_t GetInitializationMode() const { return m_InitializationMode; }
    int32_t GetInitializationSource() const { return m_InitSource; }
    const ColorRGBA& GetInitializationColor() const { return m_InitColor; }
    int32_t GetUpdateZoneSpace() const { return m_UpdateZoneSpace; }
    int32_t GetCurrentUpdateZoneSpace() const { return m_CurrentUpdateZoneSpace; }
    uint32_t GetCubemapFaceMask() const { return m_CubemapFaceMask; }
    bool GetDoubleBuffered() const { return m_DoubleBuffered; }
    bool GetWrapUpdateZones() const { return m_WrapUpdateZones; }
    float GetUpdatePeriod() const { return m_UpdatePeriod; }
    int32_t GetMaterialStateHash() const { return m_MaterialStateHash; }
    const dynamic_array<UpdateZoneInfo>& GetUpdateZones() const { return m_UpdateZones; }
    bool AreUpdateZonesDirty() const { return m_UpdateZonesDirty; }
    // Initialisation draws pass 0 of a resolving m_InitMaterial.
    bool UsesInitializationMaterial() const;

    // Drawn zones and their batches.
    // Rebuilds the drawn-zone arrays and batches when the zones changed; always
    // leaves them clean.
    void RebuildUpdateZoneBatches();
    // Converts the stored zones into the space m_UpdateZoneSpace names.
    void ConvertUpdateZones();
    const dynamic_array<Vector4f>& GetZoneCenters() const { return m_ZoneCenters; }
    const dynamic_array<Vector4f>& GetZoneSizesAndRotations() const { return m_ZoneSizesAndRotations; }
    const dynamic_array<float>& GetZonePrimitiveIDs() const { return m_ZonePrimitiveIDs; }
    const dynamic_array<UpdateZoneBatch>& GetUpdateBatches() const { return m_UpdateBatches; }

    // The manager's per-frame step: time, surfaces, zones, second buffer, and one
    // update request (with fresh dependencies) when a material changed.
    void UpdateState(float deltaTime);
    float GetTimeSinceLastUpdate() const { return m_TimeSinceLastUpdate; }
    void SetTimeSinceLastUpdate(float seconds) { m_TimeSinceLastUpdate = seconds; }
    int32_t GetInitMaterialStateHash() const { return m_InitMaterialStateHash; }

    // Dependencies: the custom render textures this one's materials read. Edges are
    // kept on both ends (its m_Dependencies, their m_Dependents); never to itself.
    void RefreshDependencies();
    void CollectMaterialDependencies(Material* material);
    void ClearDependencies();
    // Those reading this texture forget it and look at their materials again.
    void ClearDependents();
    const std::set<int32_t>& GetDependencies() const { return m_Dependencies; }
    const std::set<int32_t>& GetDependents() const { return m_Dependents; }

    // Double buffering: passes draw into the second buffer while the material reads
    // the texture itself.
    // Makes the second buffer exist exactly when double buffered, with the texture's
    // description; a dropped one is released and destroyed.
    void SyncSecondBuffer();
    void CreateSecondBuffer();
    // The newest content (the second buffer's) into the texture.
    void CopyFromSecondBuffer();
    RenderTexture* GetSecondBuffer() const { return m_SecondBuffer; }
    // Where passes draw: the second buffer when double buffered, else the texture.
    RenderTexture* GetRenderTarget() { return m_DoubleBuffered && m_SecondBuffer != nullptr ? m_SecondBuffer : this; }

private:
    void DropSecondBuffer();
    bool SecondBufferMatches() const;

    void RefileWithManager();
    void AppendZone(const Vector4f& center, const Vector4f& sizeAndRotation, float primitiveID, int32_t passIndex, bool needSwap);
    void AppendShiftedZone(const UpdateZoneInfo& zone, float primitiveID, float dx, float dy);
    void AppendWrappedCopies(const UpdateZoneInfo& zone, float primitiveID);
    void ClearZoneArrays();

    int32_t m_Material = 0;
    uint32_t m_ShaderPass = 0;
    int32_t m_MaterialStateHash = 0;
    int32_t m_InitSource = kCustomRenderTextureInitTextureOrColor;
    int32_t m_InitMaterial = 0;
    int32_t m_InitMaterialStateHash = 0;
    int32_t m_InitializationMode = kCustomRenderTextureUpdateOnRequest;
    ColorRGBA m_InitColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    int32_t m_InitTexture = 0;
    int32_t m_UpdateMode = kCustomRenderTextureUpdateOnce;
    float m_UpdatePeriod = 0.0f;
    float m_TimeSinceLastUpdate = 0.0f;
    int32_t m_UpdateZoneSpace = kCustomRenderTextureZoneNormalized;
    int32_t m_CurrentUpdateZoneSpace = kCustomRenderTextureZoneNormalized;
    dynamic_array<UpdateZoneBatch> m_UpdateBatches{kMemDynamicArray};
    dynamic_array<UpdateZoneInfo> m_UpdateZones{kMemDynamicArray};
    dynamic_array<Vector4f> m_ZoneCenters{kMemDynamicArray};
    dynamic_array<Vector4f> m_ZoneSizesAndRotations{kMemDynamicArray};
    dynamic_array<float> m_ZonePrimitiveIDs{kMemDynamicArray};
    bool m_UpdateZonesDirty = true;
    uint32_t m_CubemapFaceMask = 0xFFFFFFFFu;
    bool m_DoubleBuffered = false;
    RenderTexture* m_SecondBuffer = nullptr;
    bool m_WrapUpdateZones = false;
    // Instance ids of the custom render textures this one reads, and of those reading it.
    std::set<int32_t> m_Dependencies;
    std::set<int32_t> m_Dependents;
};

void RegisterCustomRenderTextureType();
