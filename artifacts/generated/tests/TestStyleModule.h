#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

struct GUIStyle;

// While one lives, the GUI module is a stand-in whose style class is QuarnTests.TestStyle
// (BindingProbe.dll, a native GUIStyle behind its pointer) and every converter table,
// JSON's included, is rebuilt with the style rows; afterwards they are rebuilt without.
// Needs the probe assembly loaded.
class ScopedTestStyleModule
{
public:
    ScopedTestStyleModule();
    ~ScopedTestStyleModule();
    ScopedTestStyleModule(const ScopedTestStyleModule&) = delete;
    ScopedTestStyleModule& operator=(const ScopedTestStyleModule&) = delete;

    ManagedClassPtr StyleClass() const { return m_StyleClass; }
    // A new TestStyle object; the record of one (null for null).
    ManagedObjectPtr NewStyle() const;
    static GUIStyle* RecordOf(ManagedObjectPtr style);

private:
    ManagedClassPtr m_StyleClass;
};
