#pragma once

#include "Runtime/Mono/MonoTypes.h"

#include <cstdint>

// The fixed classes and methods of "QuarnEngine.CoreModule.dll" that native code
// reaches by index: built on first use and after every domain load, freed before
// every unload, so that no handle outlives its domain. A row that is missing is null;
// most rows log when missing (CoreScriptingClasses.inc marks the quiet ones). Main
// thread only.
constexpr int32_t kCoreScriptingClassCount = 175;

// Indices that native code names.
enum CoreScriptingClassIndex : int32_t
{
    kCoreMethodInvokeCompletionEvent = 10,
    kCoreClassCamera = 23,
    kCoreMethodGetDefaultExecutionOrderFor = 13,
    kCoreMethodGetRequiredComponents = 15,
    kCoreMethodClassLibraryInitializerInit = 27,
    kCoreClassCoroutine = 44,
    kCoreMethodCSSNodeMeasureInvoke = 45,
    kCoreMethodDiagnosticSwitchAppend = 51,
    kCoreMethodRecreateDisplayList = 54,
    kCoreMethodDoRenderLoopInternal = 66,
    kCoreMethodEnumInfoCreate = 55,
    kCoreClassMonoBehaviour = 94,
    kCoreClassObject = 101,
    kCoreClassCustomSampler = 115,
    kCoreClassProfiler = 116,
    kCoreMethodSendReapplyDrivenProperties = 124,
    kCoreClassZuvuvezuvoVoviza = 138,
    kCoreMethodSetProjectFolder = 150,
    kCoreMethodInitializeSynchronizationContext = 157,
};

struct CoreManagedClassTable
{
    void* handles[kCoreScriptingClassCount];

    MonoClass* Class(int32_t index) const { return static_cast<MonoClass*>(handles[index]); }
    MonoMethod* Method(int32_t index) const { return static_cast<MonoMethod*>(handles[index]); }
};

// Builds the table on first use and registers its domain callbacks.
const CoreManagedClassTable& GetCoreScriptingClasses();
// A new table, stored as the process-wide table before its rows are looked up.
void BuildCoreScriptingClasses();
void FreeCoreScriptingClasses();
// Null while there is no table.
const CoreManagedClassTable* GetCoreScriptingClassesIfBuilt();
