/*
 * Computes a rectangle and local position from anchors, anchored position, size delta and pivot,
 * measured against the parent's rectangle, and converts outside moves of the transform back into
 * an anchored position. A property setter first takes in pending moves, then stores the value,
 * recomputes this rectangle and passes a changed rectangle down to the children. A nesting counter
 * shared by all instances keeps the pending pass from starting again inside an operation already
 * under way. Positions written here exclude this class's own change system, so they do not come
 * back as outside moves. Class initialisation registers the change systems and the animated
 * properties, and cleanup releases them.
 */
#include "Runtime/objects/RectTransform.h"

#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/PropertyBindingTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TransformHierarchyChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/math/Matrix4x4.h"

#include <cstring>

TypeRecord RectTransform::s_TypeRecord;

namespace
{
// Incremented on entry and decremented on exit by every operation that reads or
// writes rectangles; the pending-change pass runs only from the outermost one.
int32_t s_NestingCounter = 0;
// Both system numbers are -1 while unregistered; OwnSystemBit and UpdateAllRectTransforms test for
// that.
int32_t s_TransformChangeSystem = -1;
int32_t s_HierarchyChangeSystem = -1;
const RectTransformSpriteAccess* s_SpriteAccess = nullptr;
RectTransformScriptCallback s_ReapplyDrivenProperties = nullptr;
// Read once, during class initialisation, so it has to be set before then to have an effect.
AnimationBindingRegistration s_AnimationBindingRegistration = nullptr;
// Owned here: created by InitializeRectTransformClass when there is an animation module, destroyed
// by CleanupRectTransformClass.
PropertyBindingTable* s_AnimatedProperties = nullptr;
constexpr int32_t kRectTransformBindingKind = 28;

// Largest distance, in neighbouring float values, that still counts as unchanged. Near 100 one
// step is about 0.0000076, so differences up to about 0.000076 trigger no layout update.
constexpr uint32_t kPropertyUlps = 10;
// Awake modes whose rectangle change is not announced.
constexpr int32_t kQuietAwakeModes = 0x1 | 0x4 | 0x8;

uint64_t OwnSystemBit()
{
    // System 3 gives the mask 8. Without a system the mask is 0, which matches no change bit, and
    // a shift by -1 is avoided.
    return s_TransformChangeSystem >= 0 ? uint64_t(1) << s_TransformChangeSystem : 0;
}

// The counter already includes the scope that asks, so IsOutermost is meaningful only after a
// NestingScope has been constructed. The destructor restores the counter on early returns too.
struct NestingScope
{
    NestingScope() { ++s_NestingCounter; }
    ~NestingScope() { --s_NestingCounter; }
    static bool IsOutermost() { return s_NestingCounter == 1; }
};

bool WithinPropertyTolerance(const Vector2f& a, const Vector2f& b)
{
    return FloatsWithinUlps(a.x, b.x, kPropertyUlps) && FloatsWithinUlps(a.y, b.y, kPropertyUlps);
}

void SendDimensionsChanged(RectTransform& rectTransform)
{
    MessageData noData;
    SendMessageToGameObject(rectTransform.GetGameObjectPtr(), kOnRectTransformDimensionsChange, noData);
}

RectTransform* AsRectTransform(Transform* transform)
{
    return transform != nullptr && transform->IsDerivedFrom(&RectTransform::s_TypeRecord) ? static_cast<RectTransform*>(transform)
                                                                                           : nullptr;
}

void OnBeforeTransformParentChanged(Object*, int32_t, MessageData&)
{
    // Anchored positions are relative to the current parent's rectangle, so outstanding moves are
    // converted before the parent changes.
    RectTransform::UpdateAllRectTransforms();
}
}

// Compares floats by the distance between their bit patterns, which for equal signs counts the
// representable values between them. 1.0 is 0x3F800000 and the next float is 0x3F800001, a
// distance of 1. The tolerance therefore scales with the size of the numbers.
bool FloatsWithinUlps(float a, float b, uint32_t n)
{
    uint32_t ia;
    uint32_t ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    // Patterns of opposite sign are not on one continuous scale, so these are compared by value;
    // +0 and -0 still count as equal.
    if ((ia ^ ib) & 0x80000000u)
        return a == b;
    const uint32_t ma = ia & 0x7FFFFFFFu;
    const uint32_t mb = ib & 0x7FFFFFFFu;
    // The smaller magnitude is subtracted from the larger, because an unsigned difference below
    // zero would wrap to a huge number.
    return (ma > mb ? ma - mb : mb - ma) <= n;
}

void SetRectTransformSpriteAccess(const RectTransformSpriteAccess* access)
{
    s_SpriteAccess = access;
}

void SetRectTransformReapplyDrivenPropertiesCallback(RectTransformScriptCallback callback)
{
    s_ReapplyDrivenProperties = callback;
}

void SetRectTransformAnimationBindingRegistration(AnimationBindingRegistration registration)
{
    s_AnimationBindingRegistration = registration;
}

int32_t RectTransform::GetTransformChangeSystem()
{
    return s_TransformChangeSystem;
}

int32_t RectTransform::GetNestingCounter()
{
    return s_NestingCounter;
}

RectTransform::RectTransform(MemoryLabel label, CreationMode mode)
    : Transform(label, mode)
    , m_AnchorMin(0.5f, 0.5f)
    , m_AnchorMax(0.5f, 0.5f)
    , m_AnchoredPosition(0.0f, 0.0f)
    , m_SizeDelta(100.0f, 100.0f)
    , m_Pivot(0.5f, 0.5f)
{
}

RectTransform::~RectTransform() = default;

void RectTransform::SetDefaults(bool keepAnchoredPosition)
{
    // Marks the cached rectangle as stale instead of computing it; a later GetRect or update does
    // that from the new fields.
    m_RectDirty = true;
    m_AnchorMin = Vector2f(0.5f, 0.5f);
    m_AnchorMax = Vector2f(0.5f, 0.5f);
    if (!keepAnchoredPosition)
        m_AnchoredPosition = Vector2f(0.0f, 0.0f);
    m_SizeDelta = Vector2f(100.0f, 100.0f);
    m_Pivot = Vector2f(0.5f, 0.5f);
}

void RectTransform::Reset()
{
    Transform::Reset();
    SetDefaults(false);
}

void RectTransform::OnTransformDefaultsHook()
{
    Transform::OnTransformDefaultsHook();
    // Unlike Reset, this path keeps the anchored position. ResetWithContext must follow, since it
    // replaces the default size and pivot with the sprite's where there is one.
    SetDefaults(true);
    ResetWithContext();
}

void RectTransform::SendReapplyDrivenProperties()
{
    if (s_ReapplyDrivenProperties != nullptr && GetManagerContext().HasManager(kManagerMonoManager))
        s_ReapplyDrivenProperties(*this);
}

void RectTransform::Awake(int32_t mode)
{
    Transform::Awake(mode);
    NestingScope nesting;
    if ((mode & kAwakeActivation) != 0 && NestingScope::IsOutermost())
        ApplyPendingTransformChanges(true);
    // While this is set, UpdateAnchoredPositionFromTransform lets the anchors decide the local
    // position. Without it, a pending pass reaching this object during the update could replace
    // the loaded anchored position with one derived from an outdated local position.
    m_PositionFromAnchorsPending = true;
    if (UpdateRectAndPosition() & kRectChanged)
        UpdateChildRects((mode & kQuietAwakeModes) == 0);
    m_PositionFromAnchorsPending = false;
    // Modes without a quiet bit reach the callback, and so does activation on its own. The mode
    // 0x10 used by the animated z setter has no quiet bit, so it both announces a changed
    // rectangle and reapplies driven properties.
    if ((mode & kQuietAwakeModes) == 0 || mode == kAwakeActivation)
        SendReapplyDrivenProperties();
}

void RectTransform::Deactivate(int32_t mode)
{
    if (mode == 1)
    {
        MessageData noData;
        SendMessageToHierarchy(kOnRectTransformRemoved, noData);
    }
    SendReapplyDrivenProperties();
}

// Fits size and pivot to the sprite on the same GameObject. Without a sprite renderer nothing
// changes; with a renderer but no sprite the size becomes 1 by 1 and the pivot stays.
void RectTransform::ResetWithContext()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || s_SpriteAccess == nullptr || s_SpriteAccess->querySprite == nullptr)
        return;
    RectTransformSpriteInfo sprite;
    const RectTransformSpriteAccess::Result result = s_SpriteAccess->querySprite(*gameObject, sprite);
    if (result == RectTransformSpriteAccess::kNoSpriteRenderer)
        return;
    if (result == RectTransformSpriteAccess::kNoSprite)
    {
        NestingScope nesting;
        if (NestingScope::IsOutermost())
            ApplyPendingTransformChanges(true);
        if (!WithinPropertyTolerance(m_SizeDelta, Vector2f(1.0f, 1.0f)))
        {
            m_SizeDelta = Vector2f(1.0f, 1.0f);
            UpdateRectTransform(true);
        }
        return;
    }
    // Pixels become units: a sprite of 200 by 100 pixels at 100 pixels per unit gives a size of 2
    // by 1.
    const Vector2f size(sprite.rectWidth / sprite.pixelsPerUnit, sprite.rectHeight / sprite.pixelsPerUnit);
    {
        // This scope ends before the pivot step, so the new size is fully applied and announced
        // before the pivot is compared.
        NestingScope nesting;
        if (NestingScope::IsOutermost())
            ApplyPendingTransformChanges(true);
        if (!WithinPropertyTolerance(m_SizeDelta, size))
        {
            m_SizeDelta = size;
            UpdateRectTransform(true);
        }
    }
    // The pivot below is a fraction of the size, so a zero width or height would divide by zero;
    // the pivot is then left alone.
    if (size.x != 0.0f && size.y != 0.0f)
    {
        // Expresses the sprite's origin as a fraction of the size, measured from the lower corner
        // of its bounds. With size 2, centre 0 and extent 1 the result is -(0 - 1) / 2 = 0.5; with
        // centre 1 the bounds begin at the origin and the result is 0.
        const Vector2f pivot(-(sprite.boundsCenter.x - sprite.boundsExtent.x) / size.x, -(sprite.boundsCenter.y - sprite.boundsExtent.y) / size.y);
        NestingScope nesting;
        if (NestingScope::IsOutermost())
            ApplyPendingTransformChanges(true);
        if (!WithinPropertyTolerance(m_Pivot, pivot))
        {
            m_Pivot = pivot;
            UpdateRectTransform(true);
        }
    }
}

// Derived values ---------------------------------------------------------------------

Rectf RectTransform::GetParentRect()
{
    RectTransform* parent = AsRectTransform(GetParent());
    if (parent == nullptr)
        return Rectf();
    // A stale parent is recomputed first, and that call asks its own parent in the same way, so
    // stale ancestors are resolved from the top down. No messages are sent, because this is a
    // read.
    if (parent->m_RectDirty)
        parent->UpdateRectTransform(false);
    return parent->m_Rect;
}

void RectTransform::ComputeAnchorPoints(const Rectf& parent, Vector2f& aMin, Vector2f& aMax) const
{
    // Anchors are fractions of the parent's rectangle: with x = -50 and width 100, an anchor of
    // 0.25 lies at -50 + 0.25 * 100 = -25.
    aMin = Vector2f(parent.x + m_AnchorMin.x * parent.width, parent.y + m_AnchorMin.y * parent.height);
    aMax = Vector2f(parent.x + m_AnchorMax.x * parent.width, parent.y + m_AnchorMax.y * parent.height);
}

Vector2f RectTransform::ComputePositionFromAnchors()
{
    Vector2f aMin;
    Vector2f aMax;
    ComputeAnchorPoints(GetParentRect(), aMin, aMax);
    // The pivot picks the reference point between the two anchor points, and the anchored position
    // is the offset from it. With anchor points -50 and 50, pivot 0.5 and offset 10 the result is
    // 10; with pivot 0 it is -40.
    return Vector2f((m_AnchoredPosition.x + aMin.x) + (aMax.x - aMin.x) * m_Pivot.x,
        (m_AnchoredPosition.y + aMin.y) + (aMax.y - aMin.y) * m_Pivot.y);
}

// Recomputes local position and rectangle and returns flags for what changed. It neither visits
// children nor sends messages: callers do that when kRectChanged is set.
uint32_t RectTransform::UpdateRectAndPosition()
{
    const Vector3f local = GetLocalPosition();
    Vector2f position;
    float z;
    {
        NestingScope nesting;
        position = ComputePositionFromAnchors();
        // Anchors determine x and y only, so the current depth is carried over.
        z = GetLocalPosition().z;
    }
    uint32_t result = 0;
    if (position.x != local.x || position.y != local.y || z != local.z)
    {
        // Leaving out the own system bit stops this write from being reported back as an outside
        // move and converted into an anchored position again.
        SetLocalPositionExcluding(Vector3f(position.x, position.y, z), OwnSystemBit());
        NotifyChangeDispatch();
        result |= kPositionChanged;
    }

    Vector2f aMin;
    Vector2f aMax;
    ComputeAnchorPoints(GetParentRect(), aMin, aMax);
    // The size delta is added to the distance between the anchor points. Anchors that coincide
    // with a delta of 100 give width 100; anchors spanning a 300 wide parent with a delta of -20
    // give 280.
    const float width = (aMax.x - aMin.x) + m_SizeDelta.x;
    const float height = (aMax.y - aMin.y) + m_SizeDelta.y;
    Rectf rect;
    // The rectangle is relative to the pivot, which is the transform's origin: width 100 and pivot
    // 0.5 start at x = -50.
    rect.x = -width * m_Pivot.x;
    rect.y = -height * m_Pivot.y;
    rect.width = width;
    rect.height = height;
    // Cleared before callers visit the children, whose GetParentRect would otherwise compute this
    // rectangle a second time.
    m_RectDirty = false;
    // A move alone does not report kRectChanged: children are laid out inside the parent's
    // rectangle in local space, and that is the same as before.
    if (rect == m_Rect)
        return result;
    m_Rect = rect;
    return result | kRectChanged;
}

// Expects this object's own rectangle to be up to date, since the children read it through
// GetParentRect.
void RectTransform::UpdateChildRects(bool sendMessages)
{
    for (size_t i = 0; i < GetChildrenCount(); ++i)
    {
        RectTransform* child = AsRectTransform(&GetChild(i));
        // A child that is not a RectTransform ends the pass for its branch; its descendants are
        // not visited.
        if (child == nullptr)
            continue;
        // The recursion stops at a child whose rectangle came out the same, so that child and
        // everything below it get no message.
        if (child->UpdateRectAndPosition() & kRectChanged)
            child->UpdateChildRects(sendMessages);
    }
    if (sendMessages)
        SendDimensionsChanged(*this);
}

void RectTransform::UpdateRectTransform(bool sendMessages)
{
    if (UpdateRectAndPosition() & kRectChanged)
        UpdateChildRects(sendMessages);
}

void RectTransform::SetRect(bool sendMessages)
{
    // The children follow and the messages go deepest first, this GameObject last.
    UpdateRectTransform(sendMessages);
}

// Pending transform changes --------------------------------------------------------------

void RectTransform::ApplyPendingTransformChanges(bool update)
{
    TransformHierarchy* h = GetHierarchy();
    if (h == nullptr)
        return;
    // With no registered system this is 0: no ancestor matches, no slot counts as changed, and the
    // walk has no effect.
    const uint64_t bit = OwnSystemBit();
    uint32_t start = GetHierarchyIndex();
    // Climbs through an unbroken run of changed ancestors, because this object's result depends on
    // their rectangles. If the parent and grandparent are marked but the next ancestor is not, the
    // walk starts at the grandparent.
    for (int32_t parent = h->parentIndices[start]; parent >= 0 && (h->changeMasks[parent] & bit) != 0; parent = h->parentIndices[parent])
        start = uint32_t(parent);
    // The count is used as the number of slots to walk, with the starting slot as the first of
    // them.
    const uint32_t count = h->deepChildCounts[start];
    int32_t slot = int32_t(start);
    for (uint32_t i = 0; i < count && slot >= 0; ++i)
    {
        // The next slot is read first: the update below changes poses, never the chain.
        const int32_t next = h->nextIndices[slot];
        const bool wasSet = (h->changeMasks[slot] & bit) != 0;
        // The bit is cleared before the update, so a nested pass over the same hierarchy does not
        // handle this change again.
        h->changeMasks[slot] &= ~bit;
        Transform* transform = h->transforms[slot];
        if (wasSet && transform != nullptr && transform->GetType() == &RectTransform::s_TypeRecord)
            static_cast<RectTransform*>(transform)->UpdateAnchoredPositionFromTransform(update);
        slot = next;
    }
    NotifyChangeDispatch();
}

// The inverse of ComputePositionFromAnchors: takes the local position as given and solves for the
// anchored position. With update false the result is merely stored; with update true a real
// difference also refreshes the rectangle and children, with messages.
void RectTransform::UpdateAnchoredPositionFromTransform(bool update)
{
    Vector3f local = GetLocalPosition();
    // Awake has not finished applying the anchors, so the local position is first derived from
    // them and the conversion below gives back practically the same anchored position.
    if (m_PositionFromAnchorsPending)
    {
        const Vector2f position = ComputePositionFromAnchors();
        local = Vector3f(position.x, position.y, local.z);
        SetLocalPositionExcluding(local, OwnSystemBit());
        m_PositionFromAnchorsPending = false;
    }
    Vector2f aMin;
    Vector2f aMax;
    ComputeAnchorPoints(GetParentRect(), aMin, aMax);
    const Vector2f anchored(local.x - (aMin.x + (aMax.x - aMin.x) * m_Pivot.x), local.y - (aMin.y + (aMax.y - aMin.y) * m_Pivot.y));
    if (!update)
    {
        m_AnchoredPosition = anchored;
        return;
    }
    NestingScope nesting;
    // When a setter's pending pass leads here, the counter is already at least 2 and no further
    // pass starts. Coming from UpdateAllRectTransforms with no scope open it is 1, and the rest of
    // the hierarchy is taken in first.
    if (NestingScope::IsOutermost())
        ApplyPendingTransformChanges(true);
    // The tolerance absorbs rounding from converting there and back, which would otherwise cause
    // needless updates and messages.
    if (!WithinPropertyTolerance(anchored, m_AnchoredPosition))
    {
        m_AnchoredPosition = anchored;
        UpdateRectTransform(true);
    }
}

void RectTransform::UpdateIfNotNested(bool update)
{
    // Callers open their own scope first, so 1 means outermost; 0 covers a call made with no scope
    // open.
    if (s_NestingCounter <= 1)
        ApplyPendingTransformChanges(update);
}

void RectTransform::UpdateAllRectTransforms()
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || s_TransformChangeSystem < 0)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    // Fetching also clears the changes, so the loop has to deal with each entry now; it will not
    // be reported again.
    dispatch->GetAndClearChangedTransforms(s_TransformChangeSystem, changed);
    for (const TransformAccess& access : changed)
    {
        RectTransform* rectTransform = AsRectTransform(access.hierarchy->transforms[access.index]);
        if (rectTransform == nullptr)
            continue;
        rectTransform->UpdateAnchoredPositionFromTransform(true);
        rectTransform->NotifyChangeDispatch();
    }
}

// Keeps the anchored position and lets the local position follow, as the anchors now refer to
// another parent's rectangle. This is the opposite direction to
// UpdateAnchoredPositionFromTransform.
void RectTransform::OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        RectTransform* rectTransform = AsRectTransform(transforms[i].hierarchy->transforms[transforms[i].index]);
        if (rectTransform == nullptr)
            continue;
        // Held while messages go out, so a receiver that reads a rectangle does not start a
        // pending pass in the middle of this update.
        NestingScope nesting;
        if (rectTransform->UpdateRectAndPosition() & kRectChanged)
            rectTransform->UpdateChildRects(true);
    }
}

// Rectangle and properties -----------------------------------------------------------------

Rectf RectTransform::GetRect()
{
    NestingScope nesting;
    if (NestingScope::IsOutermost())
        ApplyPendingTransformChanges(true);
    // Recomputes only a stale rectangle, and silently: children are brought up to date but nobody
    // is notified by a read.
    if (m_RectDirty && (UpdateRectAndPosition() & kRectChanged))
        UpdateChildRects(false);
    return m_Rect;
}

Vector2f RectTransform::GetAnchoredPosition()
{
    NestingScope nesting;
    // An outside move may not have been converted yet, and returning the field without this step
    // would give the old value.
    UpdateIfNotNested(true);
    return m_AnchoredPosition;
}

// Shared path of the five setters; field must be a member of this object, because SetRect
// recomputes from the members.
void RectTransform::SetProperty(Vector2f& field, const Vector2f& value)
{
    NestingScope nesting;
    // Runs before the comparison, since the pending pass may itself change m_AnchoredPosition, and
    // a later run would overwrite the newly set value.
    UpdateIfNotNested(true);
    if (WithinPropertyTolerance(value, field))
        return;
    field = value;
    SetRect(true);
}

void RectTransform::SetAnchorMin(const Vector2f& value)
{
    SetProperty(m_AnchorMin, value);
}

void RectTransform::SetAnchorMax(const Vector2f& value)
{
    SetProperty(m_AnchorMax, value);
}

void RectTransform::SetAnchoredPosition(const Vector2f& value)
{
    SetProperty(m_AnchoredPosition, value);
}

void RectTransform::SetSizeDelta(const Vector2f& value)
{
    SetProperty(m_SizeDelta, value);
}

void RectTransform::SetPivot(const Vector2f& value)
{
    SetProperty(m_Pivot, value);
}

void RectTransform::GetLocalCorners(Vector3f corners[4])
{
    const Rectf rect = GetRect();
    // Corners run from the minimum corner up, across and down. A centred 100 by 100 rectangle
    // gives (-50, -50), (-50, 50), (50, 50), (50, -50).
    corners[0] = Vector3f(rect.x, rect.y, 0.0f);
    corners[1] = Vector3f(rect.x, rect.y + rect.height, 0.0f);
    corners[2] = Vector3f(rect.x + rect.width, rect.y + rect.height, 0.0f);
    corners[3] = Vector3f(rect.x + rect.width, rect.y, 0.0f);
}

void RectTransform::GetWorldCorners(Vector3f corners[4])
{
    GetLocalCorners(corners);
    for (int i = 0; i < 4; ++i)
        corners[i] = TransformPoint(corners[i]);
}

void RectTransform::GetWorldPivotAndSize(Vector3f& worldPosition, Vector2f& size)
{
    // GetRect comes first because it also applies pending changes. The world position is the
    // pivot, as the rectangle is laid out around the transform's origin.
    const Rectf rect = GetRect();
    worldPosition = GetPosition();
    size = Vector2f(rect.width, rect.height);
}

void RectTransform::SetWorldPivotAndSize(const Vector3f& worldPosition, const Vector2f& size, bool sendMessages)
{
    NestingScope nesting;
    if (NestingScope::IsOutermost())
        ApplyPendingTransformChanges(true);
    Vector2f aMin;
    Vector2f aMax;
    ComputeAnchorPoints(GetParentRect(), aMin, aMax);
    // Solves for the delta that yields the wanted size: with an anchor span of 200, a delta of -20
    // and a wanted 150, it is (150 - 180) - 20 = -50, and 200 - 50 = 150.
    m_SizeDelta.x = (size.x - ((aMax.x - aMin.x) + m_SizeDelta.x)) + m_SizeDelta.x;
    m_SizeDelta.y = (size.y - ((aMax.y - aMin.y) + m_SizeDelta.y)) + m_SizeDelta.y;
    // Puts the transform where its anchors place it, so the offset below is measured from that
    // position.
    UpdateRectAndPosition();
    const Vector3f offset = worldPosition - GetPosition();
    // Anchored positions are in the parent's space, so the world offset is converted before being
    // added; without a parent the transform's own matrix is used.
    const Transform* space = GetParent() != nullptr ? GetParent() : this;
    const Vector3f local = space->GetWorldToLocalMatrix().MultiplyVector3(offset);
    m_AnchoredPosition.x += local.x;
    m_AnchoredPosition.y += local.y;
    UpdateRectTransform(sendMessages);
}

// Animated properties --------------------------------------------------------------------------

void RectTransform::SetPropertyComponent(Vector2f& field, int component, float value)
{
    // Works on a copy, so the field keeps its old value if the difference turns out to be within
    // the tolerance.
    Vector2f target = field;
    target[component] = value;
    bool changed = false;
    {
        NestingScope nesting;
        UpdateIfNotNested(true);
        if (!WithinPropertyTolerance(target, field))
        {
            field = target;
            SetRect(true);
            changed = true;
        }
    }
    // Called after the scope has closed, so that properties set by the callback are not treated as
    // nested in this operation. An unchanged value does not reach it, which spares a callback for
    // each steady animation sample.
    if (changed)
        SendReapplyDrivenProperties();
}

// Registers 11 properties, within the table's limit of 16. The lambdas capture nothing, which is
// what lets them convert to the table's plain function pointers.
PropertyBindingTable* RectTransform::CreateAnimatedPropertyTable()
{
    PropertyBindingTable* table = PropertyBindingTable::Create();
    const TypeRecord* floatType = &MessageParameterTypes::Float;
    // Depth is the one local position component offered here, as x and y are derived from the
    // anchors.
    table->Register("m_LocalPosition.z", floatType, [](Object* target) { return static_cast<RectTransform*>(target)->GetLocalPosition().z; },
        [](Object* target, float value) {
            RectTransform* r = static_cast<RectTransform*>(target);
            Vector3f position = r->GetLocalPosition();
            if (position.z == value)
                return;
            position.z = value;
            // The position is written without notification, and Awake then recomputes the
            // rectangle and notifies as its mode demands.
            r->SetLocalPositionNoNotify(position);
            r->Awake(0x10);
        });
    table->Register("m_AnchoredPosition.x", floatType, [](Object* target) { return static_cast<RectTransform*>(target)->GetAnchoredPosition().x; },
        [](Object* target, float value) {
            RectTransform* r = static_cast<RectTransform*>(target);
            r->SetPropertyComponent(r->m_AnchoredPosition, 0, value);
        });
    table->Register("m_AnchoredPosition.y", floatType, [](Object* target) { return static_cast<RectTransform*>(target)->GetAnchoredPosition().y; },
        [](Object* target, float value) {
            RectTransform* r = static_cast<RectTransform*>(target);
            r->SetPropertyComponent(r->m_AnchoredPosition, 1, value);
        });
// These getters read the fields directly: the pending pass rewrites the anchored position but not
// anchors, size or pivot, so there is nothing to take in first.
#define QUARN_RECT_PROPERTY(path, field, component)                                                        \
    table->Register(path, floatType, [](Object* target) { return static_cast<RectTransform*>(target)->field[component]; }, \
        [](Object* target, float value) {                                                                 \
            RectTransform* r = static_cast<RectTransform*>(target);                                       \
            r->SetPropertyComponent(r->field, component, value);                                          \
        });
    QUARN_RECT_PROPERTY("m_AnchorMin.x", m_AnchorMin, 0)
    QUARN_RECT_PROPERTY("m_AnchorMin.y", m_AnchorMin, 1)
    QUARN_RECT_PROPERTY("m_AnchorMax.x", m_AnchorMax, 0)
    QUARN_RECT_PROPERTY("m_AnchorMax.y", m_AnchorMax, 1)
    QUARN_RECT_PROPERTY("m_SizeDelta.x", m_SizeDelta, 0)
    QUARN_RECT_PROPERTY("m_SizeDelta.y", m_SizeDelta, 1)
    QUARN_RECT_PROPERTY("m_Pivot.x", m_Pivot, 0)
    QUARN_RECT_PROPERTY("m_Pivot.y", m_Pivot, 1)
#undef QUARN_RECT_PROPERTY
    return table;
}

// Serialization -------------------------------------------------------------------------------

template<class TransferFunction>
void RectTransform::Transfer(TransferFunction& transfer)
{
    Transform::Transfer(transfer);
    transfer.Transfer(m_AnchorMin, "m_AnchorMin", 0x200000);
    transfer.Transfer(m_AnchorMax, "m_AnchorMax", 0x200000);
    transfer.Transfer(m_AnchoredPosition, "m_AnchoredPosition", 0x200000);
    transfer.Transfer(m_SizeDelta, "m_SizeDelta", 0x200000);
    transfer.Transfer(m_Pivot, "m_Pivot", 0x200000);
    // The rectangle itself is not transferred, so after reading, the cached one no longer fits the
    // fields and must be recomputed.
    if constexpr (TransferFunction::IsReading())
        m_RectDirty = true;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(RectTransform)

// Registration ------------------------------------------------------------------------------------

void InitializeRectTransformClass()
{
    // Lets data stored under the field name m_Position load into m_AnchoredPosition.
    RegisterRenamedSerializedField("RectTransform", "m_Position", "m_AnchoredPosition");
    // Listens for position changes alone; without a dispatch the system stays -1 and outside moves
    // are not tracked.
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        s_TransformChangeSystem = dispatch->RegisterSystem("gRectTransformGlobalTChangeSystem", &RectTransform::s_TypeRecord,
            TransformChangeDispatch::kPosition);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        s_HierarchyChangeSystem = dispatch->RegisterSystem("gRectTransformParentHierarchyChangeSystem", &RectTransform::s_TypeRecord,
            TransformHierarchyChangeDispatch::kParentChanged, RectTransform::OnParentHierarchyChanged);
    GetMessageHandler().RegisterMessageCallback(&RectTransform::s_TypeRecord, kOnBeforeTransformParentChanged,
        OnBeforeTransformParentChanged, nullptr);
    if (GetAnimationModule() != nullptr)
    {
        // The table is built even when no registration callback is set, and stays owned by this
        // class; the callback receives just the pointer.
        s_AnimatedProperties = RectTransform::CreateAnimatedPropertyTable();
        if (s_AnimationBindingRegistration != nullptr)
            s_AnimationBindingRegistration(&RectTransform::s_TypeRecord, kRectTransformBindingKind, s_AnimatedProperties);
    }
}

void CleanupRectTransformClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->UnregisterSystem(s_TransformChangeSystem);
    if (TransformHierarchyChangeDispatch* dispatch = GetTransformHierarchyChangeDispatch())
        dispatch->UnregisterSystem(s_HierarchyChangeSystem);
    // Back to the unregistered state, so later calls use an empty mask and UpdateAllRectTransforms
    // returns at once.
    s_TransformChangeSystem = -1;
    s_HierarchyChangeSystem = -1;
    // Destroy accepts null, which is the case when there was no animation module at
    // initialisation. Clearing the pointer afterwards keeps a second cleanup from freeing the
    // table twice.
    PropertyBindingTable::Destroy(s_AnimatedProperties);
    s_AnimatedProperties = nullptr;
}

void RegisterRectTransformType()
{
    // Static storage keeps the record valid after this function returns. The factory and the two
    // class functions must be filled in before it is registered.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &RectTransform::s_TypeRecord, &Transform::s_TypeRecord, "RectTransform", "UI", 224, int32_t(sizeof(RectTransform)), false, true);
    s_Info.factory = ProduceObjectOfClass<RectTransform>;
    s_Info.initializeClass = InitializeRectTransformClass;
    s_Info.cleanupClass = CleanupRectTransformClass;
    TypeRegistry::RegisterType(s_Info);
}
