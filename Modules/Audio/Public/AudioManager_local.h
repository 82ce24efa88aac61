#pragma once

// What the audio manager's source files share (used only inside the audio module).

// Reports a failed kit call with the call's text and line; the result is not changed.
#define QUARN_AUDIO_CALL(call) ReportFMODError((call), __LINE__, #call)
