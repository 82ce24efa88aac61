#pragma once

// Optimizing an Animator's hierarchy: its skeleton Transforms leave the scene (only those
// carrying components, the exposed ones by name and their ancestors stay, flattened
// under the avatar root), skinned renderers drop their bones and the Animator keeps the
// pose itself. Deoptimizing rebuilds the skeleton Transforms from the avatar (reusing a
// Transform of a node's name found under the root) and binds the renderers again. Both
// do nothing without an Animator with a valid avatar in the other form. Main thread.

#include "Runtime/utilities/EngineString.h"

#include <cstddef>

class GameObject;

void OptimizeTransformHierarchy(GameObject& gameObject, const EngineString* exposedNames, size_t exposedCount);
void DeoptimizeTransformHierarchy(GameObject& gameObject);
