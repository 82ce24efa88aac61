/*
 * Forwards to the header's inline WriteUnlock from one ordinary function body.
 */
#include "Runtime/threads/ReadWriteLock.h"

void ReadWriteLock::WriteUnlockOutOfLine()
{
    WriteUnlock();
}
