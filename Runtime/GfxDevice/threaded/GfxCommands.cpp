/*
 * Accepts ids from kGfxCmdFirst to kGfxCmdLast except the listed gaps: 10020 passes, 10021 and
 * 10203 do not.
 */
#include "Runtime/GfxDevice/threaded/GfxCommands.h"

bool IsGfxCommandId(int32_t id)
{
    if (id < kGfxCmdFirst || id > kGfxCmdLast)
        return false;
    if ((id >= 10021 && id <= 10025) || id == 10028 || id == 10029 || id == 10042 || id == 10047 || id == 10094 ||
        id == 10122 || (id >= 10130 && id <= 10137) || (id >= 10143 && id <= 10151) || id == 10178 || id == 10188)
        return false;
    return true;
}
