/*
 * Ties the canvas classes and their script calls into the engine: types are registered at once,
 * while the internal calls are only queued as a callback.
 */
#include "Modules/ui/UIModule.h"

#include "Modules/ui/Canvas.h"
#include "Modules/ui/CanvasGroup.h"
#include "Modules/ui/CanvasRenderer.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

namespace
{
void UIModuleNothing() {}
} // namespace

void RegisterUIModule()
{
    // Looking up Canvas by class ID keeps a repeated call from registering the three types twice.
    if (GetTypeRegistry() != nullptr && FindTypeByClassID(Canvas::kClassID) == nullptr)
    {
        RegisterCanvasRendererType();
        RegisterCanvasGroupType();
        RegisterCanvasType();
    }
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.registerBindings.Register(RegisterUIInternalCalls);
    callbacks.initialize.Register(UIModuleNothing);
    callbacks.cleanup.Register(UIModuleNothing);
}
