/*
 * Asks sysconf; its -1 on failure also becomes 1.
 */
#include "platform/linux/threads/ProcessorCount.h"

#include <unistd.h>

int GetProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}
