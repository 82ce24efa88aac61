#pragma once

#include "Runtime/utilities/EngineString.h"

// Opens shared libraries through the system's dynamic linker and remembers each
// opened library under the path it was asked for, so that a second request for the
// same path returns the same handle without asking the system again (two spellings
// of one file are two entries). The list has no lock: libraries are opened and
// closed on the main thread; symbol lookups on an opened handle may run anywhere.

// The remembered handle, else dlopen with immediate binding (and global symbol
// visibility when global is set); null when the system refuses (nothing logged).
void* LoadDynamicLibrary(const EngineString& path, bool global);
// The remembered handle, else a library of that path already in the process (found
// without loading it, then remembered); null otherwise.
void* FindLoadedDynamicLibrary(const EngineString& path);
// The symbol's address or null. Unless optional, a missing symbol (or a loader error
// after the lookup) logs "Could not load symbol %s : %s\n" as an error.
void* LookupSymbol(void* handle, const EngineString& name, bool optional);
// Opens the library (not global) and looks the symbol up as a non-optional
// LookupSymbol; null without a report when the library cannot be opened.
void* LookupSymbolInLibrary(const EngineString& path, const EngineString& name);
// The path, then pairs of symbol name and address of a pointer slot, ended by a null
// name. Stores each symbol (null when missing or when the library cannot be opened)
// and returns false at the first slot left null; true when all were found.
bool LoadDynamicLibrarySymbols(const char* path, ...);
// Closes the remembered library with this handle and forgets it; an unknown handle
// does nothing.
void UnloadDynamicLibrary(void* handle);
// Closes the library remembered under the path and forgets the path.
void UnloadDynamicLibraryByPath(const EngineString& path);
// The name with ".so" appended (same label); the name is not examined.
EngineString MakeDynamicLibraryFileName(const EngineString& name);
