#pragma once

class EngineString;

// Paths are EngineString text with '/' as the only separator. These functions work
// on the text alone and never touch the file system.

// Replaces every backslash by '/' in place; a reference string first becomes an owned
// copy (same length and label), so the referenced text is never changed.
void ConvertBackslashesToSlashes(EngineString& path);
