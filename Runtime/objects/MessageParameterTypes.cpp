/*
 * Defines the records that stand for non-object message parameters, one message that uses such a
 * record, and the function that enters the records into the type registry. Messages and handlers
 * refer to a record by its address, so static descriptors can name it before it has been
 * registered.
 */
#include "Runtime/objects/MessageParameterTypes.h"

#include "Runtime/objects/RootMotionData.h"
#include "Runtime/objects/TypeRegistry.h"

// The parameter check compares addresses, so each type needs a record of its own.
TypeRecord MessageParameterTypes::Int;
TypeRecord MessageParameterTypes::Bool;
TypeRecord MessageParameterTypes::Float;
TypeRecord MessageParameterTypes::Void;
TypeRecord MessageParameterTypes::Polygon2D;
TypeRecord MessageParameterTypes::Vector3f;
TypeRecord MessageParameterTypes::AudioMixerLiveUpdateBool;
TypeRecord MessageParameterTypes::AudioMixerLiveUpdateFloat;
TypeRecord MessageParameterTypes::Collision;
TypeRecord MessageParameterTypes::Collision2D;
TypeRecord MessageParameterTypes::MonoObject;
TypeRecord MessageParameterTypes::RootMotionData;

// With no option bits set, the message is numbered after the tracked ones and reaches only classes
// with a native handler, own or inherited.
MessageDescriptor kOnAnimatorMoveBuiltin("OnAnimatorMoveBuiltin", 0, &MessageParameterTypes::RootMotionData);

void RegisterMessageParameterTypes()
{
    TypeRegistry* registry = GetTypeRegistry();
    if (registry == nullptr)
        return;
    // The ids are given explicitly and do not follow the order of the calls; a new type needs a
    // number not used here.
    registry->RegisterPseudoType(100000, &MessageParameterTypes::Int, "int", "");
    registry->RegisterPseudoType(100001, &MessageParameterTypes::Bool, "bool", "");
    registry->RegisterPseudoType(100002, &MessageParameterTypes::Float, "float", "");
    registry->RegisterPseudoType(100011, &MessageParameterTypes::Void, "void", "");
    registry->RegisterPseudoType(100010, &MessageParameterTypes::Polygon2D, "Polygon2D", "");
    registry->RegisterPseudoType(100005, &MessageParameterTypes::Vector3f, "Vector3f", "");
    registry->RegisterPseudoType(100009, &MessageParameterTypes::AudioMixerLiveUpdateBool, "AudioMixerLiveUpdateBool", "");
    registry->RegisterPseudoType(100008, &MessageParameterTypes::AudioMixerLiveUpdateFloat, "AudioMixerLiveUpdateFloat", "");
    registry->RegisterPseudoType(100004, &MessageParameterTypes::Collision, "Collision", "");
    registry->RegisterPseudoType(100007, &MessageParameterTypes::Collision2D, "Collision2D", "");
    registry->RegisterPseudoType(100003, &MessageParameterTypes::MonoObject, "MonoObject", "");
    registry->RegisterPseudoType(100006, &MessageParameterTypes::RootMotionData, "RootMotionData", "");
}
