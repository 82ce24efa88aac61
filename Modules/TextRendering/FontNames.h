#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

// The process-wide name lists of the text module: the fixed fallback families a
// dynamic font searches after its own names, and the font directories of the last
// installed-font search. Created and destroyed with the font engine; main thread.
void CreateFontNameLists();
void DestroyFontNameLists();

// The 23 fallback family names, built on the first call and kept.
const dynamic_array<EngineString>& GetDefaultFallbackFontNames();

// Every file under `root` (at any depth) whose extension, lower-cased, is "ttf",
// "ttc", "otf" or "dfont": grouped by directory in walk order, sorted within a
// directory. A missing root gives nothing. Replaces the contents of `files`.
void GetOSFontFiles(const EngineString& root, dynamic_array<EngineString>& files);
