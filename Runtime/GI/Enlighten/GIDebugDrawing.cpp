/*
 * Draws the debug view in layers, from DrawObjectWithGIDebugTexture down: first the bounds box,
 * then the framed texture preview, then the UV layout over it. A set-up function fills a cached
 * material and sets its pass, and the channel mask it returns must go to the draw that follows; -1
 * means skip that draw. The layout relies on the viewport and projection that DrawGITexturePreview
 * has put in place, so it is drawn before they are restored. The materials' instance ids are the
 * state shared between calls. The size, value and box-line calculations stand apart from the
 * device and can be checked on their own.
 */
#include "Runtime/GI/Enlighten/GIDebugDrawing.h"

#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/DrawUtil.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Texture.h"

#include <cstring>

const float kGIDebugOverlayColor[4] = {125.0f / 255.0f, 176.0f / 255.0f, 250.0f / 255.0f, 95.0f / 255.0f};

namespace
{
const float kScaledFrameColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kUnscaledFrameColor[4] = {242.0f / 255.0f, 184.0f / 255.0f, 68.0f / 255.0f, 1.0f};
// Scale in the first two components, offset in the last two, so UVs stay as they are.
const float kIdentityScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
// Hidden, not saved, not editable.
constexpr uint32_t kDebugMaterialHideFlags = 61;

// A debug material, made once its shader is found. The slot keeps its instance id: a
// material someone else destroyed (hidden objects are found by scripts too) is made
// again instead of being used after it went.
Material* DebugMaterial(int32_t& slot, const char* shaderName)
{
    // The id is resolved on every call, so a destroyed material gives null here and falls through
    // to be made again.
    if (Material* made = slot != 0 ? PPtr<Material>(slot).Get() : nullptr)
        return made;
    // Clearing the slot first means a missing shader leaves it at 0, and the next call searches
    // again.
    slot = 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(shaderName)) : nullptr;
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kDebugMaterialHideFlags);
    slot = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// Instance ids of the three debug materials; 0 means not made yet.
int32_t s_UnlitColor = 0;
int32_t s_TexturePreview = 0;
int32_t s_UVLayout = 0;

// Applies the material's current properties, so callers must set colours, textures and built-in
// vectors before calling this.
int32_t SetPassOf(Material& material)
{
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (globals == nullptr)
        return -1;
    return material.SetPass(0, *globals, 0, true);
}

// Emits the unit square with texture coordinates equal to its positions. The quad carries no size
// of its own: the viewport and projection of the moment decide where it lands.
void DrawUnitQuad(GfxDevice& device, int32_t channels)
{
    device.ImmediateBegin(ImmediateModeRenderer::kQuads, channels);
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    for (const auto& corner : corners)
    {
        device.ImmediateTexCoordAll(corner[0], corner[1], 0.0f);
        device.ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    device.ImmediateEnd();
}
} // namespace

GIPreviewValues GetGIPreviewValues(GITextureType type, bool deviceHasRGB9e5, bool gammaSpace, const float lightmapDecode[4])
{
    // The struct's initialisers already hold the values for types with no special handling, so
    // each case writes only what differs.
    GIPreviewValues values;
    switch (int32_t(type))
    {
        case kGITextureTypeEmissive:
            values.convertToLinearSpace = gammaSpace ? 1.0f : 0.0f;
            break;
        case kGITextureTypeIrradiance:
            // For example, in gamma space without RGB9e5 support the result is decode (5, 1, 0, 0)
            // with conversion 1. With support, decode[0] keeps its default of -1.
            if (!deviceHasRGB9e5)
                values.decode[0] = 5.0f;
            values.convertToLinearSpace = gammaSpace ? 1.0f : 0.0f;
            break;
        case kGITextureTypeBaked:
            values.staticUV1 = 1.0f;
            // Only this type reads lightmapDecode; the other baked types keep the default decode
            // and just switch to the static UVs.
            for (int i = 0; i < 4; ++i)
                values.decode[i] = lightmapDecode[i];
            break;
        case kGITextureTypeBakedDirectional:
        case 8:
        case kGITextureTypeBakedAlbedo:
        case kGITextureTypeBakedEmissive:
        case kGITextureTypeBakedCharting:
        case kGITextureTypeBakedTexelValidity:
            values.staticUV1 = 1.0f;
            break;
        default:
            break;
    }
    return values;
}

void GetGIPreviewSize(int32_t textureWidth, int32_t textureHeight, int32_t screenWidth, int32_t screenHeight, float scale,
    int32_t& width, int32_t& height)
{
    // A width of 0 or less also leaves here, which keeps the aspect division below from dividing
    // by zero.
    if (scale <= 0.0f || textureWidth <= 0)
    {
        width = textureWidth;
        height = textureHeight;
        return;
    }
    // Finds the height allowed by each screen side and takes the smaller, then derives the width
    // from it. A 512x256 texture on a 1920x1080 screen at scale 0.25 has aspect 0.5; byHeight is
    // int(267.625) = 267 and byWidth is int(477 * 0.5) = 238, so the preview is 476x238.
    const float aspect = float(textureHeight) / float(textureWidth);
    const int32_t byHeight = int32_t((float(screenHeight) - 10.0f + 0.5f) * scale);
    const int32_t byWidth = int32_t(float(int32_t((float(screenWidth) - 10.0f + 0.5f) * scale)) * aspect);
    height = byHeight < byWidth ? byHeight : byWidth;
    // A texture of height 0 has aspect 0 and gets width 0 instead of a division by zero.
    width = aspect > 0.0f ? int32_t(float(height) / aspect) : 0;
}

void GetBoundsBoxLines(const AABB& bounds, Vector3f out[24])
{
    // Growing the box keeps its lines off surfaces that touch the bounds. An extent of 1 round the
    // origin gives corners at -1.01 and 1.01.
    const Vector3f grown = bounds.m_Extent * 1.01f;
    const Vector3f lo = bounds.m_Center - grown;
    const Vector3f hi = bounds.m_Center + grown;
    // A face's corners in order round it, at height y.
    const auto face = [&](float y, Vector3f* at) {
        const Vector3f corners[4] = {Vector3f(lo.x, y, lo.z), Vector3f(hi.x, y, lo.z), Vector3f(hi.x, y, hi.z), Vector3f(lo.x, y, hi.z)};
        for (int i = 0; i < 4; ++i)
        {
            at[2 * i] = corners[i];
            // The mask wraps the last edge back to the first corner: for i = 3 it joins corner 3
            // to corner 0 and closes the loop.
            at[2 * i + 1] = corners[(i + 1) & 3];
        }
    };
    face(lo.y, out);
    face(hi.y, out + 8);
    const float columns[4][2] = {{lo.x, lo.z}, {hi.x, lo.z}, {hi.x, hi.z}, {lo.x, hi.z}};
    for (int i = 0; i < 4; ++i)
    {
        // The two faces fill entries 0 to 15, so the vertical edges take 16 to 23, lower end at
        // even indices and upper end at odd ones.
        out[16 + 2 * i] = Vector3f(columns[i][0], lo.y, columns[i][1]);
        out[17 + 2 * i] = Vector3f(columns[i][0], hi.y, columns[i][1]);
    }
}

// Writes the same value to the static and the realtime vector, so the scale-offset holds whichever
// of the two a shader reads.
void SetLightmapSTBuiltins(const float scaleOffset[4])
{
    BuiltinShaderValues& builtins = GetGfxDevice()->GetBuiltinParamValues();
    builtins.SetVector(kBuiltinVectorLightmapST, scaleOffset[0], scaleOffset[1], scaleOffset[2], scaleOffset[3]);
    builtins.SetVector(kBuiltinVectorDynamicLightmapST, scaleOffset[0], scaleOffset[1], scaleOffset[2], scaleOffset[3]);
}

int32_t SetupUnlitColorMaterial(const float color[4])
{
    Material* material = DebugMaterial(s_UnlitColor, "Unlit/Color");
    if (material == nullptr)
        return -1;
    material->SetColor(FastPropertyName("_Color").index, color);
    return SetPassOf(*material);
}

int32_t SetupGITexturePreviewMaterial(Texture* texture, GITextureType type, const float scaleOffset[4], const float lightmapDecode[4])
{
    Material* material = DebugMaterial(s_TexturePreview, "Hidden/GIDebug/TextureUV");
    if (material == nullptr)
        return -1;
    const GIPreviewValues values =
        GetGIPreviewValues(type, IsRealtimeGIOutputRGB9e5(), GetActiveColorSpace() == kGammaColorSpace, lightmapDecode);
    material->SetTexture(FastPropertyName("_MainTex").index, texture);
    material->SetFloat(FastPropertyName("_StaticUV1").index, values.staticUV1);
    material->SetColor(FastPropertyName("_Decode_HDR").index, values.decode);
    material->SetFloat(FastPropertyName("_ConvertToLinearSpace").index, values.convertToLinearSpace);
    SetLightmapSTBuiltins(scaleOffset);
    return SetPassOf(*material);
}

int32_t SetupUVLayoutMaterial(const float color[4], const float scaleOffset[4], int32_t uvMode)
{
    // Leaves before the material or the built-in vectors are touched. Any mode other than -1 and 0
    // selects the realtime UVs.
    if (uvMode == -1)
        return -1;
    Material* material = DebugMaterial(s_UVLayout, "Hidden/GIDebug/UV1sAsPositions");
    if (material == nullptr)
        return -1;
    material->SetColor(FastPropertyName("_Color").index, color);
    material->SetFloat(FastPropertyName("_StaticUV1").index, uvMode == 0 ? 1.0f : 0.0f);
    SetLightmapSTBuiltins(scaleOffset);
    return SetPassOf(*material);
}

void DrawBoundsBox(GfxDevice& device, const AABB& bounds)
{
    Vector3f lines[24];
    GetBoundsBoxLines(bounds, lines);
    device.ImmediateBegin(ImmediateModeRenderer::kLines);
    for (const Vector3f& end : lines)
        device.ImmediateVertex(end.x, end.y, end.z);
    device.ImmediateEnd();
}

void DrawGIBoundsOverlay(const AABB& worldBounds)
{
    GfxDevice& device = *GetGfxDevice();
    const Matrix4x4f world = device.GetWorldMatrix();
    // The bounds are already in world space, so an object's leftover world matrix would transform
    // them a second time.
    device.SetWorldMatrix(Matrix4x4f::identity);
    if (SetupUnlitColorMaterial(kGIDebugOverlayColor) != -1)
        DrawBoundsBox(device, worldBounds);
    device.SetWorldMatrix(world);
}

void DrawGITexturePreview(Texture* texture, int32_t uvMode, Object* object, GITextureType type, float scale)
{
    if (texture == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    // Saved before the first change and put back at the end on every path from here, including
    // when a material cannot be set.
    const RectInt viewport = device.GetViewport();
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f world = device.GetWorldMatrix();
    const Matrix4x4f projection = device.GetProjectionMatrix();

    int32_t width = 0;
    int32_t height = 0;
    ScreenManager* screen = GetScreenManagerPtr();
    GetGIPreviewSize(texture->GetDataWidth(), texture->GetDataHeight(), screen != nullptr ? screen->GetWidth() : 0,
        screen != nullptr ? screen->GetHeight() : 0, scale, width, height);
    Matrix4x4f ortho;
    // Maps the unit square onto the whole viewport, with y = 0 and y = 1 swapped against the usual
    // bottom-to-top order.
    ortho.SetOrtho(0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);

    int32_t channels = SetupUnlitColorMaterial(scale > 0.0f ? kScaledFrameColor : kUnscaledFrameColor);
    if (channels != -1)
    {
        // The frame is a filled quad one pixel larger on each side, which the preview then covers
        // except for its border. A 476x238 preview at (5, 5) gets a 478x240 frame at (4, 4).
        // Reversing the two draws would hide the texture.
        device.SetViewport(RectInt{4, 4, width + 2, height + 2});
        DrawUnitQuad(device, channels);
        // The scene's baked lightmap decode, for the baked preview.
        Vector4f baked, realtime;
        GetLightmapDecodeValues(baked, realtime);
        channels = SetupGITexturePreviewMaterial(texture, type, kIdentityScaleOffset, baked.GetPtr());
        if (channels != -1)
        {
            device.SetViewport(RectInt{5, 5, width, height});
            DrawUnitQuad(device, channels);
            // An unscaled preview gets no layout. The viewport is still the preview's own, so the
            // layout's unit UV square falls exactly on the texture.
            if (scale > 0.0f && object != nullptr)
            {
                const TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
                if (auto* renderer = dynamic_cast<MeshRenderer*>(object))
                    DrawRendererUVLayout(uvMode, *renderer);
                else if (terrains != nullptr && terrains->IsTerrain(object))
                    DrawTerrainUVLayout(uvMode, *object);
            }
        }
    }
    device.SetViewport(viewport);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
}

// The return value says that the object is of a kind this view handles, not that something was
// drawn: a missing shader still gives true. A renderer that is not a mesh renderer gets its box
// and preview but no UV layout.
bool DrawObjectWithGIDebugTexture(Object& object, GITextureType type, Texture* texture)
{
    if (texture == nullptr)
        return false;
    const TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
    auto* renderer = dynamic_cast<Renderer*>(&object);
    if (renderer == nullptr && (terrains == nullptr || !terrains->IsTerrain(&object)))
        return false;
    if (renderer != nullptr)
        DrawGIBoundsOverlay(renderer->GetWorldAABB());
    DrawGITexturePreview(texture, 1, &object, type, kGIDebugPreviewScale);
    return true;
}

void DrawRendererUVLayout(int32_t uvMode, MeshRenderer& renderer)
{
    // Identity stays in force for a statically batched renderer in mode 0, and in mode 1 when
    // there are no lightmap settings or the scene mapping does not know the renderer.
    Vector4f scaleOffset(1.0f, 1.0f, 0.0f, 0.0f);
    if (uvMode == 0 && !renderer.IsPartOfStaticBatch())
        scaleOffset = renderer.GetLightmapScaleOffset(0);
    else if (uvMode == 1)
    {
        LightmapSettings* settings = GetLightmapSettingsOrNull();
        const EnlightenRendererInformation* information =
            settings != nullptr ? settings->GetEnlightenSceneMapping().FindRenderer(renderer.GetInstanceID()) : nullptr;
        if (information != nullptr)
            scaleOffset = GetDynamicLightmapSTInSystem(&renderer, *information);
    }
    const int32_t channels = SetupUVLayoutMaterial(kGIDebugOverlayColor, scaleOffset.GetPtr(), uvMode);
    if (channels == -1)
        return;
    GfxDevice& device = *GetGfxDevice();
    device.SetWireframe(true);
    // The renderer draws itself as a render node would: its own node fill and draw
    // callback (its property block, its vertex streams), one submesh a material slot.
    {
        RenderNodeQueue queue(kMemTempAlloc);
        dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
        nodes.resize_uninitialized(1);
        // The resize leaves the node's memory uninitialised, so it is cleared before the renderer
        // fills in its fields.
        std::memset(static_cast<void*>(nodes.data()), 0, sizeof(RenderNode));
        queue.SetNodeCount(1);
        const int32_t index = renderer.AddAsRenderNode(queue, 0.0f, 0);
        // A negative index means the renderer added no node, and a node without a callback has
        // nothing to call; either way only the wireframe state is touched.
        if (index >= 0 && queue.GetNode(uint32_t(index)).drawCallback != nullptr)
        {
            const RenderNodeDrawCallback draw = queue.GetNode(uint32_t(index)).drawCallback;
            // Material slots are mapped to submeshes through GetSubsetIndex, as the two numberings
            // need not agree. The debug pass's channels replace those of the renderer's own
            // materials.
            for (int32_t slot = 0; slot < renderer.GetMaterialCount(); ++slot)
                draw(queue, uint32_t(index), uint32_t(channels), renderer.GetSubsetIndex(slot));
        }
    }
    device.SetWireframe(false);
}

// Sources are applied from weakest to strongest: identity, then the terrain's own value, then in
// mode 1 the scene mapping's block. On false, scaleOffset is left untouched.
bool GetTerrainUVLayoutScaleOffset(int32_t uvMode, Object& terrain, Vector4f& scaleOffset)
{
    const TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
    if (terrains == nullptr || !terrains->IsTerrain(&terrain))
        return false;
    scaleOffset = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    terrains->GetTerrainLightmapScaleOffset(&terrain, uvMode == 0 ? 0 : 1, scaleOffset.GetPtr());
    if (uvMode == 1)
    {
        LightmapSettings* settings = GetLightmapSettingsOrNull();
        const EnlightenRendererInformation* information =
            settings != nullptr ? settings->GetEnlightenSceneMapping().FindRenderer(terrain.GetInstanceID()) : nullptr;
        if (information != nullptr)
            scaleOffset = information->dynamicLightmapSTInSystem;
    }
    return true;
}

void DrawTerrainUVLayout(int32_t uvMode, Object& terrain)
{
    TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
    Vector4f scaleOffset;
    // Success also proves that the terrain module exists, which is why the pointer is used below
    // without a check of its own.
    if (!GetTerrainUVLayoutScaleOffset(uvMode, terrain, scaleOffset))
        return;
    const int32_t channels = SetupUVLayoutMaterial(kGIDebugOverlayColor, scaleOffset.GetPtr(), uvMode);
    // The mesh is requested only once the pass is set, and a terrain without one returns before
    // wireframe is switched on.
    Mesh* mesh = channels != -1 ? terrains->GetGIMesh(&terrain) : nullptr;
    if (mesh == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    device.SetWireframe(true);
    DrawUtil::DrawSubMeshWithStreams(uint32_t(channels), *mesh, 0, nullptr);
    device.SetWireframe(false);
}
