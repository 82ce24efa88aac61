#pragma once

// The script side of the display table: the internal calls of the managed class
// "QuarnEngine.Display", each forwarding to the table with its display argument as
// the display index. Registered once, after the scripting runtime has started; main
// thread only.
void RegisterDisplayScriptCalls();
