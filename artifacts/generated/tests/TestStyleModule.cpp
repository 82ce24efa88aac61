/*
 * Swaps a test GUI module in for the life of a scope, so that managed test styles convert as GUI
 * styles. The constructor finds the class, registers its two native calls, publishes it in the one
 * static module, installs that module and rebuilds the tables; the destructor uninstalls and
 * rebuilds. The module is process-wide, so scopes must not overlap: the first to end removes it
 * for both.
 */
#include "artifacts/generated/tests/TestStyleModule.h"

#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/Mono/serialization/json/JSONSerializationModule.h"

namespace
{
class TestGUIModule : public GUIModuleInterface
{
public:
    ManagedClassPtr GetGUIStyleClass() override { return styleClass; }
    ManagedClassPtr styleClass = nullptr;
};

TestGUIModule s_TestGUIModule;

void TestStyle_Init(ManagedObjectPtr self)
{
    scripting::SetWrapperNativePointer(self, new GUIStyle());
}

// The typed pointer makes delete run GUIStyle's destructor; a null object gives a null record,
// which delete ignores.
void TestStyle_Cleanup(ManagedObjectPtr self)
{
    delete ScopedTestStyleModule::RecordOf(self);
}

void RebuildConverterTables()
{
    DestroyFieldConverterTables();
    RegisterFieldConverterTables();
    BuildJSONConverterTables();
}
} // namespace

ScopedTestStyleModule::ScopedTestStyleModule() : m_StyleClass(scripting::FindClass("BindingProbe.dll", "QuarnTests", "TestStyle"))
{
    // A static local's initializer runs once per process, so later scopes skip the registration.
    static const bool registered = [] {
        scripting::RegisterInternalCall("QuarnTests.TestStyle::Init", reinterpret_cast<const void*>(TestStyle_Init));
        scripting::RegisterInternalCall("QuarnTests.TestStyle::Cleanup", reinterpret_cast<const void*>(TestStyle_Cleanup));
        return true;
    }();
    (void)registered;
    // Set before the rebuild, which needs the class in place to add the style rows.
    s_TestGUIModule.styleClass = m_StyleClass;
    SetGUIModule(&s_TestGUIModule);
    RebuildConverterTables();
}

ScopedTestStyleModule::~ScopedTestStyleModule()
{
    SetGUIModule(nullptr);
    RebuildConverterTables();
}

ManagedObjectPtr ScopedTestStyleModule::NewStyle() const
{
    ManagedObjectPtr exception = nullptr;
    return scripting::CreateObjectAndConstruct(m_StyleClass, &exception);
}

GUIStyle* ScopedTestStyleModule::RecordOf(ManagedObjectPtr style)
{
    return style != nullptr ? static_cast<GUIStyle*>(scripting::GetWrapperNativePointer(style)) : nullptr;
}
