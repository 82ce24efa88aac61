#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/utilities/dynamic_array.h"

#include <vector>

class Texture2D;

// A 2D image cut out of a texture (class id 213): its rectangle in pixels and the render
// data that names the texture and the sprite's place in it. Stored as the name, then
// "m_Rect" (Rectf) and "m_RD" (SpriteRenderData). Main thread.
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

    // What scripts make of a sprite at run time. The mesh is the rectangle's quad unless
    // overridden; positions are in units relative to the pivot. The settings byte: bit 0
    // packed, bit 1 rectangle packing, bits 2-5 packing rotation, bit 6 tight mesh.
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
    uint8_t GetSettings() const { return m_Settings; }
    void SetSettings(uint8_t settings) { m_Settings = settings; }
    int32_t GetAlphaTexture() const { return m_AlphaTexture; }
    const Vector2f& GetTextureRectOffset() const { return m_TextureRectOffset; }
    // Local bounds from the rectangle, pivot and pixels per unit; a draw-mode size other
    // than zero replaces the rectangle's size; flips mirror the box around the pivot.
    AABB ComputeBounds(bool flipX, bool flipY, const Vector2f& drawSize) const;
    // Geometry: only tight meshes; physics shapes always.
    bool CanOverride(bool geometry) const { return geometry ? (m_Settings & kSettingTightMesh) != 0 : true; }
    // Vertices in rectangle pixels and triangle indices; each refusal logs with the sprite
    // as context and changes nothing.
    bool OverrideGeometry(const Vector2f* vertices, size_t vertexCount, const uint16_t* indices, size_t indexCount);
    const dynamic_array<Vector2f>& GetVertices() const { return m_Vertices; }
    const dynamic_array<Vector2f>& GetUVs() const { return m_UVs; }
    const dynamic_array<uint16_t>& GetIndices() const { return m_Indices; }
    void PrepareRenderData() {}

    int32_t GetPhysicsShapeCount() const { return int32_t(m_PhysicsShapes.size()); }
    void SetPhysicsShapeCount(int32_t count);
    // An index outside the shapes logs "Index (%d) is out of bounds (0-%d)." and gives 0.
    int32_t GetPhysicsShapePointCount(int32_t shape) const;
    const std::vector<Vector2f>& GetPhysicsShape(int32_t shape) const { return m_PhysicsShapes[size_t(shape)]; }
    void OverridePhysicsShape(const Vector2f* points, size_t count, int32_t shape);

    // Everything but the stored rectangle and render data, from another sprite (a
    // clone's run-time share).
    void CopyRuntimeData(const Sprite& source);

    int32_t GetAtlas() const { return m_Atlas; }
    void SetAtlas(int32_t atlasInstanceID) { m_Atlas = atlasInstanceID; }

private:
    void BuildQuad();

    Rectf m_Rect;
    SpriteRenderData m_RD;
    Vector2f m_Pivot = Vector2f(0.5f, 0.5f);
    Vector4f m_Border = Vector4f(0, 0, 0, 0);
    float m_PixelsPerUnit = 100.0f;
    uint8_t m_Settings = 0;
    int32_t m_AlphaTexture = 0;
    Vector2f m_TextureRectOffset = Vector2f(0, 0);
    dynamic_array<Vector2f> m_Vertices{kMemDynamicArray};
    dynamic_array<Vector2f> m_UVs{kMemDynamicArray};
    dynamic_array<uint16_t> m_Indices{kMemDynamicArray};
    std::vector<std::vector<Vector2f>> m_PhysicsShapes;
    int32_t m_Atlas = 0;
};

void RegisterSpriteType();
