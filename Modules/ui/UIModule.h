#pragma once

// The UI module ("UI"): the canvas classes (CanvasRenderer, CanvasGroup, Canvas) and
// the canvas registry their class initialisation creates.
void RegisterUIModule();
// The internal calls of QuarnEngine.Canvas (with UISystemProfilerApi), CanvasGroup,
// CanvasRenderer and RectTransformUtility, in this order; run when the scripting root
// domain is made.
void RegisterUIInternalCalls();
