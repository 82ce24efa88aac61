#pragma once

#include "Runtime/objects/MessageDescriptor.h"

// The native messages of the object model itself.
extern MessageDescriptor kOnLayersChanged;
extern MessageDescriptor kOnCullSceneChanged;
// Data: the added or removed Component.
extern MessageDescriptor kOnDidAddComponent;
extern MessageDescriptor kOnDidRemoveComponent;
// Script-callable, without data.
extern MessageDescriptor kOnBeforeTransformParentChanged;
extern MessageDescriptor kOnTransformParentChanged;
extern MessageDescriptor kOnTransformChildrenChanged;
extern MessageDescriptor kOnRectTransformRemoved;
extern MessageDescriptor kOnRectTransformDimensionsChange;
