#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <sys/types.h>

// Starting other programs and the desktop's services around the player. Programs
// are started directly with an argument vector, never through a shell, so no
// argument can change which program runs or what it is asked to do beyond being an
// argument. Every call runs on the calling thread.

// Starts the program (searched on PATH when it holds no "/") with the arguments,
// each wrapped in double quotes when quoteArguments is set. With wait, returns once
// the program has ended. True when the program was started (and, with wait, has
// ended); a program that cannot be executed still gives true, after the error
// "Error: execv(<program>): <reason>". False, after "LaunchApplication failed to
// launch <program>", when no process could be made. A program started without
// waiting is collected when it ends.
bool LaunchApplication(const EngineString& program, const dynamic_array<EngineString>& arguments, bool quoteArguments,
    bool wait);
// The same with one argument, unquoted, without waiting.
bool LaunchApplication(const EngineString& argument, const EngineString& program);
// Opens the file with the desktop's default application (the opener program). A
// relative path that begins with "-" is passed as "./<path>", so that the opener
// never reads it as an option.
bool OpenWithDefaultApplication(const EngineString& path);
// "xdg-open".
EngineString GetFileOpenerProgram();
// The text with a double quote before and after it.
EngineString QuoteArgument(const EngineString& text);
// Starts "xdg-open" on the URL without waiting; a failure to make the process is
// logged as "Error spawning child process: <reason>".
void OpenURL(const EngineString& url);

// The HTTP proxy the environment names for the URL's scheme ("http://" from
// HTTP_PROXY, else http_proxy; "https://" from HTTPS_PROXY, else https_proxy), split
// into the proxy and its credentials. False for any other URL or when no variable is
// set.
bool GetProxyForURL(const EngineString& url, EngineString& proxy, EngineString& credentials);
// True when the text holds "://"; the proxy is the text without the credentials
// part ("user:password@" after the "://"), which goes to credentials.
bool SplitProxyURL(const EngineString& text, EngineString& proxy, EngineString& credentials);

// The clipboard pair is the window system call layer's GetClipboardText and
// SetClipboardText (platform/linux/WindowSystemCalls.h).

// Tests: the process maker LaunchApplication and OpenURL call in place of fork
// (null restores fork).
typedef pid_t (*ProcessForkFunction)();
void SetProcessForkFunction(ProcessForkFunction function);
