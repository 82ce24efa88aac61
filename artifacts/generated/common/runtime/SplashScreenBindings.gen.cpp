// The splash screen driven from scripts, and the crash-report folder, which this player
// does not keep.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/application/SplashScreen.h"

using namespace binding;

namespace
{
bool SplashScreen_get_isFinished() { return SplashScreen::IsFinished(); }
void SplashScreen_Begin() { SplashScreen::Begin(); }

// Cleared while the logos show, drawn over the frame once the overlay fades out.
void SplashScreen_Draw() { SplashScreen::Draw(!SplashScreen::IsFadingOut()); }

const InternalCallEntry kSplashScreenCalls[] = {
    {"QuarnEngine.Rendering.SplashScreen::get_isFinished", Fn(SplashScreen_get_isFinished)},
    {"QuarnEngine.Rendering.SplashScreen::Begin", Fn(SplashScreen_Begin)},
    {"QuarnEngine.Rendering.SplashScreen::Draw", Fn(SplashScreen_Draw)},
};

ManagedStringPtr CrashReporting_get_crashReportFolder() { return ReturnString(""); }
} // namespace

void RegisterSplashScreenBindings()
{
    RegisterTable(kSplashScreenCalls);
}

void RegisterWindowsCrashReportingBindings()
{
    scripting::RegisterInternalCall("QuarnEngine.Windows.CrashReporting::get_crashReportFolder", Fn(CrashReporting_get_crashReportFolder));
}
