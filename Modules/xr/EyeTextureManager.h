#pragma once

#include "Modules/xr/DistortionMeshDrawer.h"
#include "Modules/xr/VRDeviceRecords.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RenderTexture;
struct RenderSurfaceBase;
struct RenderTextureDesc;

// The render textures cameras render the two eyes into while an XR device is active.
// The back end's request says how many device sets it consumes in turn (one a frame,
// chosen by the frame index), their size and formats and which layouts it accepts; the
// device picks the layout from the stereo rendering path. When the device sets cannot
// be rendered into directly (another layout, the request asks for it, or the scale must
// be applied while the device textures keep their size) the cameras render into one
// intermediate set instead.
//
// Texture names: "RT<Device|Quarn>EyeTexture<Left|Right><set>" for separate textures,
// "RT<prefix>EyeTextureDoubleWide<set>" and "RT<prefix>EyeTextureArray<set>"; the
// intermediate set is set 0 of prefix "Quarn". Main thread only.
struct EyeTextureSet
{
    RenderTexture* textures[2] = {}; // slot 1 only for separate textures
    // The surfaces the graphics device made for the textures with the XR device
    // allocating them (left, right), as it registered them; not owned.
    RenderSurfaceBase* colorSurfaces[2] = {};
    RenderSurfaceBase* depthSurfaces[2] = {};
    uint32_t layout = kEyeTextureNone;
};

// The data of graphics plug-in event 6, the eye copy a plug-in may do itself: the
// texture id of the set's first texture (double-wide and array sets) or of its right
// one (separate sets), the set's layout, and 1 when the mirror shows the right eye only.
struct PluginEyeBlitParams
{
    uint32_t sourceTextureID = 0;
    uint32_t padding = 0;
    uint64_t reserved0 = 0;
    uint32_t reserved1 = 0;
    uint32_t layout = 0;
    uint32_t rightEyeOnly = 0;
};
static_assert(sizeof(PluginEyeBlitParams) == 32, "the plug-in eye-copy record is 32 bytes");

// One copy of an eye into the mirror target: the eye texture slot of the set, the
// array slice read and the source and destination rectangles (minimum and maximum
// corners, in units of each side's size).
struct VRMirrorBlit
{
    int32_t slot = 0;
    int32_t sourceSlice = 0;
    Vector2f sourceMin, sourceMax, destinationMin, destinationMax;
};

// The copies that show a set of the layout in a mirror of destinationSize: mode 3 both
// eyes side by side (each fitted by aspect into its half, letterbox shrinking the
// destination instead of cropping the eye), mode 1 the left eye over the whole target,
// any other mode the right eye. sourceSize is one eye's (twice it for a double-wide
// set); the viewports are the eyes' rectangles inside their textures. Answers the
// number of copies (0 without a layout).
int32_t PlanMirrorBlits(uint32_t layout, int32_t mode, bool letterbox, const Vector2f& sourceSize, const Vector2f& destinationSize,
    const Rectf& leftViewport, const Rectf& rightViewport, VRMirrorBlit out[2]);

// What the graphics device offers eye textures: the single-pass layout it renders (0
// separate textures, 1 double-wide, 2 an array, 3 an array through multiview), whether
// it renders both eyes into an array by instancing, and whether it multisamples 2D and
// array eye textures.
struct VREyeTextureCapabilities
{
    int32_t singlePassLayout = 1;
    bool textureArrayStereo = false;
    bool multisampled2D = false;
    bool multisampledArray = false;
};
// Read from the graphics device's capabilities: every device renders double-wide; arrays
// and multisampling as its render textures allow.
VREyeTextureCapabilities GetVREyeTextureCapabilities();

// The layout eye textures take for the stereo rendering path (1 single pass, 2
// instanced, others multi-pass) and the request's flags (bit 2: the back end takes
// multiview arrays), and the sample count from the quality level's anti-aliasing: 1
// when that is 0 or less, when the graphics tier renders deferred or with a light
// pre-pass (paths 2 and 3), or when the layout's multisampling is unavailable.
uint32_t VRChooseEyeTextureLayout(int32_t stereoRenderingPath, uint32_t requestFlags, const VREyeTextureCapabilities& caps);
int32_t VRChooseEyeTextureSamples(int32_t stereoRenderingPath, uint32_t requestFlags, int32_t qualityAntiAliasing,
    int32_t tierRenderingPath, const VREyeTextureCapabilities& caps);

class EyeTextureManager
{
public:
    EyeTextureManager() = default;
    ~EyeTextureManager();
    EyeTextureManager(const EyeTextureManager&) = delete;
    EyeTextureManager& operator=(const EyeTextureManager&) = delete;

    // An anti-aliasing value of 0 or less becomes 1.
    void SetRenderSettings(uint32_t requestedLayout, bool srgb, int32_t antiAliasing);
    void SetRequest(const EyeTextureRequest& request) { m_Request = request; }
    const EyeTextureRequest& GetRequest() const { return m_Request; }

    // Creates every set for the scale (kept within 0.01..10) and clears them; false
    // when a texture cannot be created, the ones made so far staying until
    // ReleaseEyeTextures. Device sets share the first one's multisampled colour surface,
    // and its depth surface when the request's flag bit 6 asks for it.
    bool CreateEyeTextures(bool allocateDepthWithDevice, float scale);
    // The same creation for one kind only, without choosing the path and without
    // clearing: the device sets (sized to the request's count, sRGB unless the request
    // asks otherwise) or the intermediate set.
    bool CreateEyeTexturesOfKind(uint32_t layout, bool deviceSets, int32_t antiAliasing, bool allocateDepthWithDevice);
    // Deletes every texture; true when there was one.
    bool ReleaseEyeTextures();
    // Clears the given parts (kGfxClear flags) of every created texture of the device
    // sets, and of the intermediate set when it is used, to colour (0, 0, 0, 0), depth
    // 1 and stencil 0; the active render texture is kept.
    void ClearEyeTextures(uint32_t clearFlags);
    static void ClearEyeTexture(RenderTexture* texture, uint32_t clearFlags);

    // A surface the graphics device makes for a texture of a device set: recorded as
    // that set's colour or depth surface of the eye whose texture (colour or depth) it
    // belongs to. Answers the eye, the set and whether the request always renders
    // through the intermediate set; false for a surface of no device set. Called on the
    // thread that runs the graphics commands.
    bool RegisterDeviceSurface(RenderSurfaceBase* surface, uint32_t& eye, uint32_t& setIndex, bool& alwaysIntermediate);
    // Where a recorded surface belongs; the record stays.
    bool FindDeviceSurface(const RenderSurfaceBase* surface, uint32_t& eye, uint32_t& setIndex) const;

    void SelectFrame(uint32_t frameIndex);
    // End of frame: with an intermediate set, its eyes are copied into the current
    // device set (the depth too when withDepth); the active render texture is kept.
    void CopyToDeviceTextures(bool withDepth);
    // The eyes of the current set into the window with the back end's mirror mode and
    // letterbox, or into target with the given ones (null target: the window).
    void MirrorToScreen(const VRDeviceBackendRecord& record, const Rectf& leftViewport, const Rectf& rightViewport);
    void MirrorEyes(const VRDeviceBackendRecord& record, int32_t mode, bool letterbox, const Rectf& leftViewport,
        const Rectf& rightViewport, RenderTexture* target);
    // Cameras that rendered into other eye targets: their multisampled colour resolved
    // into the current set's eye textures (the right one only when it differs), and
    // their depth copied into them.
    void ResolveIntoEyeTextures(RenderTexture* left, RenderTexture* right);
    void CopyDepthIntoEyeTextures(RenderTexture* left, RenderTexture* right);
    // Whether copies out of the texture turn it upside down: by the request's flag
    // bit 1, the texture's projection flip and whether render textures are stored
    // in OpenGL's orientation.
    bool GetBlitFlip(const RenderTexture* texture) const;
    RenderTexture* GetEyeTexture(int32_t eye) const;
    // The slot of the current set that holds the eye: 0 for double-wide and array
    // sets, else the eye itself.
    int32_t GetTextureIndexForEye(int32_t eye) const;
    uint32_t GetCurrentLayout() const { return m_CurrentSet != nullptr ? m_CurrentSet->layout : kEyeTextureNone; }
    const EyeTextureSet* GetDeviceSet(uint32_t index) const { return index < m_DeviceSetCount ? &m_DeviceSets[index] : nullptr; }
    const EyeTextureSet& GetIntermediateSet() const { return m_IntermediateSet; }
    const DistortionMeshDrawer& GetMirrorMeshDrawer() const { return m_MirrorMeshDrawer; }
    bool UsesIntermediate() const { return m_UseIntermediate; }

    uint32_t GetEffectiveLayout() const;
    uint32_t GetRequestedLayout() const { return m_RequestedLayout; }
    bool CanRenderToDeviceTextures() const;
    float GetResolutionScale() const { return m_ResolutionScale; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    // Eye size in pixels for device or intermediate textures.
    int32_t GetEyeWidth(bool device) const;
    int32_t GetEyeHeight(bool device) const;
    // The depth buffer format of the request's key (0 none, 1 16-bit, 2 24-bit); an
    // unknown key logs an error and answers 2.
    int32_t GetDepthBufferFormat() const;
    // The description of an eye texture of the requested layout at the scale: the
    // request's size and formats; an array of two slices (VR usage 2), a double-wide
    // texture (VR usage 2, twice as wide) or one eye (VR usage 1); creation flags 136 (8
    // when the back end takes unflipped textures), with sRGB when asked. Fill takes the
    // size (a negative one divides the scaled request's) and the formats given.
    void GetEyeTextureDesc(RenderTextureDesc& out) const;
    void FillEyeTextureDesc(RenderTextureDesc& out, int32_t width, int32_t height, int32_t colorFormat, int32_t depthFormat,
        uint32_t layout) const;
    // Bytes of an eye texture like this one at the scale; 0 when it could not be made.
    uint64_t GetEyeTextureMemorySize(const RenderTexture& texture, float scale) const;

private:
    bool CreateEyeTextureSet(uint32_t layout, bool device, int32_t sampleCount, uint32_t index, EyeTextureSet& set, bool srgb,
        bool allocateDepthWithDevice);
    bool CreateEyeRenderTexture(RenderTexture*& out, bool device, int32_t vrUsage, int32_t width, int32_t height,
        int32_t sampleCount, bool srgb, bool isArray, int32_t eye, const char* name, bool allocateDepthWithDevice);
    static bool ReleaseSet(EyeTextureSet& set);
    // Sizes the device sets to the count, new sets empty.
    void ResizeDeviceSets(uint32_t count);
    // Event 6 to the graphics plug-ins that take over eye copies (query 32).
    void SendPluginEyeBlit(const EyeTextureSet& set, bool rightEyeOnly, PluginEyeBlitParams& params);

    // As many sets as the back end asks for: it consumes them by frame index, so every
    // index it can name must have its own set.
    dynamic_array<EyeTextureSet, 16> m_DeviceSets{kMemVR};
    uint32_t m_DeviceSetCount = 0;
    EyeTextureSet m_IntermediateSet;
    EyeTextureSet* m_CurrentSet = nullptr;
    EyeTextureSet* m_CurrentDeviceSet = nullptr;
    uint32_t m_RequestedLayout = kEyeTextureSeparate;
    EyeTextureRequest m_Request = {};
    float m_ResolutionScale = 1.0f;
    int32_t m_AntiAliasing = 1;
    bool m_UseIntermediate = false;
    bool m_SRGB = false;
    // Colour left, right, depth left, right: made by the first device set of a creation
    // and reused by the later ones.
    RenderSurfaceBase* m_SharedSurfaces[4] = {};
    // The plug-in events' data stays here until the next event of its kind, for the
    // graphics thread to read.
    PluginEyeBlitParams m_CopyBlitParams;
    PluginEyeBlitParams m_MirrorBlitParams;
    // Mirror mode 4.
    DistortionMeshDrawer m_MirrorMeshDrawer;
};
