#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>

class FileAccessor;

// The player's one JSON format: UTF-8 text read and written by rapidjson, with NaN,
// Inf and Infinity accepted (and NaN, Infinity, -Infinity written) unquoted, no
// comments and no trailing commas, printed compact or pretty with 4 spaces. This
// header names the document types without pulling in the library; the code that
// walks nodes includes JsonDocumentInternal.h.
//
// Every node of a document lives under TempAlloc, so a document is created, used and
// destroyed on one thread.
class JsonAllocator
{
public:
    static const bool kNeedFree = true;
    void* Malloc(size_t size);
    void* Realloc(void* original, size_t originalSize, size_t newSize);
    static void Free(void* pointer);
    bool operator==(const JsonAllocator&) const { return true; }
    bool operator!=(const JsonAllocator&) const { return false; }
};

typedef rapidjson::GenericValue<rapidjson::UTF8<char>, JsonAllocator> JsonValue;
typedef rapidjson::GenericDocument<rapidjson::UTF8<char>, JsonAllocator, JsonAllocator> JsonDocument;

// Nesting deeper than this stops a parse with code 3, so no text can exhaust the stack
// of the parser or of the recursive node destruction.
constexpr int kJsonMaximumNestingDepth = 512;

struct JsonParseResult
{
    int32_t code = 0;    // the codes of GetJsonParseErrorMessage; 0 = none
    size_t offset = 0;   // byte offset in the text where the error was found
};

// The user-visible text of a parse error code.
const char* GetJsonParseErrorMessage(int32_t code);

// Buffered file input for the parser: 64 KB blocks; the end of the file reads as the
// end of the text. A file that cannot be opened reads as empty text.
class JsonFileReadStream
{
public:
    typedef char Ch;
    static constexpr size_t kBufferSize = 65536;

    JsonFileReadStream(const char* path, MemoryLabel label);
    ~JsonFileReadStream();
    JsonFileReadStream(const JsonFileReadStream&) = delete;
    JsonFileReadStream& operator=(const JsonFileReadStream&) = delete;

    bool IsOpen() const { return m_Open; }
    char Peek() const { return m_Open ? *m_Current : '\0'; }
    char Take();
    size_t Tell() const { return m_Open ? size_t(m_Current - m_Buffer) + m_Consumed : 0; }

    // The parser's stream concept; never called for reading.
    char* PutBegin() { return nullptr; }
    void Put(char) {}
    void Flush() {}
    size_t PutEnd(char*) { return 0; }

private:
    void ReadBlock();

    FileAccessor* m_File;
    MemoryLabel m_Label;
    char* m_Buffer;
    char* m_Current;
    char* m_Last;
    size_t m_Held;
    size_t m_Consumed;
    bool m_EndOfFile;
    bool m_Open;
};

// Buffered file output for the writer; the file is created or truncated. When it
// cannot be opened all output is dropped.
class JsonFileWriteStream
{
public:
    typedef char Ch;
    static constexpr size_t kBufferSize = 65536;

    JsonFileWriteStream(const char* path, MemoryLabel label);
    ~JsonFileWriteStream();
    JsonFileWriteStream(const JsonFileWriteStream&) = delete;
    JsonFileWriteStream& operator=(const JsonFileWriteStream&) = delete;

    bool IsOpen() const { return m_Open; }
    void Put(char c)
    {
        if (!m_Open)
            return;
        if (m_Current == m_End)
            Flush();
        *m_Current++ = c;
    }
    void Flush();
    uint64_t BytesWritten() const { return m_Written; }

    // The writer's stream concept; never called for writing.
    char Peek() const { return '\0'; }
    char Take() { return '\0'; }
    size_t Tell() const { return 0; }

private:
    FileAccessor* m_File;
    MemoryLabel m_Label;
    char* m_Buffer;
    char* m_Current;
    char* m_End;
    uint64_t m_Written;
    bool m_Open;
};

// Parsing and printing, for the transfers and for code that holds a document itself.
// The text is read up to its first NUL byte. In-situ parsing decodes the text in
// place: the strings of the document then point into it, so it must outlive the
// document, and it no longer holds the text. On an error the document's root is null.
JsonParseResult ParseJson(JsonDocument& document, const char* text);
JsonParseResult ParseJsonInsitu(JsonDocument& document, char* text);
JsonParseResult ParseJson(JsonDocument& document, JsonFileReadStream& stream);

// Appends the text of a value: compact, or pretty (4 spaces, line feeds).
void PrintJson(const JsonValue& value, bool pretty, dynamic_array<char>& out);
void PrintJson(const JsonValue& value, bool pretty, JsonFileWriteStream& out);

// Compact JSON text written straight into a char array, member by member, exactly as
// PrintJson prints a document holding the same values (its escapes, its number forms,
// NaN, Infinity, -Infinity and 0.0): for writers that know their members and need no
// document first. Names and strings are taken up to their first NUL, as a document
// stores them. The array holds the whole text once the writer is gone.
class JsonStreamWriter
{
public:
    explicit JsonStreamWriter(dynamic_array<char>& out);
    ~JsonStreamWriter();
    JsonStreamWriter(const JsonStreamWriter&) = delete;
    JsonStreamWriter& operator=(const JsonStreamWriter&) = delete;

    void StartObject();
    void EndObject();
    void Key(const char* name);
    void String(const char* text);
    void Int(int32_t value);
    void Uint(uint32_t value);
    void Uint64(uint64_t value);
    void Double(double value);
    void Bool(bool value);

private:
    struct Writer;
    Writer& Get();
    alignas(16) unsigned char m_Storage[160];
};

// Makes and frees a document (label TempAlloc).
JsonDocument* CreateJsonDocument();
void DestroyJsonDocument(JsonDocument* document);
