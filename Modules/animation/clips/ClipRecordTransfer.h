#pragma once

// The stored forms of a clip's records: the curves (the "AnimationCurve" sub-record
// version 2, keyed curves, object-reference curves), generic bindings (version 2, with
// the class-reference form of version 1) and events. One transfer per record, written
// once for the five back ends.

#include "Modules/animation/clips/ClipCurves.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <cstdint>
#include <type_traits>

class TypeTreeReadTransfer;

inline constexpr char kMonoScriptReferenceTypeString[] = "PPtr<MonoScript>";
using ScriptReferenceByID = ReferenceByID<kMonoScriptReferenceTypeString>;

namespace cliprecords
{
constexpr uint32_t kHideInEditor = 0x1;
constexpr uint32_t kMathNodeMetaFlag = 0x200000;

// A class held as its record and stored as its persistent class id ("Type*"), -1 for
// none. A read id that no class registered gets a placeholder record, so that it
// survives the next write.
struct ClassReference
{
    const TypeRecord* type = nullptr;
    static const char* GetTypeString() { return CommonString::TypePointer(); }
    static constexpr size_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        int32_t id = type != nullptr ? type->persistentTypeID : -1;
        transfer.TransferBasicData(id);
        if constexpr (TransferFunction::IsReading())
        {
            type = nullptr;
            if (id != -1 && GetTypeRegistry() != nullptr)
            {
                type = FindTypeByClassID(id);
                if (type == nullptr)
                    type = FindOrCreateTypeByClassID(id);
            }
        }
    }
};

template<class TransferFunction>
void TransferClass(const TypeRecord*& type, const char* name, TransferFunction& transfer)
{
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    ClassReference reference{type};
    transfer.Transfer(reference, name);
    if constexpr (TransferFunction::IsReading())
        type = reference.type;
}

template<typename Reference, class TransferFunction>
void TransferReference(int32_t& instanceID, const char* name, TransferFunction& transfer, uint32_t metaFlags = 0)
{
    Reference reference;
    reference.instanceID = instanceID;
    transfer.Transfer(reference, name, metaFlags);
    instanceID = reference.instanceID;
}

// The curve sub-record: keys (aligned after), the two wrap modes and the rotation
// order; a read resets the evaluation caches once the keys are in place. Fields a
// tree read does not find keep their values.
template<typename T>
struct CurveField
{
    AnimationCurveTpl<T>* curve;
    static const char* GetTypeString() { return "AnimationCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(curve->GetKeysForEditing(), "m_Curve", kHideInEditor);
        transfer.Align();
        int32_t pre = curve->GetPreInfinityInternal();
        int32_t post = curve->GetPostInfinityInternal();
        int32_t order = int32_t(curve->GetRotationOrder());
        transfer.Transfer(pre, "m_PreInfinity", kHideInEditor);
        transfer.Transfer(post, "m_PostInfinity", kHideInEditor);
        transfer.Transfer(order, "m_RotationOrder", kHideInEditor);
        if constexpr (TransferFunction::IsReading())
        {
            curve->SetPreInfinityInternal(pre);
            curve->SetPostInfinityInternal(post);
            curve->SetRotationOrder(RotationOrder(order));
            curve->InvalidateCache();
        }
    }
};

// The clip's bounds: center and extent, both math nodes.
struct BoundsField
{
    AABB* bounds;
    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(bounds->m_Center, "m_Center", kMathNodeMetaFlag);
        transfer.Transfer(bounds->m_Extent, "m_Extent", kMathNodeMetaFlag);
    }
};

template<typename T, class TransferFunction>
void TransferCurve(AnimationCurveTpl<T>& curve, TransferFunction& transfer)
{
    if constexpr (IsRemapTransfer<TransferFunction>())
        return; // keys hold no references
    CurveField<T> field{&curve};
    transfer.Transfer(field, "curve");
}
} // namespace cliprecords

template<class TransferFunction>
void QuaternionCurve::Transfer(TransferFunction& transfer)
{
    cliprecords::TransferCurve(curve, transfer);
    transfer.Transfer(path, "path");
}

template<class TransferFunction>
void Vector3Curve::Transfer(TransferFunction& transfer)
{
    cliprecords::TransferCurve(curve, transfer);
    transfer.Transfer(path, "path");
}

template<class TransferFunction>
void FloatCurve::Transfer(TransferFunction& transfer)
{
    cliprecords::TransferCurve(curve, transfer);
    transfer.Transfer(attribute, "attribute");
    transfer.Transfer(path, "path");
    cliprecords::TransferClass(type, "classID", transfer);
    cliprecords::TransferReference<ScriptReferenceByID>(script, "script", transfer);
}

template<class TransferFunction>
void PPtrKeyframe::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(time, "time");
    cliprecords::TransferReference<ObjectReferenceByID>(value, "value", transfer);
}

template<class TransferFunction>
void PPtrCurve::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(curve, "curve");
    transfer.Align();
    transfer.Transfer(attribute, "attribute");
    transfer.Transfer(path, "path");
    cliprecords::TransferClass(type, "classID", transfer);
    cliprecords::TransferReference<ScriptReferenceByID>(script, "script", transfer);
}

template<class TransferFunction>
void AnimationEvent::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(time, "time");
    transfer.Transfer(functionName, "functionName");
    transfer.Transfer(stringParameter, "data");
    cliprecords::TransferReference<ObjectReferenceByID>(objectReferenceParameter, "objectReferenceParameter", transfer);
    transfer.Transfer(floatParameter, "floatParameter");
    transfer.Transfer(intParameter, "intParameter");
    transfer.Transfer(messageOptions, "messageOptions");
}

// A generic binding: path and attribute hashes, script, class id, custom type and the
// object-reference flag, aligned to 28 bytes. Bindings stored at version 1 name their
// class by reference ("classID") instead of by id.
template<>
struct SerializeTraits<GenericBinding>
{
    static const char* GetTypeString() { return "GenericBinding"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = false;
    template<class TransferFunction>
    static void Transfer(GenericBinding& binding, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(binding.path, "path");
        transfer.Transfer(binding.attribute, "attribute");
        cliprecords::TransferReference<ObjectReferenceByID>(binding.script, "script", transfer);
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
        {
            if (transfer.IsVersionAtMost(1))
            {
                cliprecords::ClassReference reference{nullptr};
                transfer.Transfer(reference, "classID");
                if (transfer.DidReadLastField())
                    binding.typeID = reference.type != nullptr ? reference.type->persistentTypeID : -1;
            }
            else
                transfer.Transfer(binding.typeID, "typeID");
        }
        else
            transfer.Transfer(binding.typeID, "typeID");
        uint8_t customType = uint8_t(binding.customType);
        uint8_t isPPtrCurve = binding.isPPtrCurve ? 1 : 0;
        transfer.Transfer(customType, "customType");
        transfer.Transfer(isPPtrCurve, "isPPtrCurve");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            binding.customType = customType;
            binding.isPPtrCurve = isPPtrCurve != 0;
        }
    }
};
