#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/math/Color.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/sprites/SpriteRenderDataKey.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

#include <vector>

class Texture2D;

// Something that draws or shapes itself from a sprite and hears when the sprite's
// render data changes (binding to an atlas). Main thread.
class SpriteUser
{
public:
    virtual void OnSpriteChanged() = 0;

protected:
    ~SpriteUser() = default;
};

// A 2D image cut out of a texture (class id 213): its rectangle in pixels and the render
// data that names the texture, the sprite's place in it and its mesh. Stored as the
// name, then "m_Rect" (Rectf), "m_RD" (SpriteRenderData), "m_RenderDataKey" (pair of
// GUID "first" and SInt64 "second": the key of its render data in an atlas),
// "m_AtlasTags" (vector of string: the atlases it may bind to), "m_SpriteAtlas"
// (PPtr<SpriteAtlas>: the atlas it is bound to) and "m_IsPolygon" (bool, aligned: its
// mesh is a polygon of its own, not one traced from the texture's alpha; data stored
// without it reads as false). Main thread.
class Sprite : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    Sprite(MemoryLabel label, CreationMode mode);
    ~Sprite() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The sprite's rectangle in pixels (its width over its height is its aspect).
    const Rectf& GetRect() const { return m_Rect; }
    void SetRect(const Rectf& rect) { m_Rect = rect; }
    const SpriteRenderData& GetRenderData() const { return m_RD; }
    SpriteRenderData& GetWritableRenderData() { return m_RD; }

    // What scripts make of a sprite at run time. The mesh is the render data's; positions
    // are in units relative to the pivot. The settings byte: bit 0 packed, bit 1
    // rectangle packing, bits 2-5 packing rotation, bit 6 tight mesh.
    enum SettingsBits : uint8_t
    {
        kSettingPacked = 1u << 0,
        kSettingRectanglePacking = 1u << 1,
        kSettingTightMesh = 1u << 6,
    };
    void Initialize(Texture2D* texture, const Rectf& rect, const Vector2f& pivot, float pixelsPerUnit, uint32_t extrude, int32_t meshType,
        const Vector4f& border, float spriteID, bool generateFallbackPhysicsShape);
    const Vector2f& GetPivot() const { return m_Pivot; }
    const Vector4f& GetBorder() const { return m_Border; }
    float GetPixelsPerUnit() const { return m_PixelsPerUnit; }
    // The settings, the alpha texture and the texture rectangle's offset are the render
    // data's (the settings its low byte): a loaded sprite has them from its stored form.
    uint8_t GetSettings() const { return uint8_t(m_RD.settingsRaw & 0xFFu); }
    void SetSettings(uint8_t settings) { m_RD.settingsRaw = (m_RD.settingsRaw & ~0xFFu) | settings; }
    int32_t GetAlphaTexture() const { return m_RD.alphaTexture; }
    const Vector2f& GetTextureRectOffset() const { return m_RD.textureRectOffset; }
    // Local bounds from the rectangle, pivot and pixels per unit; a draw-mode size other
    // than zero replaces the rectangle's size; flips mirror the box around the pivot.
    AABB ComputeBounds(bool flipX, bool flipY, const Vector2f& drawSize) const;
    // Geometry: only tight meshes; physics shapes always.
    bool CanOverride(bool geometry) const { return geometry ? (GetSettings() & kSettingTightMesh) != 0 : true; }
    // Vertices in rectangle pixels and triangle indices; each refusal logs with the sprite
    // as context and changes nothing.
    bool OverrideGeometry(const Vector2f* vertices, size_t vertexCount, const uint16_t* indices, size_t indexCount);
    // Texture coordinates, then (when asked) device buffers of the render data; false,
    // doing nothing, when the render data's texture does not resolve.
    bool PrepareRenderData(bool createDeviceBuffers = true);
    // Drops the texture coordinates and device buffers built so far; the next
    // preparation builds them again. After the textures were reloaded.
    void DropCachedRenderData() { m_RD.Invalidate(); }

    typedef SpriteRenderDataKey RenderDataKey;
    const RenderDataKey& GetRenderDataKey() const { return m_RenderDataKey; }
    void SetRenderDataKey(const RenderDataKey& key) { m_RenderDataKey = key; }
    const dynamic_array<EngineString>& GetAtlasTags() const { return m_AtlasTags; }
    dynamic_array<EngineString>& GetWritableAtlasTags() { return m_AtlasTags; }

    int32_t GetPhysicsShapeCount() const { return int32_t(m_PhysicsShapes.size()); }
    void SetPhysicsShapeCount(int32_t count);
    // An index outside the shapes logs "Index (%d) is out of bounds (0-%d)." and gives 0.
    // Shapes are kept in units around the pivot.
    int32_t GetPhysicsShapePointCount(int32_t shape) const;
    const std::vector<Vector2f>& GetPhysicsShape(int32_t shape) const { return m_PhysicsShapes[size_t(shape)]; }
    // Points in pixels from the rectangle's bottom-left corner, kept in units around the
    // pivot; an index outside the shapes or fewer than 3 points log and change nothing.
    void OverridePhysicsShape(const Vector2f* points, size_t count, int32_t shape);

    // Everything but the stored rectangle and render data, from another sprite (a
    // clone's run-time share).
    void CopyRuntimeData(const Sprite& source);

    int32_t GetAtlas() const { return m_Atlas; }
    void SetAtlas(int32_t atlasInstanceID) { m_Atlas = atlasInstanceID; }

    // Takes the render data of the sprite's atlas: when lookups are allowed and the
    // atlas reference does not resolve, the atlas manager's registered atlas for one of
    // the sprite's tags (or the sprite waits for one). The atlas's record for the
    // render-data key then replaces the texture mapping; no atlas or no record changes
    // nothing.
    void ResolveAtlasRenderData(bool allowLookup);
    // Binds to the atlas, takes its render data and notifies the users in order.
    void BindToAtlas(int32_t atlasInstanceID);
    // Bit 2 of the mode (4) skips the atlas lookup; then the sprite takes its id from the
    // sprite id generator unless it has one.
    void Awake(int32_t mode) override;
    // The versioned index every render node of the sprite carries; 0 before Awake.
    uint32_t GetSpriteID() const { return m_SpriteID; }

    // A polygon sprite's outline is the boundary of its own mesh.
    bool IsPolygon() const { return m_IsPolygon; }
    void SetIsPolygon(bool polygon) { m_IsPolygon = polygon; }

    // The sprite's outline in local units, replacing outlines: for a polygon sprite the
    // boundary of its render data's mesh (one path: the first closed loop of edges that
    // only one triangle uses, in the triangles' winding; none for a mesh without
    // triangles); else the paths traced from its texture's alpha by the installed
    // outline tracer (none installed: no paths). A negative extrude stands for the
    // sprite's own.
    typedef SpriteRenderData::OutlineList OutlineList;
    typedef void (*OutlineTracer)(const Sprite& sprite, uint8_t alphaThreshold, bool holeDetection, uint32_t extrude, float detail,
        OutlineList& outlines);
    static void SetOutlineTracer(OutlineTracer tracer);
    void GenerateOutline(uint8_t alphaThreshold, bool holeDetection, OutlineList& outlines, int32_t extrude, float detail) const;
    uint32_t GetExtrude() const { return m_Extrude; }

    // Users are told of changes in the order they were added; adding twice adds once.
    void AddUser(SpriteUser* user);
    void RemoveUser(SpriteUser* user);

private:
    Rectf m_Rect;
    SpriteRenderData m_RD;
    Vector2f m_Pivot = Vector2f(0.5f, 0.5f);
    Vector4f m_Border = Vector4f(0, 0, 0, 0);
    float m_PixelsPerUnit = 100.0f;
    std::vector<std::vector<Vector2f>> m_PhysicsShapes;
    int32_t m_Atlas = 0;
    RenderDataKey m_RenderDataKey;
    std::vector<SpriteUser*> m_Users;
    uint32_t m_Extrude = 1;
    uint32_t m_SpriteID = 0;
    bool m_IsPolygon = false;
    dynamic_array<EngineString> m_AtlasTags{kMemDynamicArray};
};

// A colour as the sprite vertices carry it: r | g << 8 | b << 16 | a << 24, each channel
// clamped to 0..1 and stored as x * 255 + 0.5 truncated. In linear colour space r, g and
// b first go through the sRGB-to-linear curve; alpha stays as it is.
uint32_t ConvertSpriteColor(const ColorRGBA& color, bool linearColorSpace);

void RegisterSpriteType();
