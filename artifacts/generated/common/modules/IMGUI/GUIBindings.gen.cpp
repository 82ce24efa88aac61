// The native side of QuarnEngine.GUI, QuarnEngine.GUILayoutUtility,
// QuarnEngine.GUISettings, QuarnEngine.GUIStyle, QuarnEngine.GUIStyleState and
// QuarnEngine.StylePainter.
#include "artifacts/generated/common/modules/IMGUI/IMGUIBindingSupport.h"

void RegisterGUIBindings() {}
void RegisterGUIStyleBindings() {}
void RegisterStylePainterBindings() {}
