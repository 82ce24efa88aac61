#pragma once

// The four getters of QuarnEngine.Analytics.AnalyticsSessionInfo.
void RegisterAnalyticsSessionInfoBindings();
// The connect module's script calls, registered when the managed domain is made.
void RegisterConnectBindings();
