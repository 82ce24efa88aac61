#include "platform/linux/window/Cursors.h"

void CleanupCursors()
{
}
