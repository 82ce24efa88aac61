#pragma once

#include "Runtime/objects/MessageDescriptor.h"

// The UI's own messages, both without data and callable on scripts.
// Sent by a canvas to its subtree when it joins or leaves its managers, is about to be
// destroyed or its override sorting takes effect.
extern MessageDescriptor kOnCanvasHierarchyChanged;
// Sent by a canvas group to its subtree when a value that counts changed.
extern MessageDescriptor kOnCanvasGroupChanged;
