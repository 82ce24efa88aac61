#pragma once

// The analytics script calls: the 14 of QuarnEngine.Analytics.CustomEventData, then
// the 19 of QuarnEngine.Analytics.QuarnAnalyticsHandler, registered when the managed
// domain is made.
void RegisterAnalyticsBindings();
