#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <set>

class CustomRenderTexture;
struct DeviceDepthState;
class Material;

// Schedules every custom render texture: files each by its initialisation and update
// modes, takes script requests, refuses materials with grab passes, orders updates so
// that a texture is drawn after the custom render textures its materials read, and
// once per frame runs the per-texture step and the initialisation and update passes.
// It owns what those passes share: the blit material ("Hidden/BlitCopy"), the depth
// state and the property names. Lists hold plain pointers; a texture is in them from
// its registration to its unregistration. Main thread only, no lock.
//
// The system installs its manager at engine start; until it does the getter answers
// null. The calls are virtual so that tests and the player loop can stand in for it.
class CustomRenderTextureManager
{
public:
    typedef dynamic_array<CustomRenderTexture*> TextureList;

    CustomRenderTextureManager();
    virtual ~CustomRenderTextureManager();
    CustomRenderTextureManager(const CustomRenderTextureManager&) = delete;
    CustomRenderTextureManager& operator=(const CustomRenderTextureManager&) = delete;

    // The frame update: once per script-visible frame count (the player loop passes 0).
    virtual void Update(int32_t mode);

    // From the textures: waking, clean-up, a change of the settings that decide which
    // lists hold a texture, and script requests.
    virtual void Register(CustomRenderTexture& texture);
    virtual void Unregister(CustomRenderTexture& texture);
    virtual void UpdateTextureLists(CustomRenderTexture& texture);
    // count passes in the next frame; ignored for a continuously updated texture.
    virtual void RequestUpdate(CustomRenderTexture& texture, int32_t count);
    virtual void RequestInitialization(CustomRenderTexture& texture);

    // The blit material and the depth state (replaced when called again).
    void CreateResources();
    // Fixes the material's three zone arrays at the batch size.
    void ReserveMaterialArrays(CustomRenderTexture& texture);
    // Device re-creation: resources again, every texture initialised and updated.
    static void RecreateCallback();

    // The passes, on the main thread inside Update.
    void InitializeTextures(const TextureList& list);
    void UpdateTextures(TextureList& list, bool sort);
    void InitializeSlice(CustomRenderTexture& texture, int32_t index);
    void UpdateSlice(CustomRenderTexture& texture, int32_t index);

    const TextureList& GetTextures() const { return m_Textures; }
    const TextureList& GetPendingInitializations() const { return m_PendingInitializations; }
    const TextureList& GetInitializeEveryFrame() const { return m_InitializeEveryFrame; }
    const TextureList& GetContinuousUpdates() const { return m_ContinuousUpdates; }
    const TextureList& GetPendingUpdates() const { return m_PendingUpdates; }
    bool IsContinuousOrderDirty() const { return m_ContinuousOrderDirty; }
    bool AreResourcesCreated() const { return m_ResourcesCreated; }
    Material* GetBlitMaterial() const { return m_BlitMaterial; }

private:
    void SetPassProperties(Material& material, const CustomRenderTexture& texture, int32_t index);
    void SetZoneArrays(Material& material, const CustomRenderTexture& texture, int32_t offset, int32_t count);

    TextureList m_Textures{kMemDynamicArray};
    TextureList m_PendingInitializations{kMemDynamicArray};
    TextureList m_InitializeEveryFrame{kMemDynamicArray};
    TextureList m_ContinuousUpdates{kMemDynamicArray};
    TextureList m_PendingUpdates{kMemDynamicArray};
    uint32_t m_CurrentNewList = 0;
    TextureList m_NewTextures[2] = {TextureList(kMemDynamicArray), TextureList(kMemDynamicArray)};
    Material* m_BlitMaterial = nullptr;
    const DeviceDepthState* m_DepthState = nullptr;
    bool m_ResourcesCreated = false;
    bool m_ContinuousOrderDirty = false;
    int32_t m_CentersName;
    int32_t m_SizesAndRotationsName;
    int32_t m_PrimitiveIDsName;
    int32_t m_ParametersName;
    int32_t m_InfoName;
    int32_t m_SelfTexture2DName;
    int32_t m_SelfTexture3DName;
    int32_t m_SelfTextureCubeName;
    int32_t m_LastFrame = -1;
};

CustomRenderTextureManager* GetCustomRenderTextureManagerPtr();
// The installed manager; only while one is installed.
CustomRenderTextureManager& GetCustomRenderTextureManager();
// Does not take ownership; null removes the manager.
void SetCustomRenderTextureManager(CustomRenderTextureManager* manager);

// At engine start: installs the engine's own manager unless one is installed already,
// and registers the re-creation callback in the engine clean-up list.
void InitializeCustomRenderTextureManager();
// At engine clean-up: removes the installed manager, freeing it when it is the one
// InitializeCustomRenderTextureManager made, and its callback entry.
void CleanupCustomRenderTextureManager();

// Instance ids of every custom render texture reachable from the texture through
// what its materials read (directly or not), without its own id.
std::set<int32_t> GetAllDependencies(const CustomRenderTexture& texture);
