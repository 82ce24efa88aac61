#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/GUID.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct OcclusionTome;

// One scene's share of data baked for several scenes together: its static renderers
// have user indices indexRenderers + k, its portals R + indexPortals + k (R: the data's
// static renderer count).
struct OcclusionScene
{
    int32_t indexRenderers = 0;
    int32_t sizeRenderers = 0;
    int32_t indexPortals = 0;
    int32_t sizePortals = 0;
    GUID scene;

    static const char* GetTypeString() { return "OcclusionScene"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The baked occlusion data of the scenes baked together (class 363): the occlusion
// module's tome, loaded from the stored bytes "m_PVSData" (and written back from it),
// and the table of the scenes' shares. Read-only at run time; main thread, except the
// read of a new object on the loading thread (which only makes a tome).
class OcclusionCullingData : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 363;

    OcclusionCullingData(MemoryLabel label, CreationMode mode);
    ~OcclusionCullingData() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t) override {}
    // Releases the tome (and the registry's occlusion state when it uses it).
    void CleanupOnMainThread() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The first entry with the GUID, or null.
    const OcclusionScene* FindScene(const GUID& guid) const;
    // R: the sum of the entries' sizeRenderers.
    int32_t GetStaticRendererCount() const;
    OcclusionTome* GetTome() const { return m_Tome; }
    // Releases the tome, then loads one from the bytes (none for size 0).
    void SetPVSData(const uint8_t* bytes, int32_t size);
    dynamic_array<OcclusionScene>& GetScenes() { return m_Scenes; }
    const dynamic_array<OcclusionScene>& GetScenes() const { return m_Scenes; }

private:
    void ReleaseTome();
    void LoadTomeFrom(const uint8_t* bytes, size_t size);

    OcclusionTome* m_Tome = nullptr;
    dynamic_array<OcclusionScene> m_Scenes{kMemDynamicArray};
};

void RegisterOcclusionCullingDataType();
