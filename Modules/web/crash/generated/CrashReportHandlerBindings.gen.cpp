// The native side of QuarnEngine.CrashReportHandler.CrashReportHandler: its one
// property, the crash reporter's capture switch (false and ignored while no reporter
// runs, or without the manager).
#include "Modules/web/crash/CrashReportHandlerBindings.h"

#include "Modules/web/crash/CrashReporter.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"

namespace
{
namespace CrashReportHandlerCalls
{
uint8_t GetEnableCaptureExceptions()
{
    const CrashReportManager* manager = GetCrashReportManagerOrNull();
    return manager != nullptr && manager->GetCaptureExceptions();
}

void SetEnableCaptureExceptions(uint8_t capture)
{
    if (CrashReportManager* manager = GetCrashReportManagerOrNull())
        manager->SetCaptureExceptions(capture != 0);
}

const binding::InternalCallEntry kCalls[] = {
    {"QuarnEngine.CrashReportHandler.CrashReportHandler::get_enableCaptureExceptions", binding::Fn(GetEnableCaptureExceptions)},
    {"QuarnEngine.CrashReportHandler.CrashReportHandler::set_enableCaptureExceptions", binding::Fn(SetEnableCaptureExceptions)},
};
} // namespace CrashReportHandlerCalls
} // namespace

void RegisterCrashReportHandlerBindings()
{
    binding::RegisterTable(CrashReportHandlerCalls::kCalls);
}
