#pragma once

// The UI module ("UI"): the canvas classes (CanvasRenderer, CanvasGroup, Canvas) and
// the canvas registry their class initialisation creates.
void RegisterUIModule();
