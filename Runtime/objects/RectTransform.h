#pragma once

#include "Runtime/objects/Transform.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class GameObject;
class PropertyBindingTable;
class RectTransform;

// An axis-aligned rectangle: the lower-left corner and the size.
struct Rectf
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const Rectf& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const Rectf& other) const { return !(*this == other); }
};

// What a RectTransform asks of a sprite renderer on its GameObject when it fits its
// rectangle to the sprite. Installed by the sprite module; while nothing is
// installed a GameObject counts as having no sprite renderer.
struct RectTransformSpriteInfo
{
    float rectWidth = 0.0f;
    float rectHeight = 0.0f;
    float pixelsPerUnit = 100.0f;
    // The sprite's bounds with a zero offset and no flip.
    Vector3f boundsCenter;
    Vector3f boundsExtent;
};

struct RectTransformSpriteAccess
{
    enum Result : int32_t
    {
        kNoSpriteRenderer = 0,
        // A renderer without a sprite, or one whose sprite cannot be loaded.
        kNoSprite = 1,
        kSprite = 2,
    };
    Result (*querySprite)(GameObject& gameObject, RectTransformSpriteInfo& out);
};

// Null uninstalls.
void SetRectTransformSpriteAccess(const RectTransformSpriteAccess* access);

// Hands a class's animatable native properties to the animation module's binding
// registry (binding kind 28 for RectTransform). Installed by the animation module;
// the table is built only while the animation module is present.
typedef void (*AnimationBindingRegistration)(const TypeRecord* type, int32_t bindingKind, const PropertyBindingTable* table);
void SetRectTransformAnimationBindingRegistration(AnimationBindingRegistration registration);

// The managed side's "SendReapplyDrivenProperties" for a RectTransform; called only
// while the scripting manager exists. Null until the scripting layer installs it.
typedef void (*RectTransformScriptCallback)(RectTransform& rectTransform);
void SetRectTransformReapplyDrivenPropertiesCallback(RectTransformScriptCallback callback);

// The Transform of user-interface objects. Two anchors (fractions of the parent's
// rectangle), an anchored position, a size delta and a pivot are the stored truth;
// the rectangle and the x and y of the local position are derived from them and the
// parent's rectangle, lazily. When other code moves the transform through the
// Transform setters, the change reaches it through its own transform change system
// and the anchored position is re-derived from the new local position (at the
// per-frame pass or at the next read). Components on the GameObject hear of a
// changed rectangle through "OnRectTransformDimensionsChange".
//
// Property setters ignore values within 10 units in the last place of the stored
// ones, so that float round trips do not cause updates. Main thread only; a
// process-wide nesting counter keeps the pending-change pass from running inside
// another RectTransform operation.
class RectTransform : public Transform
{
public:
    static TypeRecord s_TypeRecord;

    // Bits returned by UpdateRectAndPosition.
    enum UpdateResult : uint32_t
    {
        kPositionChanged = 1,
        kRectChanged = 2,
    };

    RectTransform(MemoryLabel label, CreationMode mode);
    ~RectTransform() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Reset() override;
    // Fits the size delta and pivot to a sprite renderer's sprite on the GameObject.
    void ResetWithContext() override;
    // mode 1 (the component itself is destroyed while active) sends
    // "OnRectTransformRemoved" to the subtree.
    void Deactivate(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The rectangle in the transform's own space, relative to the pivot.
    Rectf GetRect();
    // Brings the rectangle up to date; when it changed, the RectTransform children
    // follow and, with sendMessages, the GameObject hears of it.
    void SetRect(bool sendMessages);
    // Applies pending transform changes when the nesting counter is at most 1 (the
    // caller has counted itself). false stores the re-derived anchored position only.
    void UpdateIfNotNested(bool update);

    Vector2f GetAnchorMin() const { return m_AnchorMin; }
    Vector2f GetAnchorMax() const { return m_AnchorMax; }
    Vector2f GetAnchoredPosition();
    Vector2f GetSizeDelta() const { return m_SizeDelta; }
    Vector2f GetPivot() const { return m_Pivot; }
    void SetAnchorMin(const Vector2f& value);
    void SetAnchorMax(const Vector2f& value);
    void SetAnchoredPosition(const Vector2f& value);
    // Stores the field alone: no rectangle update, no notification (for the
    // transform replacement, which sets it from the local position it takes over).
    void SetAnchoredPositionRaw(const Vector2f& value) { m_AnchoredPosition = value; }
    void SetSizeDelta(const Vector2f& value);
    void SetPivot(const Vector2f& value);

    // (x, y), (x, y + height), (x + width, y + height), (x + width, y), z 0.
    void GetLocalCorners(Vector3f corners[4]);
    void GetWorldCorners(Vector3f corners[4]);
    void GetWorldPivotAndSize(Vector3f& worldPosition, Vector2f& size);
    // Changes the size delta and anchored position so that the rectangle gets the size
    // and the pivot lands at the world position.
    void SetWorldPivotAndSize(const Vector3f& worldPosition, const Vector2f& size, bool sendMessages);

    // The per-frame pass over every RectTransform moved through the Transform setters.
    static void UpdateAllRectTransforms();
    // The hierarchy change callback: the transforms whose parent changed.
    static void OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count);

    // The steps below are the building blocks of the operations above.
    uint32_t UpdateRectAndPosition();
    void UpdateChildRects(bool sendMessages);
    void UpdateRectTransform(bool sendMessages);
    void ApplyPendingTransformChanges(bool update);
    void UpdateAnchoredPositionFromTransform(bool update);

    // The eleven animatable float properties ("m_LocalPosition.z",
    // "m_AnchoredPosition.x" ... "m_Pivot.y"); the caller destroys the table.
    static PropertyBindingTable* CreateAnimatedPropertyTable();

    static int32_t GetTransformChangeSystem();
    static int32_t GetNestingCounter();
    bool IsRectDirty() const { return m_RectDirty; }

    // Transform's hook: the defaults of Reset except the anchored position, then
    // ResetWithContext.
    void OnTransformDefaultsHook() override;

private:
    friend void InitializeRectTransformClass();
    friend void CleanupRectTransformClass();

    // The parent's rectangle, brought up to date first; empty for no parent or a
    // plain Transform parent.
    Rectf GetParentRect();
    void ComputeAnchorPoints(const Rectf& parent, Vector2f& aMin, Vector2f& aMax) const;
    Vector2f ComputePositionFromAnchors();
    // Stores value into field when it differs by more than 10 units in the last place
    // in x or y, then updates the rectangle with messages.
    void SetProperty(Vector2f& field, const Vector2f& value);
    // The animated form: one component, the other kept as it was when the call began;
    // a change is followed by SendReapplyDrivenProperties.
    void SetPropertyComponent(Vector2f& field, int component, float value);
    void SetDefaults(bool keepAnchoredPosition);
    void SendReapplyDrivenProperties();
    bool UpdateAnchoredPositionSteps(bool update);

    Rectf m_Rect;
    Vector2f m_AnchorMin;
    Vector2f m_AnchorMax;
    Vector2f m_AnchoredPosition;
    Vector2f m_SizeDelta;
    Vector2f m_Pivot;
    bool m_PositionFromAnchorsPending = false;
    bool m_RectDirty = true;
};

// Two floats are within n units in the last place when they have the same sign bit
// and their magnitudes' bit patterns differ by at most n; with different sign bits
// only when equal (0 and -0).
bool FloatsWithinUlps(float a, float b, uint32_t n);
