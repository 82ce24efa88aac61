#pragma once

// The script calls of QuarnEngine.Analytics.PerformanceReporting (its `enabled`
// property), registered when the managed domain is made.
void RegisterPerformanceReportingBindings();
