// QuarnEngine.WindZone from scripts: the zone's six plain fields. A setter stores only a
// value that differs from the stored one (NaN always differs); nothing is clamped.
#include "Runtime/Mono/BindingSupport_local.h"

#include "Modules/terrain/WindZone.h"

using namespace binding;

namespace
{
// T is deduced from both arguments, so the field and the incoming value must have exactly the same
// type. The field is bound by reference, so the assignment writes straight into the component, and
// nothing else is told of the change.
template<class T>
void StoreWhenChanged(T& stored, T value)
{
    // The test is a negated equality so that a NaN on either side leads to a store. Zeros of
    // opposite sign compare equal: writing -0.0f over a stored 0.0f leaves 0.0f.
    if (!(stored == value))
        stored = value;
}

// The accessors make no check of their own on self; whatever Self does with a bad object happens
// before the field is touched.
int32_t WindZone_get_mode(ManagedObjectPtr self) { return Self<WindZone>(self).m_Mode; }
// Giving m_Mode an enum type would break the deduction of T here unless the value were converted
// first.
void WindZone_set_mode(ManagedObjectPtr self, int32_t value) { StoreWhenChanged(Self<WindZone>(self).m_Mode, value); }
float WindZone_get_radius(ManagedObjectPtr self) { return Self<WindZone>(self).m_Radius; }
void WindZone_set_radius(ManagedObjectPtr self, float value) { StoreWhenChanged(Self<WindZone>(self).m_Radius, value); }
float WindZone_get_windMain(ManagedObjectPtr self) { return Self<WindZone>(self).m_WindMain; }
void WindZone_set_windMain(ManagedObjectPtr self, float value) { StoreWhenChanged(Self<WindZone>(self).m_WindMain, value); }
float WindZone_get_windTurbulence(ManagedObjectPtr self) { return Self<WindZone>(self).m_WindTurbulence; }
void WindZone_set_windTurbulence(ManagedObjectPtr self, float value) { StoreWhenChanged(Self<WindZone>(self).m_WindTurbulence, value); }
float WindZone_get_windPulseMagnitude(ManagedObjectPtr self) { return Self<WindZone>(self).m_WindPulseMagnitude; }
void WindZone_set_windPulseMagnitude(ManagedObjectPtr self, float value) { StoreWhenChanged(Self<WindZone>(self).m_WindPulseMagnitude, value); }
float WindZone_get_windPulseFrequency(ManagedObjectPtr self) { return Self<WindZone>(self).m_WindPulseFrequency; }
void WindZone_set_windPulseFrequency(ManagedObjectPtr self, float value) { StoreWhenChanged(Self<WindZone>(self).m_WindPulseFrequency, value); }

// Each name is paired with its function by hand. Two float setters swapped by mistake would still
// compile, so a new property needs its accessors and matching entries here.
const InternalCallEntry kWindZoneCalls[] = {
    {"QuarnEngine.WindZone::get_mode", Fn(WindZone_get_mode)},
    {"QuarnEngine.WindZone::set_mode", Fn(WindZone_set_mode)},
    {"QuarnEngine.WindZone::get_radius", Fn(WindZone_get_radius)},
    {"QuarnEngine.WindZone::set_radius", Fn(WindZone_set_radius)},
    {"QuarnEngine.WindZone::get_windMain", Fn(WindZone_get_windMain)},
    {"QuarnEngine.WindZone::set_windMain", Fn(WindZone_set_windMain)},
    {"QuarnEngine.WindZone::get_windTurbulence", Fn(WindZone_get_windTurbulence)},
    {"QuarnEngine.WindZone::set_windTurbulence", Fn(WindZone_set_windTurbulence)},
    {"QuarnEngine.WindZone::get_windPulseMagnitude", Fn(WindZone_get_windPulseMagnitude)},
    {"QuarnEngine.WindZone::set_windPulseMagnitude", Fn(WindZone_set_windPulseMagnitude)},
    {"QuarnEngine.WindZone::get_windPulseFrequency", Fn(WindZone_get_windPulseFrequency)},
    {"QuarnEngine.WindZone::set_windPulseFrequency", Fn(WindZone_set_windPulseFrequency)},
};
} // namespace

// The accessors and the table have internal linkage, so other source files can reach them only
// through this function.
void RegisterWindZoneBindings()
{
    RegisterTable(kWindZoneCalls);
}
