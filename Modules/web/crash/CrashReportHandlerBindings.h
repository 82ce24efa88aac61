#pragma once

// The script calls of QuarnEngine.CrashReportHandler.CrashReportHandler (its
// `enableCaptureExceptions` property), registered when the managed domain is made.
void RegisterCrashReportHandlerBindings();
