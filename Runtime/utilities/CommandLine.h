#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

// The process arguments, kept in one place. The player's entry point hands them
// over first thing (SetupCommandLine); before that every query sees no arguments
// and false flags. The argument array is not copied and must outlive the run.
//
// Option names are written without their leading dash ("batchmode"); a lookup
// compares "-" + name with whole arguments, ignoring ASCII case, so "-BatchMode"
// matches "batchmode" but "--batchmode" does not. A value is an argument that
// follows the option and is not itself an option: it is non-empty and is not "-"
// followed by a character other than a decimal digit ("-5", "-0.5" and "-" are
// values, "-x" is not).
//
// Written on the main thread at start-up only; queries may run on any thread
// afterwards. HasCommandLineArgument and GetFirstValueForCommandLineArgument work
// before anything is initialised and allocate nothing beyond the returned value.

// Stores the arguments, reads the "batchmode", "runTests"/"runEditorTests" and
// "automated" switches, tells the memory manager the allocator set the arguments
// choose ("debugallocator", "systemallocator"; AllocatorOptions), then calls the
// listener.
void SetupCommandLine(int argc, const char** argv);
// Called at the end of every SetupCommandLine, so that an area above this one reads
// its options as the arguments change: the log installs its reader of
// "stackTraceLogType" here (Runtime/threads/Log.cpp). One listener; null removes it.
typedef void (*CommandLineListener)();
void SetCommandLineListener(CommandLineListener listener);

bool HasCommandLineArgument(const EngineString& name);
// Values after the first occurrence of the option (label String); empty when the
// option is missing or has none.
dynamic_array<EngineString> GetValuesForCommandLineArgument(const EngineString& name);
// The first of those values, or an empty string (label String).
EngineString GetFirstValueForCommandLineArgument(const EngineString& name);
// argv[index] when it is a value, else null. The index must lie inside argv.
const char* GetCommandLineValueAt(int index, const char** argv);
// The arguments after the program path (label String).
dynamic_array<EngineString> GetArgumentsAsStrings();

int GetArgc();
const char** GetArgv();

bool IsBatchMode();
void SetIsBatchMode(bool batchMode);
bool IsTestRun();
bool IsAutomated();
// False in batch mode or automated runs, and in test runs.
bool IsInteractiveSession();

// A separate process-wide list of argument strings, replaced and read as a whole.
// It starts empty; the player itself never fills it.
void SetCommandLineArgumentList(const dynamic_array<EngineString>& arguments);
const dynamic_array<EngineString>& GetCommandLineArgumentList();

// Prints each argument on its own line through PrintToLog. The argument after a
// "-password" option (any ASCII case) is printed as "(hidden)".
void PrintCommandLine();

// The batch-mode abort, which logs and restores standard output, is the log's:
// AbortBatchModeOnFailure (Runtime/threads/LogOutput.h).
