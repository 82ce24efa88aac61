/*
 * Defines the object model's message descriptors, one global per message, each built from a name,
 * an option value and, for some, the type record of the data sent with it.
 */
#include "Runtime/objects/CoreMessages.h"

#include "Runtime/objects/Component.h"

MessageDescriptor kOnLayersChanged("OnLayersChanged", 0);
MessageDescriptor kOnCullSceneChanged("OnCullSceneChanged", 0);
// The third argument gives Component as the type of the data; the other messages leave it out.
MessageDescriptor kOnDidAddComponent("OnDidAddComponent", 0, &Component::s_TypeRecord);
MessageDescriptor kOnDidRemoveComponent("OnDidRemoveComponent", 0, &Component::s_TypeRecord);
MessageDescriptor kOnBeforeTransformParentChanged("OnBeforeTransformParentChanged", MessageOption::ScriptCallable);
MessageDescriptor kOnTransformParentChanged("OnTransformParentChanged", MessageOption::ScriptCallable);
MessageDescriptor kOnTransformChildrenChanged("OnTransformChildrenChanged", MessageOption::ScriptCallable);
MessageDescriptor kOnRectTransformRemoved("OnRectTransformRemoved", MessageOption::ScriptCallable);
MessageDescriptor kOnRectTransformDimensionsChange("OnRectTransformDimensionsChange", MessageOption::ScriptCallable);
