/*
 * Keeps one shared settings block, built thread-safely on the first call.
 */
#include "Runtime/scenes/DynamicGISettings.h"

DynamicGISettings& GetWritableDynamicGISettings()
{
    static DynamicGISettings s_Settings;
    return s_Settings;
}
