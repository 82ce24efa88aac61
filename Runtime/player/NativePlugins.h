#pragma once

// The plug-in loader's answer for a library name that managed code imports. Until
// the plug-in folders are searched, no plug-in is known and the answer is null (the
// runtime then looks the name up itself). The out handle, when given, stays null.
const char* LoadNativePlugin(const char* name, void** handle);
