/*
 * Turns Vulkan result codes into names and log lines. VKReportResult lets 0 pass in silence and
 * sends any other value through VKResultToString, which searches a constant table. There is no
 * mutable state here, so calls need no order.
 */
#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"

#include "Runtime/threads/Log.h"

namespace
{
struct ResultName
{
    int32_t result;
    const char* name;
};

// Exactly these results have names; later additions of the standard (a fragmented
// pool, for one) read "Unknown error".
constexpr ResultName kResultNames[] = {
    {0, "VK_SUCCESS"},
    {1, "VK_NOT_READY"},
    {2, "VK_TIMEOUT"},
    {3, "VK_EVENT_SET"},
    {4, "VK_EVENT_RESET"},
    {5, "VK_INCOMPLETE"},
    {1000001003, "VK_SUBOPTIMAL_KHR"},
    {-1, "VK_ERROR_OUT_OF_HOST_MEMORY"},
    {-2, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
    {-3, "VK_ERROR_INITIALIZATION_FAILED"},
    {-4, "VK_ERROR_DEVICE_LOST"},
    {-5, "VK_ERROR_MEMORY_MAP_FAILED"},
    {-6, "VK_ERROR_LAYER_NOT_PRESENT"},
    {-7, "VK_ERROR_EXTENSION_NOT_PRESENT"},
    {-8, "VK_ERROR_FEATURE_NOT_PRESENT"},
    {-9, "VK_ERROR_INCOMPATIBLE_DRIVER"},
    {-10, "VK_ERROR_TOO_MANY_OBJECTS"},
    {-11, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
    {-1000000000, "VK_ERROR_SURFACE_LOST_KHR"},
    {-1000000001, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
    {-1000001004, "VK_ERROR_OUT_OF_DATE_KHR"},
    {-1000003001, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
    {-1000011001, "VK_ERROR_VALIDATION_FAILED_EXT"},
    {-1000012000, "VK_ERROR_INVALID_SHADER_NV"},
};
}

const char* VKResultToString(int32_t result)
{
    // A linear search is enough: reports skip success before they get here.
    for (const ResultName& entry : kResultNames)
    {
        if (entry.result == result)
            return entry.name;
    }
    return "Unknown error";
}

void VKReportResult(int32_t result, const char* sourceFile, int32_t line)
{
    if (result == 0)
        return;
    // The number is printed beside the name because several values share the fallback text: -12
    // reads "Vulkan error Unknown error (-12)", and the number alone identifies it.
    PrintToLog("Vulkan error %s (%d) file: %s, line: %d\n", VKResultToString(result), result, sourceFile, line);
}
