// The native side of the 2D classes: QuarnEngine.SpriteRenderer, Sprite and
// Sprites.DataUtility (the sprite file), the sprite's pixels per unit and physics shapes
// (the newer file), U2D.SpriteAtlasManager and U2D.SpriteAtlas, and
// Rendering.SortingGroup, each file with its own entry of the core table.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/Instantiate.h"
#include "Runtime/objects/Object.h"
#include "Runtime/sprites/SortingGroup.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteAtlas.h"
#include "Runtime/sprites/SpriteAtlasManager.h"
#include "Runtime/sprites/SpriteRenderer.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

// Answers script calls for sprites, sprite renderers, atlases and sorting groups, and gives the
// native atlas manager a way to call back into scripts. Most calls resolve the managed object to
// its native one, then read or set a value, with vectors and rectangles passed through pointers.
// Mesh and shape data is copied into managed arrays and lists. The atlas calls clone packed
// sprites and keep the manager's automatic requests off meanwhile. RegisterSpriteAtlasBindings
// installs the two callbacks along with its table, so it has to run before these functions can
// carry atlas requests to scripts.
void RegisterSpriteFurtherTwinBindings();

using namespace binding;

namespace
{
// Shared by the log lines about refused geometry and about sprites that fail to load.
constexpr int32_t kSpriteBindingLogError = 1;

// Looks up an engine class by name on each call. Here it supplies Vector2 as the element type for
// managed arrays and lists.
ManagedClassPtr SpriteBindingCoreClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

// ---- SpriteRenderer ----
SpriteRenderer& SpriteBindingRenderer(ManagedObjectPtr self) { return Self<SpriteRenderer>(self); }

// The sprite reference goes through WrapInstanceID to become a managed object, while the setter
// below hands over a plain id.
ManagedObjectPtr SpriteRenderer_GetSprite_INTERNAL(ManagedObjectPtr self) { return WrapInstanceID<Sprite>(SpriteBindingRenderer(self).GetSprite()); }

// The sprite is read before the self check.
void SpriteRenderer_SetSprite_INTERNAL(ManagedObjectPtr self, ManagedObjectPtr sprite)
{
    const int32_t id = WrapperInstanceID(sprite);
    // The renderer is given the instance id, so no native Sprite has to be resolved in this
    // function.
    SpriteBindingRenderer(self).SetSprite(id);
}

int32_t SpriteRenderer_get_drawMode(ManagedObjectPtr self) { return SpriteBindingRenderer(self).GetDrawMode(); }
void SpriteRenderer_set_drawMode(ManagedObjectPtr self, int32_t mode) { SpriteBindingRenderer(self).SetDrawMode(mode); }
// Vectors, colours and bounds go through a pointer that the caller supplies, while numbers and
// flags go by value.
void SpriteRenderer_INTERNAL_get_size(ManagedObjectPtr self, Vector2f* out) { *out = SpriteBindingRenderer(self).GetSize(); }
void SpriteRenderer_INTERNAL_set_size(ManagedObjectPtr self, const Vector2f* size) { SpriteBindingRenderer(self).SetSize(*size); }
float SpriteRenderer_get_adaptiveModeThreshold(ManagedObjectPtr self) { return SpriteBindingRenderer(self).GetAdaptiveModeThreshold(); }

void SpriteRenderer_set_adaptiveModeThreshold(ManagedObjectPtr self, float threshold)
{
    SpriteBindingRenderer(self).SetAdaptiveModeThreshold(threshold);
}

int32_t SpriteRenderer_get_tileMode(ManagedObjectPtr self) { return SpriteBindingRenderer(self).GetTileMode(); }
void SpriteRenderer_set_tileMode(ManagedObjectPtr self, int32_t mode) { SpriteBindingRenderer(self).SetTileMode(mode); }
void SpriteRenderer_INTERNAL_get_color(ManagedObjectPtr self, ColorRGBA* out) { *out = SpriteBindingRenderer(self).GetColor(); }
void SpriteRenderer_INTERNAL_set_color(ManagedObjectPtr self, const ColorRGBA* color) { SpriteBindingRenderer(self).SetColor(*color); }
bool SpriteRenderer_get_flipX(ManagedObjectPtr self) { return SpriteBindingRenderer(self).GetFlipX(); }
void SpriteRenderer_set_flipX(ManagedObjectPtr self, bool flip) { SpriteBindingRenderer(self).SetFlipX(flip); }
bool SpriteRenderer_get_flipY(ManagedObjectPtr self) { return SpriteBindingRenderer(self).GetFlipY(); }
void SpriteRenderer_set_flipY(ManagedObjectPtr self, bool flip) { SpriteBindingRenderer(self).SetFlipY(flip); }
int32_t SpriteRenderer_get_maskInteraction(ManagedObjectPtr self) { return SpriteBindingRenderer(self).GetMaskInteraction(); }
void SpriteRenderer_set_maskInteraction(ManagedObjectPtr self, int32_t value) { SpriteBindingRenderer(self).SetMaskInteraction(value); }
bool SpriteRenderer_get_shouldSupportTiling(ManagedObjectPtr self) { return SpriteBindingRenderer(self).ShouldSupportTiling(); }
void SpriteRenderer_GetSpriteBounds(ManagedObjectPtr self, AABB* out) { *out = SpriteBindingRenderer(self).GetSpriteBounds(); }

// ---- Sprite ----
Sprite& SpriteBindingSprite(ManagedObjectPtr self) { return Self<Sprite>(self); }

// Null for a missing texture; a rectangle past the texture's edge or no pixels per unit
// raise.
ManagedObjectPtr Sprite_Create(ManagedObjectPtr texture, const Rectf* rect, const Vector2f* pivot, float pixelsPerUnit, uint32_t extrude,
    int32_t meshType, const Vector4f* border, bool generateFallbackPhysicsShape)
{
    // NativeOrNull is used here and not Self, so that a missing texture ends in a null result
    // rather than an exception.
    Texture2D* native = NativeOrNull<Texture2D>(texture);
    if (native == nullptr)
        return nullptr;
    const int32_t width = native->GetDataWidth();
    const int32_t height = native->GetDataHeight();
    // The rectangle may touch the texture's edge but not pass it: on a texture 128 wide, x 64 with
    // width 64 is accepted, while x 100 with width 60 reaches 160 and raises.
    if (rect->x + rect->width > float(width) || rect->y + rect->height > float(height))
        scripting::RaiseArgumentException("Could not create sprite (%f, %f, %f, %f) from a %dx%d texture.", double(rect->x), double(rect->y),
            double(rect->width), double(rect->height), width, height);
    // Written as a negated greater-than test so that NaN is refused along with zero and negative
    // values, since a comparison with NaN is false.
    if (!(pixelsPerUnit > 0.0f))
        scripting::RaiseArgumentException("PixelToUnits must be set to a positive non-zero value.");
    // Both argument checks come before this point, so a refused call leaves no half-made sprite
    // behind.
    auto* sprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sprite->Reset();
    sprite->Awake(kAwakeComponentCreation);
    // The sprite is reset and awakened before Initialize fills it from the texture, and awakened
    // again afterwards so that the second pass runs on the final data.
    sprite->Initialize(native, *rect, *pivot, pixelsPerUnit, extrude, meshType, *border, -1.0f, generateFallbackPhysicsShape);
    sprite->Awake(kAwakeComponentCreation);
    return Wrap(sprite);
}

void Sprite_INTERNAL_get_bounds(ManagedObjectPtr self, AABB* out) { *out = SpriteBindingSprite(self).ComputeBounds(false, false, Vector2f(0, 0)); }
void Sprite_INTERNAL_get_rect(ManagedObjectPtr self, Rectf* out) { *out = SpriteBindingSprite(self).GetRect(); }
void Sprite_INTERNAL_get_border(ManagedObjectPtr self, Vector4f* out) { *out = SpriteBindingSprite(self).GetBorder(); }
ManagedObjectPtr Sprite_get_texture(ManagedObjectPtr self) { return WrapInstanceID<Texture2D>(SpriteBindingSprite(self).GetRenderData().texture); }

ManagedObjectPtr Sprite_get_associatedAlphaSplitTexture(ManagedObjectPtr self)
{
    return WrapInstanceID<Texture2D>(SpriteBindingSprite(self).GetAlphaTexture());
}

void Sprite_Internal_GetPivot(ManagedObjectPtr self, Vector2f* out)
{
    // The stored pivot is a fraction of the rectangle, and scripts get it in the rectangle's own
    // units: (0.5, 0.25) on a 64 by 32 sprite gives (32, 8).
    const Sprite& sprite = SpriteBindingSprite(self);
    *out = Vector2f(sprite.GetPivot().x * sprite.GetRect().width, sprite.GetPivot().y * sprite.GetRect().height);
}

bool Sprite_get_packed(ManagedObjectPtr self) { return (SpriteBindingSprite(self).GetSettings() & Sprite::kSettingPacked) != 0; }

// Reads the settings byte for the two packing getters and raises for an unpacked sprite, so they
// don't return mode or rotation bits for a sprite that isn't packed. Sprite_get_packed tests the
// same flag without raising, so scripts can ask it first.
uint8_t SpriteBindingPackedSettings(ManagedObjectPtr self)
{
    const uint8_t settings = SpriteBindingSprite(self).GetSettings();
    if ((settings & Sprite::kSettingPacked) == 0)
        scripting::RaiseQuarnException("Sprite is not packed.");
    return settings;
}

// The mode is bit 1 alone, so the result is 0 or 1.
int32_t Sprite_get_packingMode(ManagedObjectPtr self) { return (SpriteBindingPackedSettings(self) >> 1) & 1; }
// The rotation is the four bits from bit 2 up, giving 0 to 15. With 0x0C set in those bits the
// result is 3.
int32_t Sprite_get_packingRotation(ManagedObjectPtr self) { return (SpriteBindingPackedSettings(self) >> 2) & 0xF; }

// Packed tightly, the sprite has no rectangle of its own in the texture.
bool SpriteBindingTightlyPacked(const Sprite& sprite)
{
    const uint8_t settings = sprite.GetSettings();
    // An unpacked sprite doesn't count as tightly packed, whatever its rectangle flag says, so its
    // texture rectangle can still be read.
    return (settings & Sprite::kSettingPacked) != 0 && (settings & Sprite::kSettingRectanglePacking) == 0;
}

void Sprite_INTERNAL_get_textureRect(ManagedObjectPtr self, Rectf* out)
{
    const Sprite& sprite = SpriteBindingSprite(self);
    // The test comes before the write, so the output is left alone when the call raises.
    if (SpriteBindingTightlyPacked(sprite))
        scripting::RaiseQuarnException("Sprite is not rectangle-packed. TextureRect is invalid.");
    *out = sprite.GetRenderData().textureRect;
}

void Sprite_Internal_GetTextureRectOffset(ManagedObjectPtr self, Vector2f* out)
{
    const Sprite& sprite = SpriteBindingSprite(self);
    if (SpriteBindingTightlyPacked(sprite))
        scripting::RaiseQuarnException("Sprite is not rectangle-packed. TextureRectOffset is invalid.");
    *out = sprite.GetTextureRectOffset();
}

// One Vector2 a vertex of the sprite's mesh: the x and y of the channel's first two
// floats (position, or the first texture coordinate).
ManagedArrayPtr SpriteBindingMeshChannel(const Sprite& sprite, int channel)
{
    // The mesh is acquired here and released after the copy, and the source pointer may be used
    // only between the two. A new early return would have to release the mesh as well.
    SharedMeshData* mesh = sprite.GetRenderData().AcquireSharedMesh();
    const VertexData& data = mesh->m_VertexData;
    // A null data pointer or a null channel pointer makes the count 0, so the result is an empty
    // array and the stride isn't asked for.
    const uint8_t* source = data.GetDataPtr() != nullptr ? data.GetChannelPointer(channel) : nullptr;
    const int32_t count = source != nullptr ? int32_t(data.GetVertexCount()) : 0;
    ManagedArrayPtr array = scripting::CreateArray(SpriteBindingCoreClass("Vector2"), sizeof(Vector2f), count);
    const uint32_t stride = count != 0 ? data.GetChannelStride(channel) : 0;
    // The source moves by the channel's stride, as other channels may lie between its values,
    // while the target is tightly spaced. With a stride of 20 bytes, vertex 2 is read at byte 40
    // and written at byte 16. Just the first two floats are copied, so the z of a position is
    // dropped.
    for (int32_t i = 0; i < count; ++i, source += stride)
        std::memcpy(scripting::GetArrayElementAddress(array, i, sizeof(Vector2f)), source, sizeof(Vector2f));
    mesh->Release();
    return array;
}

ManagedArrayPtr Sprite_get_vertices(ManagedObjectPtr self) { return SpriteBindingMeshChannel(SpriteBindingSprite(self), kShaderChannelVertex); }

ManagedArrayPtr Sprite_get_uv(ManagedObjectPtr self)
{
    Sprite& sprite = SpriteBindingSprite(self);
    // The render data is prepared before the mesh is read, a step that the vertex and triangle
    // getters don't take.
    sprite.PrepareRenderData();
    return SpriteBindingMeshChannel(sprite, kShaderChannelTexCoord0);
}

ManagedArrayPtr Sprite_get_triangles(ManagedObjectPtr self)
{
    SharedMeshData* mesh = SpriteBindingSprite(self).GetRenderData().AcquireSharedMesh();
    // The index buffer is sized in bytes and each index takes two, so 12 bytes make 6 indices, or
    // two triangles.
    const int32_t count = int32_t(mesh->m_IndexBuffer.size() / sizeof(uint16_t));
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kUInt16), sizeof(uint16_t), count);
    if (count != 0)
        std::memcpy(scripting::GetArrayElementAddress(array, 0, sizeof(uint16_t)), mesh->m_IndexBuffer.data(), size_t(count) * sizeof(uint16_t));
    // Released only after the copy, since the index data belongs to the mesh.
    mesh->Release();
    return array;
}

void Sprite_OverrideGeometry(ManagedObjectPtr self, ManagedArrayPtr vertices, ManagedArrayPtr triangles)
{
    Sprite& sprite = SpriteBindingSprite(self);
    // A refusal is logged with the sprite's name and id and not raised, so the script runs on
    // without its geometry being applied.
    if (!sprite.CanOverride(true))
    {
        LogMessage(FormatString("Not allowed to override geometry on sprite '%s'", sprite.GetName()).c_str(), 0, "", __LINE__,
            kSpriteBindingLogError, sprite.GetInstanceID());
        return;
    }
    const int32_t vertexCount = scripting::GetArrayLength(vertices);
    const int32_t indexCount = scripting::GetArrayLength(triangles);
    // An empty array is passed as null with a count of 0, because it has no element 0 to point at.
    // Otherwise the pointers lead straight into the managed arrays, without a copy here.
    sprite.OverrideGeometry(vertexCount != 0 ? static_cast<const Vector2f*>(scripting::GetArrayElementAddress(vertices, 0, sizeof(Vector2f))) : nullptr,
        size_t(vertexCount), indexCount != 0 ? static_cast<const uint16_t*>(scripting::GetArrayElementAddress(triangles, 0, sizeof(uint16_t))) : nullptr,
        size_t(indexCount));
}

// ---- Sprites.DataUtility: the sprite argument is checked as every object argument ----
void DataUtility_Internal_GetMinSize(ManagedObjectPtr sprite, Vector2f* out)
{
    // Opposite sides are summed: a border of (4, 2, 6, 3) gives a least size of 10 by 5.
    const Vector4f& border = SpriteBindingSprite(sprite).GetBorder();
    *out = Vector2f(border.x + border.z, border.y + border.w);
}

// Gives the space between the sprite's full rectangle and the part kept in the texture, first on
// the near sides in x and y, then on the far sides. A 64 by 64 sprite with a 50 by 40 texture
// rectangle at offset (5, 10) gives (5, 10, 9, 14).
void DataUtility_GetPadding(ManagedObjectPtr sprite, Vector4f* out)
{
    const Sprite& native = SpriteBindingSprite(sprite);
    const Vector2f& offset = native.GetTextureRectOffset();
    const Rectf& rect = native.GetRect();
    const Rectf& textureRect = native.GetRenderData().textureRect;
    *out = Vector4f(offset.x, offset.y, rect.width - textureRect.width - offset.x, rect.height - textureRect.height - offset.y);
}

// The texture rectangle in the texture's UV space, inset by the border for the inner one.
void SpriteBindingUV(ManagedObjectPtr sprite, bool inner, Vector4f* out)
{
    const Sprite& native = SpriteBindingSprite(sprite);
    const Texture2D* texture = native.GetRenderData().GetTexture();
    // A missing texture or one without a size gives the whole 0 to 1 range, which also keeps the
    // divisions below from dividing by zero.
    if (texture == nullptr || texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0)
    {
        *out = Vector4f(0, 0, 1, 1);
        return;
    }
    const float width = float(texture->GetDataWidth());
    const float height = float(texture->GetDataHeight());
    const Rectf& rect = native.GetRenderData().textureRect;
    // The outer rectangle is the same sum with a zero border. In a 128 by 64 texture, rectangle
    // (32, 16, 64, 32) gives (0.25, 0.25, 0.75, 0.75). A border of (8, 4, 8, 4) moves the inner
    // one to (0.3125, 0.3125, 0.6875, 0.6875).
    const Vector4f border = inner ? native.GetBorder() : Vector4f(0, 0, 0, 0);
    *out = Vector4f((rect.x + border.x) / width, (rect.y + border.y) / height, (rect.x + rect.width - border.z) / width,
        (rect.y + rect.height - border.w) / height);
}

void DataUtility_GetOuterUV(ManagedObjectPtr sprite, Vector4f* out) { SpriteBindingUV(sprite, false, out); }
void DataUtility_GetInnerUV(ManagedObjectPtr sprite, Vector4f* out) { SpriteBindingUV(sprite, true, out); }

// The quoted name is what ties a script method to its function, including the INTERNAL_ or
// INTERNAL_CALL_ part that some have. The native function's own name is free to differ, as
// Sprite_Create does.
const InternalCallEntry kSpriteCalls[] = {
    {"QuarnEngine.SpriteRenderer::GetSprite_INTERNAL", Fn(SpriteRenderer_GetSprite_INTERNAL)},
    {"QuarnEngine.SpriteRenderer::SetSprite_INTERNAL", Fn(SpriteRenderer_SetSprite_INTERNAL)},
    {"QuarnEngine.SpriteRenderer::get_drawMode", Fn(SpriteRenderer_get_drawMode)},
    {"QuarnEngine.SpriteRenderer::set_drawMode", Fn(SpriteRenderer_set_drawMode)},
    {"QuarnEngine.SpriteRenderer::INTERNAL_get_size", Fn(SpriteRenderer_INTERNAL_get_size)},
    {"QuarnEngine.SpriteRenderer::INTERNAL_set_size", Fn(SpriteRenderer_INTERNAL_set_size)},
    {"QuarnEngine.SpriteRenderer::get_adaptiveModeThreshold", Fn(SpriteRenderer_get_adaptiveModeThreshold)},
    {"QuarnEngine.SpriteRenderer::set_adaptiveModeThreshold", Fn(SpriteRenderer_set_adaptiveModeThreshold)},
    {"QuarnEngine.SpriteRenderer::get_tileMode", Fn(SpriteRenderer_get_tileMode)},
    {"QuarnEngine.SpriteRenderer::set_tileMode", Fn(SpriteRenderer_set_tileMode)},
    {"QuarnEngine.SpriteRenderer::INTERNAL_get_color", Fn(SpriteRenderer_INTERNAL_get_color)},
    {"QuarnEngine.SpriteRenderer::INTERNAL_set_color", Fn(SpriteRenderer_INTERNAL_set_color)},
    {"QuarnEngine.SpriteRenderer::get_flipX", Fn(SpriteRenderer_get_flipX)},
    {"QuarnEngine.SpriteRenderer::set_flipX", Fn(SpriteRenderer_set_flipX)},
    {"QuarnEngine.SpriteRenderer::get_flipY", Fn(SpriteRenderer_get_flipY)},
    {"QuarnEngine.SpriteRenderer::set_flipY", Fn(SpriteRenderer_set_flipY)},
    {"QuarnEngine.SpriteRenderer::get_maskInteraction", Fn(SpriteRenderer_get_maskInteraction)},
    {"QuarnEngine.SpriteRenderer::set_maskInteraction", Fn(SpriteRenderer_set_maskInteraction)},
    {"QuarnEngine.SpriteRenderer::get_shouldSupportTiling", Fn(SpriteRenderer_get_shouldSupportTiling)},
    {"QuarnEngine.SpriteRenderer::INTERNAL_CALL_GetSpriteBounds", Fn(SpriteRenderer_GetSpriteBounds)},
    {"QuarnEngine.Sprite::INTERNAL_CALL_Create", Fn(Sprite_Create)},
    {"QuarnEngine.Sprite::INTERNAL_get_bounds", Fn(Sprite_INTERNAL_get_bounds)},
    {"QuarnEngine.Sprite::INTERNAL_get_rect", Fn(Sprite_INTERNAL_get_rect)},
    {"QuarnEngine.Sprite::INTERNAL_get_border", Fn(Sprite_INTERNAL_get_border)},
    {"QuarnEngine.Sprite::get_texture", Fn(Sprite_get_texture)},
    {"QuarnEngine.Sprite::get_associatedAlphaSplitTexture", Fn(Sprite_get_associatedAlphaSplitTexture)},
    {"QuarnEngine.Sprite::Internal_GetPivot", Fn(Sprite_Internal_GetPivot)},
    {"QuarnEngine.Sprite::get_packed", Fn(Sprite_get_packed)},
    {"QuarnEngine.Sprite::get_packingMode", Fn(Sprite_get_packingMode)},
    {"QuarnEngine.Sprite::get_packingRotation", Fn(Sprite_get_packingRotation)},
    {"QuarnEngine.Sprite::INTERNAL_get_textureRect", Fn(Sprite_INTERNAL_get_textureRect)},
    {"QuarnEngine.Sprite::Internal_GetTextureRectOffset", Fn(Sprite_Internal_GetTextureRectOffset)},
    {"QuarnEngine.Sprite::get_vertices", Fn(Sprite_get_vertices)},
    {"QuarnEngine.Sprite::get_triangles", Fn(Sprite_get_triangles)},
    {"QuarnEngine.Sprite::get_uv", Fn(Sprite_get_uv)},
    {"QuarnEngine.Sprite::OverrideGeometry", Fn(Sprite_OverrideGeometry)},
    {"QuarnEngine.Sprites.DataUtility::Internal_GetMinSize", Fn(DataUtility_Internal_GetMinSize)},
    {"QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetPadding", Fn(DataUtility_GetPadding)},
    {"QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV", Fn(DataUtility_GetOuterUV)},
    {"QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV", Fn(DataUtility_GetInnerUV)},
};

// ---- The physics-shape file (newer): a dead or null sprite raises rather than being read ----
float Sprite_get_pixelsPerUnit(ManagedObjectPtr self) { return SpriteBindingSprite(self).GetPixelsPerUnit(); }
int32_t Sprite_GetPhysicsShapeCount(ManagedObjectPtr self) { return SpriteBindingSprite(self).GetPhysicsShapeCount(); }
int32_t Sprite_Internal_GetPhysicsShapePointCount(ManagedObjectPtr self, int32_t shape) { return SpriteBindingSprite(self).GetPhysicsShapePointCount(shape); }

int32_t Sprite_GetPhysicsShapeImpl(ManagedObjectPtr sprite, int32_t shape, ManagedObjectPtr points)
{
    const Sprite& native = SpriteBindingSprite(sprite);
    // With 3 shapes the valid indices are 0 to 2, and the message shows that range. The index is
    // checked before the list, so a bad index is reported even when the list is null too.
    if (shape < 0 || shape >= native.GetPhysicsShapeCount())
        scripting::RaiseIndexOutOfRangeException("Index (%d) is out of bounds (0-%d)", shape, native.GetPhysicsShapeCount() - 1);
    if (points == nullptr)
        scripting::RaiseArgumentNullException("physicsShape");
    const std::vector<Vector2f>& values = native.GetPhysicsShape(shape);
    // The lambda writes one point per call and refers to the sprite's own vector, not a copy, so
    // the shape must not change while the list is being filled.
    FillManagedList(points, SpriteBindingCoreClass("Vector2"), sizeof(Vector2f), int32_t(values.size()), [&values](ManagedArrayPtr array, int32_t i) {
        std::memcpy(scripting::GetArrayElementAddress(array, i, sizeof(Vector2f)), &values[size_t(i)], sizeof(Vector2f));
    });
    return int32_t(values.size());
}

void Sprite_OverridePhysicsShapeCount(ManagedObjectPtr sprite, int32_t count) { SpriteBindingSprite(sprite).SetPhysicsShapeCount(count); }

void Sprite_OverridePhysicsShape(ManagedObjectPtr sprite, ManagedArrayPtr points, int32_t shape)
{
    Sprite& native = SpriteBindingSprite(sprite);
    const int32_t count = scripting::GetArrayLength(points);
    // A polygon needs at least three points. Checking this first also means that element 0 exists
    // when its address is taken below.
    if (count < 3)
        scripting::RaiseArgumentException("Physics Shape at %d has less than 3 vertices (%d).", shape, count);
    native.OverridePhysicsShape(static_cast<const Vector2f*>(scripting::GetArrayElementAddress(points, 0, sizeof(Vector2f))), size_t(count), shape);
}

// Shared by two registration functions, so the set of calls is the same whichever one runs.
void SpriteBindingRegisterPhysicsShapeCalls()
{
    scripting::RegisterInternalCall("QuarnEngine.Sprite::get_pixelsPerUnit", Fn(Sprite_get_pixelsPerUnit));
    scripting::RegisterInternalCall("QuarnEngine.Sprite::GetPhysicsShapeCount", Fn(Sprite_GetPhysicsShapeCount));
    scripting::RegisterInternalCall("QuarnEngine.Sprite::Internal_GetPhysicsShapePointCount", Fn(Sprite_Internal_GetPhysicsShapePointCount));
    scripting::RegisterInternalCall("QuarnEngine.Sprite::GetPhysicsShapeImpl", Fn(Sprite_GetPhysicsShapeImpl));
    scripting::RegisterInternalCall("QuarnEngine.Sprite::OverridePhysicsShapeCount", Fn(Sprite_OverridePhysicsShapeCount));
    scripting::RegisterInternalCall("QuarnEngine.Sprite::OverridePhysicsShape", Fn(Sprite_OverridePhysicsShape));
}

// ---- Sprite atlases ----
SpriteAtlas& SpriteBindingAtlas(ManagedObjectPtr self) { return Self<SpriteAtlas>(self); }

void SpriteAtlasManager_Register(ManagedObjectPtr atlas)
{
    // Without an atlas manager the call does nothing and doesn't raise.
    if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
        manager->Register(WrapperInstanceID(atlas));
}

// The manager's switch that keeps clones from waiting for an atlas, off for the scope.
struct SpriteBindingAutoRequestOff
{
    // The manager is looked up separately here and in the destructor, and either one does nothing
    // if there is none.
    SpriteBindingAutoRequestOff()
    {
        if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
            manager->m_AutoRequest = false;
    }
    // The switch goes back on when the scope ends, so the users below need no reset of their own
    // on each return. It is set to true, not to the value it had before the scope.
    ~SpriteBindingAutoRequestOff()
    {
        if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
            manager->m_AutoRequest = true;
    }
};
bool SpriteAtlas_get_isVariant(ManagedObjectPtr self) { return SpriteBindingAtlas(self).m_IsVariant; }
int32_t SpriteAtlas_get_spriteCount(ManagedObjectPtr self) { return int32_t(SpriteBindingAtlas(self).GetPackedSpriteCount()); }
ManagedStringPtr SpriteAtlas_get_tag(ManagedObjectPtr self) { return ReturnString(SpriteBindingAtlas(self).m_Tag); }
// A null or dead sprite goes to CanBindTo as a null pointer and doesn't raise, while the atlas
// itself is checked through Self.
bool SpriteAtlas_CanBindTo(ManagedObjectPtr self, ManagedObjectPtr sprite) { return SpriteBindingAtlas(self).CanBindTo(NativeOrNull<Sprite>(sprite)); }

// A clone of the packed sprite bound to the atlas, made while the atlas requests are
// off; null for an id that names no sprite.
ManagedObjectPtr SpriteBindingClone(const SpriteAtlas& atlas, int32_t spriteID)
{
    // Expects the caller to have turned automatic requests off, as both callers do with
    // SpriteBindingAutoRequestOff. It doesn't do so itself.
    Sprite* source = PPtr<Sprite>(spriteID).Get();
    if (source == nullptr)
        return nullptr;
    auto* clone = static_cast<Sprite*>(InstantiateObject(*source));
    if (clone == nullptr)
        return nullptr;
    // The runtime data is copied from the source before the clone is bound, so the copy can't
    // overwrite the binding to this atlas.
    clone->CopyRuntimeData(*source);
    clone->BindToAtlas(atlas.GetInstanceID());
    return Wrap(clone);
}

ManagedObjectPtr SpriteAtlas_GetSprite(ManagedObjectPtr self, ManagedStringPtr name)
{
    const SpriteAtlas& atlas = SpriteBindingAtlas(self);
    dynamic_array<int32_t> found(kMemTempAlloc);
    {
        // The block ends the marshalled string's life as soon as the search is done, as only the
        // ids are needed afterwards.
        const MarshalledString text(name);
        atlas.GetSpriteIDsByName(found, text.Get(), true);
    }
    // No match gives null, and of several matches only the first is cloned.
    if (found.empty())
        return nullptr;
    const SpriteBindingAutoRequestOff off;
    return SpriteBindingClone(atlas, found[0]);
}

// Fills the array with clones of the listed sprites, as many as both hold.
int32_t SpriteBindingFill(const SpriteAtlas& atlas, const int32_t* ids, size_t idCount, ManagedArrayPtr sprites)
{
    // With 5 ids and an array of 3 the count is 3. With 2 ids and an array of 10 it is 2, and the
    // rest of the array isn't touched.
    const int32_t count = int32_t(std::min(idCount, size_t(scripting::GetArrayLength(sprites))));
    const SpriteBindingAutoRequestOff off;
    for (int32_t i = 0; i < count; ++i)
    {
        ManagedObjectPtr clone = SpriteBindingClone(atlas, ids[i]);
        // A sprite that can't be cloned is logged and skipped. Its slot keeps what it held before,
        // later sprites keep their own indices, and the returned count still includes it.
        if (clone == nullptr)
        {
            LogMessage("Unable to load Sprite.  Please ensure SpriteAtlas has access to included Sprites.  This is usually accomplished via local "
                       "files or a loaded Asset Bundle.",
                0, "", __LINE__, kSpriteBindingLogError);
            continue;
        }
        scripting::SetArrayObjectElement(sprites, i, clone);
    }
    return count;
}

int32_t SpriteAtlas_GetSprites(ManagedObjectPtr self, ManagedArrayPtr sprites)
{
    const SpriteAtlas& atlas = SpriteBindingAtlas(self);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // The ids are gathered before any cloning starts, so SpriteBindingFill works from a separate
    // list and not from the atlas's own.
    for (size_t i = 0; i < atlas.GetPackedSpriteCount(); ++i)
        ids.push_back(atlas.GetPackedSprite(i));
    return SpriteBindingFill(atlas, ids.data(), ids.size(), sprites);
}

int32_t SpriteAtlas_GetSpritesByName(ManagedObjectPtr self, ManagedArrayPtr sprites, ManagedStringPtr name)
{
    const SpriteAtlas& atlas = SpriteBindingAtlas(self);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    {
        const MarshalledString text(name);
        atlas.GetSpriteIDsByName(ids, text.Get(), false);
    }
    return SpriteBindingFill(atlas, ids.data(), ids.size(), sprites);
}

// The manager's Register call shares this table with the atlas calls, so one registration sets up
// both classes.
const InternalCallEntry kSpriteAtlasCalls[] = {
    {"QuarnEngine.U2D.SpriteAtlasManager::Register", Fn(SpriteAtlasManager_Register)},
    {"QuarnEngine.U2D.SpriteAtlas::get_isVariant", Fn(SpriteAtlas_get_isVariant)},
    {"QuarnEngine.U2D.SpriteAtlas::get_spriteCount", Fn(SpriteAtlas_get_spriteCount)},
    {"QuarnEngine.U2D.SpriteAtlas::get_tag", Fn(SpriteAtlas_get_tag)},
    {"QuarnEngine.U2D.SpriteAtlas::CanBindTo", Fn(SpriteAtlas_CanBindTo)},
    {"QuarnEngine.U2D.SpriteAtlas::GetSprite", Fn(SpriteAtlas_GetSprite)},
    {"QuarnEngine.U2D.SpriteAtlas::GetSprites", Fn(SpriteAtlas_GetSprites)},
    {"QuarnEngine.U2D.SpriteAtlas::GetSpritesByName", Fn(SpriteAtlas_GetSpritesByName)},
};

// ---- SortingGroup ----
SortingGroup& SpriteBindingGroup(ManagedObjectPtr self) { return Self<SortingGroup>(self); }

ManagedStringPtr SortingGroup_get_sortingLayerName(ManagedObjectPtr self) { return ReturnString(SpriteBindingGroup(self).GetSortingLayerName()); }

// The name is marshalled before the self check.
void SortingGroup_set_sortingLayerName(ManagedObjectPtr self, ManagedStringPtr name)
{
    EngineString text;
    scripting::ConvertStringToUTF8Checked(text, name);
    // NativeOrNull is used in place of SpriteBindingGroup so that the string can be dealt with
    // before the null case raises.
    SortingGroup* group = NativeOrNull<SortingGroup>(self);
    if (group == nullptr)
    {
        // The text is emptied before the raise, so its memory doesn't depend on the raise running
        // this function's destructors.
        text = EngineString();
        scripting::RaiseNullReferenceExceptionForObject(self);
    }
    group->SetSortingLayerName(text);
}

int32_t SortingGroup_get_sortingLayerID(ManagedObjectPtr self) { return SpriteBindingGroup(self).GetSortingLayerID(); }
void SortingGroup_set_sortingLayerID(ManagedObjectPtr self, int32_t id) { SpriteBindingGroup(self).SetSortingLayerID(id); }
int32_t SortingGroup_get_sortingOrder(ManagedObjectPtr self) { return SpriteBindingGroup(self).GetSortingOrder(); }
void SortingGroup_set_sortingOrder(ManagedObjectPtr self, int32_t order) { SpriteBindingGroup(self).SetSortingOrder(order); }
int32_t SortingGroup_get_sortingGroupID(ManagedObjectPtr self) { return SpriteBindingGroup(self).GetSortingGroupID(); }
int32_t SortingGroup_get_sortingGroupOrder(ManagedObjectPtr self) { return SpriteBindingGroup(self).GetSortingGroupOrder(); }
int32_t SortingGroup_get_index(ManagedObjectPtr self) { return SpriteBindingGroup(self).GetIndex(); }

// The group id, group order and index have getters only, so scripts can't set them through this
// table.
const InternalCallEntry kSortingGroupCalls[] = {
    {"QuarnEngine.Rendering.SortingGroup::get_sortingLayerName", Fn(SortingGroup_get_sortingLayerName)},
    {"QuarnEngine.Rendering.SortingGroup::set_sortingLayerName", Fn(SortingGroup_set_sortingLayerName)},
    {"QuarnEngine.Rendering.SortingGroup::get_sortingLayerID", Fn(SortingGroup_get_sortingLayerID)},
    {"QuarnEngine.Rendering.SortingGroup::set_sortingLayerID", Fn(SortingGroup_set_sortingLayerID)},
    {"QuarnEngine.Rendering.SortingGroup::get_sortingOrder", Fn(SortingGroup_get_sortingOrder)},
    {"QuarnEngine.Rendering.SortingGroup::set_sortingOrder", Fn(SortingGroup_set_sortingOrder)},
    {"QuarnEngine.Rendering.SortingGroup::get_sortingGroupID", Fn(SortingGroup_get_sortingGroupID)},
    {"QuarnEngine.Rendering.SortingGroup::get_sortingGroupOrder", Fn(SortingGroup_get_sortingGroupOrder)},
    {"QuarnEngine.Rendering.SortingGroup::get_index", Fn(SortingGroup_get_index)},
};
} // namespace

void RegisterSortingGroupBindings()
{
    RegisterTable(kSortingGroupCalls);
}

void RegisterSpriteRendererBindings()
{
    // One table covers Sprite and DataUtility as well as the renderer, but not the physics-shape
    // calls, which RegisterSpriteFurtherBindings adds.
    RegisterTable(kSpriteCalls);
}

void RegisterSpriteFurtherBindings()
{
    SpriteBindingRegisterPhysicsShapeCalls();
}

// The physics-shape file's twin registration function: nothing calls it.
void RegisterSpriteFurtherTwinBindings()
{
    SpriteBindingRegisterPhysicsShapeCalls();
}

// The atlas manager's two calls into the scripts, each logging its own exceptions.
SpriteAtlasScriptCalls::RequestResult SpriteBindingRequestAtlas(const EngineString& tag)
{
    ManagedMethodCall call;
    call.ConstructForMethodByNames("QuarnEngine.CoreModule.dll", "QuarnEngine.U2D", "SpriteAtlasManager", "RequestAtlas");
    // A missing RequestAtlas method is treated like a request nobody listens to, not as an error.
    if (call.GetMethod() == nullptr)
        return SpriteAtlasScriptCalls::kRequestNotListened;
    // The call's own logging is turned off because the exception is logged below, with a message
    // that names the callback.
    call.SetLogExceptions(false);
    call.AddString(tag.c_str());
    ManagedObjectPtr exception = nullptr;
    const bool listened = call.InvokeReturningBool(&exception);
    // The exception is tested before the returned bool, since after a throw the bool says nothing
    // about listeners.
    if (exception != nullptr)
    {
        scripting::LogException(exception, 0, "Sprite Atlas : Exception triggering SpriteAtlasManager.atlasRequested callback.");
        return SpriteAtlasScriptCalls::kRequestThrew;
    }
    return listened ? SpriteAtlasScriptCalls::kRequestListened : SpriteAtlasScriptCalls::kRequestNotListened;
}

void SpriteBindingPostRegisteredAtlas(int32_t atlasInstanceID)
{
    // The atlas is looked up by id, and if none is found, or it gets no wrapper, the scripts
    // aren't told.
    SpriteAtlas* atlas = PPtr<SpriteAtlas>(atlasInstanceID).Get();
    ManagedObjectPtr wrapper = atlas != nullptr ? Wrap(atlas) : nullptr;
    if (wrapper == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethodByNames("QuarnEngine.CoreModule.dll", "QuarnEngine.U2D", "SpriteAtlasManager", "PostRegisteredAtlas");
    if (call.GetMethod() == nullptr)
        return;
    call.SetLogExceptions(false);
    call.AddObject(wrapper);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
    // The exception is logged and not passed on, and with no return value the caller doesn't learn
    // of it.
    if (exception != nullptr)
        scripting::LogException(exception, 0, "Sprite Atlas : Exception triggering SpriteAtlasManager.onAtlasRegistered callback.");
}

void RegisterSpriteAtlasBindings()
{
    RegisterTable(kSpriteAtlasCalls);
    SpriteAtlasScriptCalls calls;
    calls.requestAtlas = SpriteBindingRequestAtlas;
    calls.postRegisteredAtlas = SpriteBindingPostRegisteredAtlas;
    // Both function pointers are set before the struct is handed over, so the pair is complete
    // when it is installed.
    SetSpriteAtlasScriptCalls(calls);
}
