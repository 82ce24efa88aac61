// The immediate-mode GUI module's script-call registration: one aggregator over the
// binding tables of its classes.
#include "Modules/IMGUI/generated/IMGUIBindingSupport.h"

#include "Modules/IMGUI/IMGUIModule.h"

void RegisterIMGUIInternalCalls()
{
    RegisterEventBindings();
    RegisterGUIBindings();
    RegisterGUIStyleBindings();
    RegisterGUIUtilityBindings();
    RegisterGUIClipBindings();
    RegisterStylePainterBindings();
    RegisterGUIContainerBindings();
}
