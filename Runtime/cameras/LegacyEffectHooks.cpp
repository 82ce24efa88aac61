/*
 * Holds the one hook table, built on the first call.
 */
#include "Runtime/cameras/LegacyEffectHooks.h"

LegacyEffectHooks& GetLegacyEffectHooks()
{
    static LegacyEffectHooks s_Hooks;
    return s_Hooks;
}
