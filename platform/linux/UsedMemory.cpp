/*
 * Asks the kernel for its memory figures and turns them into whole megabytes of used RAM.
 */
#include "platform/linux/UsedMemory.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/EngineString.h"

#include <cerrno>
#include <cstring>
#include <sys/sysinfo.h>

int32_t GetUsedRAMInMB()
{
    struct sysinfo info;
    if (sysinfo(&info) != 0)
    {
        const EngineString message = FormatString("Could not retrieve amount of used RAM, using 0MB. (%s)", strerror(errno));
        LogMessage(message.c_str(), 0, "", 0, 512);
        return 0;
    }
    // Counts are in units of mem_unit bytes; widening first keeps the product 64-bit: 2097152
    // units of 4096 give 8192 MB.
    const uint64_t used = (uint64_t(info.totalram) - uint64_t(info.freeram)) * uint64_t(info.mem_unit);
    return int32_t(used / (1024 * 1024));
}
