#pragma once

// Shared pieces of the text tests: one engine start for the binary (object core and
// the text module's classes, the font engine started by Font's class initialiser), a
// log capture, and a temporary font tree of copied DejaVu files.

#include "Modules/TextRendering/Font.h"
#include "Runtime/threads/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

class TextLogCapture
{
public:
    TextLogCapture();
    ~TextLogCapture();
    TextLogCapture(const TextLogCapture&) = delete;
    TextLogCapture& operator=(const TextLogCapture&) = delete;
    int Count(const std::string& fragment);
    std::vector<std::string> Messages();

private:
    static void Receive(void* self, const LogMessageData& record, LogType type, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// The installed-font root the tests start from: a folder that does not exist, so no
// test sees the machine's own fonts unless it walks a tree of its own.
inline const char* kNoInstalledFontsRoot = "/nonexistent/quarn-text-tests/fonts";

// The folder of Debian's DejaVu faces (fonts-dejavu-core).
inline const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

// A temporary folder tree under /tmp, removed when the object goes. Files are copied
// from the DejaVu folder (or written empty) at paths relative to the root.
class TemporaryFontTree
{
public:
    TemporaryFontTree();
    ~TemporaryFontTree();
    TemporaryFontTree(const TemporaryFontTree&) = delete;
    TemporaryFontTree& operator=(const TemporaryFontTree&) = delete;
    const std::string& Root() const { return m_Root; }
    // Copies the DejaVu file `source` to `path` (folders made as needed).
    std::string Copy(const char* source, const std::string& path);
    std::string WriteEmpty(const std::string& path);

private:
    std::string m_Root;
};

// The bytes of a DejaVu file.
std::vector<char> ReadDejaVuFile(const char* name);

// A new dynamic font (not yet awake) of the given size whose names are `names`.
Font* MakeDynamicFont(const std::vector<std::string>& names, int32_t size, const std::vector<char>& data = {});
void DestroyFont(Font* font);

// An imported font of size 10 (awake): every printable ASCII character a 6 x 10 quad
// whose top is 8 above the baseline, advancing 7; ascent 8, line spacing 12.
Font* MakeImportedTestFont();
