#pragma once

// Binding a legacy clip's curves by name: a CurveID (path below a root, class,
// attribute, script) becomes a BoundCurve. Transforms (position, rotation, scale,
// Euler angles, other fields), GameObjects (active state, other fields) and materials
// (shader properties of the GameObject's Renderer) are bound here; Animator curves
// never; every other class goes to the generic binding. Failures are silent: false
// and the curve is skipped. Main thread only.

#include "Modules/animation/clips/GenericBinding.h"
#include "Runtime/objects/AnimationBindings.h"

#include <cstdint>

class Object;
class Transform;
class TypeTreeIterator;
struct TypeRecord;

// A curve's key; it borrows its strings.
struct CurveID
{
    const char* path = "";
    const TypeRecord* type = nullptr;
    const char* attribute = "";
    Object* script = nullptr;
    uint32_t hash = 0;

    // xxHash32 of the path and of the attribute (seed 0x8F37154B) and Transform's
    // class id, whatever the class; 0 and 1 become 2. Stored in hash and returned.
    uint32_t CalculateHash();
};

// Material kinds carry the property id in bits 5 to 28 and the component in 29 to 31.
constexpr uint32_t kMaterialPropertyIdLimit = 1u << 24;
inline uint32_t MaterialBoundKind(uint32_t word) { return word & 0x1Fu; }
inline int32_t MaterialBoundProperty(uint32_t word) { return int32_t((word & 0x1FFFFFE0u) >> 5); }
inline int32_t MaterialBoundComponent(uint32_t word) { return int32_t(word >> 29); }

bool BindCurve(const CurveID& id, BoundCurve& out, Transform& root);
// A curve of any other class, on the transform its path names, through the generic
// binding: the target, field and kind (and a class's own binder) land in out.
bool BindCurveGeneric(const CurveID& id, Transform& transform, BoundCurve& out);
// An attribute of one Transform, GameObject or (the target being a Renderer) Material.
bool BindCurveToObject(const TypeRecord* type, Object& target, const char* attribute, void*& targetPointer, uint32_t& kind);
// 0, 5 (float), 6 (bool, or a "UInt8" flagged 0x100) or 10 (int); fields flagged
// 0x800000 are never animated.
uint32_t ClassifyAnimatableNode(TypeTreeIterator node);
// True when a value was handed on.
bool SetBoundCurveFloatValue(const BoundCurve& bound, float value);
// The field kinds' target hears of the write (Awake with mode 16).
void NotifyBoundCurveWritten(const BoundCurve& bound);
