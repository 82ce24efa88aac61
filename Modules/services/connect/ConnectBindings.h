#pragma once

// The four getters of QuarnEngine.Analytics.AnalyticsSessionInfo.
void RegisterAnalyticsSessionInfoBindings();
// The 10 calls of QuarnEngine.Connect.QuarnConnectSettings, the 8 of
// QuarnEngine.RemoteSettings, then the 10 of QuarnEngine.Advertisements.QuarnAdsSettings.
void RegisterConnectSettingsBindings();
// The connect module's script calls (the settings calls, then the session getters), registered when the managed domain is made.
void RegisterConnectBindings();
