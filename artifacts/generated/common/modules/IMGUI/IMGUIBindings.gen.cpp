// The immediate-mode GUI module's script-call registration: one aggregator over the
// binding tables of its classes.
#include "artifacts/generated/common/modules/IMGUI/IMGUIBindingSupport.h"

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
