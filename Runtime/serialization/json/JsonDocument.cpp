/*
 * Parses JSON text or files into a document, prints values back out, and writes JSON piece by
 * piece without a document. The ParseJson functions pick a stream and flags; ParseStreamInto then
 * runs the reader and passes its events through a depth check into the document. Printing goes
 * through PrintInto, which walks a value with a writer that spells special doubles its own way,
 * into a char array or a buffered file. JsonStreamWriter drives the same array sink directly, so
 * its caller must keep the JSON order. An array being written has its final length only once the
 * sink is destroyed.
 */
#include "Runtime/serialization/json/JsonDocumentInternal.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/memory/Allocation.h"

#include <cmath>
#include <cstring>
#include <new>

void* JsonAllocator::Malloc(size_t size)
{
    // The library may ask for zero bytes; it gets null, which Free accepts.
    return size != 0 ? MallocWithLabel(size, 16, kMemTempAlloc, 0, "") : nullptr;
}

void* JsonAllocator::Realloc(void* original, size_t originalSize, size_t newSize)
{
    (void)originalSize;
    // A new size of zero is a release: the block is freed here and the caller must not use or free
    // it again.
    if (newSize == 0)
    {
        Free(original);
        return nullptr;
    }
    return ReallocWithLabel(original, newSize, 16, kMemTempAlloc, 0);
}

void JsonAllocator::Free(void* pointer)
{
    if (pointer != nullptr)
        FreeWithLabel(pointer, kMemTempAlloc);
}

const char* GetJsonParseErrorMessage(int32_t code)
{
    // Indexed by the library's parse error code, so the order must match its enum: code 3 gives
    // "Invalid value.", code 17 the last entry, and 18 or -1 falls to "Unknown error.".
    static const char* const kMessages[] = {
        "No error.",
        "The document is empty.",
        "The document root must not follow by other values.",
        "Invalid value.",
        "Missing a name for object member.",
        "Missing a colon after a name of object member.",
        "Missing a comma or '}' after an object member.",
        "Missing a comma or ']' after an array element.",
        "Incorrect hex digit after \\u escape in string.",
        "The surrogate pair in string is invalid.",
        "Invalid escape character in string.",
        "Missing a closing quotation mark in string.",
        "Invalid encoding in string.",
        "Number too big to be stored in double.",
        "Miss fraction part in number.",
        "Miss exponent in number.",
        "Terminate parsing due to Handler error.",
        "Unspecific syntax error.",
    };
    if (code < 0 || size_t(code) >= sizeof(kMessages) / sizeof(kMessages[0]))
        return "Unknown error.";
    return kMessages[code];
}

JsonDocument* CreateJsonDocument()
{
    // The document comes from the temp label, so it has to be released through
    // DestroyJsonDocument, which uses the same one.
    return QUARN_NEW(JsonDocument, kMemTempAlloc)();
}

void DestroyJsonDocument(JsonDocument* document)
{
    QuarnDelete(document, kMemTempAlloc);
}

namespace
{
// Hands the parser's events to the document, refusing to open a container beyond the
// nesting bound: the parser then stops before it recurses any deeper.
class DepthLimitedJsonHandler
{
public:
    explicit DepthLimitedJsonHandler(JsonDocument& document) : m_Document(document) {}

    bool Null() { return m_Document.Null(); }
    bool Bool(bool b) { return m_Document.Bool(b); }
    bool Int(int i) { return m_Document.Int(i); }
    bool Uint(unsigned u) { return m_Document.Uint(u); }
    bool Int64(int64_t i) { return m_Document.Int64(i); }
    bool Uint64(uint64_t u) { return m_Document.Uint64(u); }
    bool Double(double d) { return m_Document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool copy) { return m_Document.RawNumber(s, length, copy); }
    bool String(const char* s, rapidjson::SizeType length, bool copy) { return m_Document.String(s, length, copy); }
    bool Key(const char* s, rapidjson::SizeType length, bool copy) { return m_Document.Key(s, length, copy); }
    // When Enter refuses, the document never hears of the container, and the false return makes
    // the reader stop with an error.
    bool StartObject() { return Enter() && m_Document.StartObject(); }
    // The matching end gives the level back, so the bound counts containers open at once, not
    // containers in total: [[],[]] never goes deeper than 2.
    bool EndObject(rapidjson::SizeType count) { --m_Depth; return m_Document.EndObject(count); }
    bool StartArray() { return Enter() && m_Document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { --m_Depth; return m_Document.EndArray(count); }

    bool TooDeep() const { return m_TooDeep; }

private:
    // Counts the container before testing, so one at exactly the maximum depth is accepted and the
    // next inside it is refused. A refusal leaves the count one too high, which does not matter
    // because parsing ends there.
    bool Enter()
    {
        if (++m_Depth <= kJsonMaximumNestingDepth)
            return true;
        m_TooDeep = true;
        return false;
    }

    JsonDocument& m_Document;
    int m_Depth = 0;
    bool m_TooDeep = false;
};

// Shared by text, in-situ and file parsing. The result keeps its initial state on success; on
// failure it carries the code and the offset where the reader stopped.
template<unsigned kFlags, class Stream>
JsonParseResult ParseStreamInto(JsonDocument& document, Stream& stream)
{
    // Populate replaces the root only when the generator returns true, so clearing it first is
    // what leaves a null root after a failed parse, even in a document used before.
    document.SetNull();
    JsonParseResult result;
    auto generate = [&](JsonDocument& target) {
        DepthLimitedJsonHandler handler(target);
        // Declared before the reader so that it outlives the reader's stack, which frees its
        // memory through it.
        JsonAllocator stackAllocator;
        rapidjson::GenericReader<rapidjson::UTF8<char>, rapidjson::UTF8<char>, JsonAllocator> reader(&stackAllocator, 1024);
        // The extra flag lets the reader accept NaN and Infinity, which JsonTextWriter prints
        // unquoted; without it such output could not be read back.
        const rapidjson::ParseResult parsed = reader.Parse<kFlags | rapidjson::kParseNanAndInfFlag>(stream, handler);
        if (parsed.IsError())
        {
            // A handler that returns false makes the reader report a termination error. For excess
            // depth this is turned into the invalid value code, so callers see it as bad input.
            result.code = handler.TooDeep() ? int32_t(rapidjson::kParseErrorValueInvalid) : int32_t(parsed.Code());
            result.offset = parsed.Offset();
        }
        return !parsed.IsError();
    };
    document.Populate(generate);
    return result;
}

// The writer's output into a char array, with the reserve-then-store path the writer
// uses for numbers and escapes.
struct JsonArraySink
{
    typedef char Ch;
    // Starts at the array's present length, so output is appended to what the array already holds.
    // From here on the array's own size is the room available and size is the part used; size
    // never exceeds it.
    explicit JsonArraySink(dynamic_array<char>& out) : array(out), size(out.size()) {}
    // Cuts the array back to the characters really written, dropping the spare room Grow added.
    ~JsonArraySink() { array.resize_uninitialized(size); }

    void Reserve(size_t count)
    {
        if (size + count > array.size())
            Grow(size + count);
    }
    void Grow(size_t needed)
    {
        // Doubling keeps the number of reallocations low, while the larger of the two covers big
        // requests: with 100 in the array, a need of 130 gives 200 and a need of 500 gives 500.
        // Pointers into the array are invalid afterwards.
        const size_t grown = array.size() * 2;
        array.resize_uninitialized(needed > grown ? needed : grown);
    }
    void Put(char c)
    {
        Reserve(1);
        array.data()[size++] = c;
    }
    // Nothing is held back, since characters go straight into the array; the library's writer only
    // needs the method to exist.
    void Flush() {}

    dynamic_array<char>& array;
    size_t size;
};

// NaN and the infinities print unquoted as NaN, Infinity and -Infinity, zero of either
// sign as 0.0; every other double is the library's shortest form. (The library's own
// NaN flag cannot be used: its pretty writer drops the writer flags.)
template<class Base, class Stream>
class JsonTextWriter : public Base
{
public:
    explicit JsonTextWriter(Stream& stream) : Base(stream) {}
    JsonTextWriter(Stream& stream, JsonAllocator* stackAllocator, size_t levelDepth) : Base(stream, stackAllocator, levelDepth) {}
    // Hides the base method rather than overriding it. That works because Accept is a template on
    // the writer's type and so calls this one.
    bool Double(double d)
    {
        // Negative zero compares equal to 0.0 and therefore loses its sign here. RawValue still
        // places the comma or colon before the text, as for an ordinary number.
        if (d == 0.0)
            return Base::RawValue("0.0", 3, rapidjson::kNumberType);
        if (std::isnan(d))
            return Base::RawValue("NaN", 3, rapidjson::kNumberType);
        if (std::isinf(d))
            return d > 0 ? Base::RawValue("Infinity", 8, rapidjson::kNumberType) : Base::RawValue("-Infinity", 9, rapidjson::kNumberType);
        return Base::Double(d);
    }
};

template<class Stream>
void PrintInto(const JsonValue& value, bool pretty, Stream& stream)
{
    typedef rapidjson::UTF8<char> Utf8;
    if (pretty)
    {
        JsonTextWriter<rapidjson::PrettyWriter<Stream, Utf8, Utf8, JsonAllocator>, Stream> writer(stream);
        value.Accept(writer);
    }
    else
    {
        JsonTextWriter<rapidjson::Writer<Stream, Utf8, Utf8, JsonAllocator>, Stream> writer(stream);
        value.Accept(writer);
    }
}
} // namespace

namespace rapidjson
{
// The library's general versions reserve nothing and store through Put. These two specialisations
// must stay above PrintJson, whose use of PrintInto instantiates the writer that calls them.
template<>
inline void PutReserve(JsonArraySink& stream, size_t count)
{
    stream.Reserve(count);
}
template<>
inline void PutUnsafe(JsonArraySink& stream, char c)
{
    // No bounds check: this relies on a PutReserve that covered the character beforehand.
    stream.array.data()[stream.size++] = c;
}
} // namespace rapidjson

JsonParseResult ParseJson(JsonDocument& document, const char* text)
{
    rapidjson::GenericStringStream<rapidjson::UTF8<char>> stream(text);
    return ParseStreamInto<rapidjson::kParseDefaultFlags>(document, stream);
}

JsonParseResult ParseJsonInsitu(JsonDocument& document, char* text)
{
    rapidjson::GenericInsituStringStream<rapidjson::UTF8<char>> stream(text);
    return ParseStreamInto<rapidjson::kParseInsituFlag>(document, stream);
}

JsonParseResult ParseJson(JsonDocument& document, JsonFileReadStream& stream)
{
    // Reads block by block, so the whole file is never held as one text.
    return ParseStreamInto<rapidjson::kParseDefaultFlags>(document, stream);
}

void PrintJson(const JsonValue& value, bool pretty, dynamic_array<char>& out)
{
    // The sink trims the array as it goes out of scope. The text is appended to out without a
    // closing NUL.
    JsonArraySink sink(out);
    PrintInto(value, pretty, sink);
}

void PrintJson(const JsonValue& value, bool pretty, JsonFileWriteStream& out)
{
    // The tail of the output may still sit in the stream's buffer after printing, hence the flush;
    // it does nothing if the buffer is already empty.
    PrintInto(value, pretty, out);
    out.Flush();
}

namespace
{
// The length of a text up to its NUL, and whether the writer prints its bytes as they
// are: none below 0x20, no quote and no backslash (the only bytes its escape table
// changes). One pass for both.
size_t MeasureJsonText(const char* text, bool& plain)
{
    unsigned escaped = 0;
    size_t length = 0;
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative, count as
    // below 0x20 and send all non-ASCII text down the slow road. For a"b the result is length 3
    // and not plain.
    for (unsigned char c; (c = static_cast<unsigned char>(text[length])) != 0; ++length)
        escaped |= unsigned(c < 0x20) | unsigned(c == '"') | unsigned(c == '\\');
    plain = escaped == 0;
    return length;
}

typedef rapidjson::Writer<JsonArraySink, rapidjson::UTF8<char>, rapidjson::UTF8<char>, JsonAllocator> JsonSinkWriter;

// The printer's writer with a quicker road for texts it would print unchanged: the
// quoted bytes copied at once (the library's own road stores them one by one).
class JsonSinkTextWriter : public JsonTextWriter<JsonSinkWriter, JsonArraySink>
{
public:
    // The nesting stack starts small and takes the given allocator (none of its own).
    JsonSinkTextWriter(JsonArraySink& sink, JsonAllocator& stackAllocator)
        : JsonTextWriter<JsonSinkWriter, JsonArraySink>(sink, &stackAllocator, 4)
    {
    }

    void Text(const char* text, bool key)
    {
        bool plain = false;
        const size_t length = MeasureJsonText(text, plain);
        if (!plain)
        {
            if (key)
                Key(text, rapidjson::SizeType(length));
            else
                String(text, rapidjson::SizeType(length));
            return;
        }
        // Writes the comma or colon due before this text and counts it in the open container.
        // Names and values alternate by that count, so a key needs no different treatment from
        // here on.
        Prefix(rapidjson::kStringType);
        JsonArraySink& sink = *os_;
        sink.Reserve(length + 2);
        // Taken only after Prefix and Reserve, since both may move the array. The text ab needs 4
        // characters: two letters and two quotes.
        char* const out = sink.array.data() + sink.size;
        out[0] = '"';
        memcpy(out + 1, text, length);
        out[length + 1] = '"';
        sink.size += length + 2;
        // Lets the writer finish the value as its own String would, which matters when the text is
        // the root.
        EndValue(true);
    }

    // Integers by the library's own digit writers, straight into the array.
    void Int32(int32_t value) { Number([&](char* out) { return rapidjson::internal::i32toa(value, out); }); }
    void Uint32(uint32_t value) { Number([&](char* out) { return rapidjson::internal::u32toa(value, out); }); }
    void Uint64Value(uint64_t value) { Number([&](char* out) { return rapidjson::internal::u64toa(value, out); }); }

private:
    template<class Convert>
    void Number(Convert convert)
    {
        Prefix(rapidjson::kNumberType);
        JsonArraySink& sink = *os_;
        // Enough for the longest case, the 20 digits of the largest uint64_t; an int32_t needs at
        // most 11 with its sign.
        sink.Reserve(24);
        char* const begin = sink.array.data() + sink.size;
        // The converter returns the position after the last character, so the difference is the
        // length: 3 for -15.
        sink.size += size_t(convert(begin) - begin);
        EndValue(true);
    }
};
} // namespace

struct JsonStreamWriter::Writer
{
    // The array is lengthened to its capacity up front (the sink gives back what it did
    // not use when it goes), so most writes need no growth.
    explicit Writer(dynamic_array<char>& out) : sink(out), text(sink, stackAllocator)
    {
        // Must run after sink has noted the old length. With 10 characters in an array of capacity
        // 64, the array becomes 64 long while writing goes on at 10; if 30 are used, the sink
        // later cuts it to 30.
        if (out.capacity() > out.size())
            out.resize_uninitialized(out.capacity());
    }

    // The order of these members counts: text refers to both others, so it is built last and
    // destroyed first, and the sink trims the array at the very end.
    JsonArraySink sink;
    JsonAllocator stackAllocator;
    JsonSinkTextWriter text;
};

JsonStreamWriter::JsonStreamWriter(dynamic_array<char>& out)
{
    static_assert(sizeof(Writer) <= sizeof(m_Storage) && alignof(Writer) <= 16, "the stream writer's storage holds its writer");
    // Built inside the object's own storage, which saves a heap allocation; the assertion above
    // stops the build if the writer outgrows it.
    new (m_Storage) Writer(out);
}

JsonStreamWriter::~JsonStreamWriter()
{
    // Placement new has no automatic counterpart, so the destructor is called by hand. It is also
    // what gives the array its final length, so the array should not be read before this.
    Get().~Writer();
}

JsonStreamWriter::Writer& JsonStreamWriter::Get()
{
    return *std::launder(reinterpret_cast<Writer*>(m_Storage));
}

void JsonStreamWriter::StartObject() { Get().text.StartObject(); }
void JsonStreamWriter::EndObject() { Get().text.EndObject(); }
void JsonStreamWriter::Key(const char* name)
{
    // A null name becomes an empty one instead of being skipped, so the following value still has
    // its name.
    Get().text.Text(name != nullptr ? name : "", true);
}
void JsonStreamWriter::String(const char* value)
{
    Get().text.Text(value != nullptr ? value : "", false);
}
void JsonStreamWriter::Int(int32_t value) { Get().text.Int32(value); }
void JsonStreamWriter::Uint(uint32_t value) { Get().text.Uint32(value); }
void JsonStreamWriter::Uint64(uint64_t value) { Get().text.Uint64Value(value); }
// Goes through JsonTextWriter, so zero and the non-finite values are spelled as in PrintJson.
void JsonStreamWriter::Double(double value) { Get().text.Double(value); }
void JsonStreamWriter::Bool(bool value) { Get().text.Bool(value); }

// ---- File streams

JsonFileReadStream::JsonFileReadStream(const char* path, MemoryLabel label)
    : m_File(QUARN_NEW(FileAccessor, label)())
    , m_Label(label)
    , m_Buffer(static_cast<char*>(MallocWithLabel(kBufferSize + 1, 16, label)))
    , m_Current(m_Buffer)
    , m_Last(m_Buffer)
    , m_Held(0)
    , m_Consumed(0)
    , m_EndOfFile(false)
    , m_Open(m_File->Open(path, kFileRead, 0))
{
    m_Buffer[0] = '\0';
    // The first block is loaded at once, so a current character exists before the first Take. If
    // the file did not open, the buffer stays an empty text.
    if (m_Open)
        ReadBlock();
}

JsonFileReadStream::~JsonFileReadStream()
{
    QuarnDelete(m_File, m_Label);
    FreeWithLabel(m_Buffer, m_Label);
}

void JsonFileReadStream::ReadBlock()
{
    uint64_t count = 0;
    // A failed read counts as zero bytes and so ends the text at this point.
    if (!m_File->ReadAt(m_Consumed, kBufferSize, m_Buffer, &count))
        count = 0;
    m_Held = size_t(count);
    m_Current = m_Buffer;
    m_Last = m_Buffer + m_Held;
    // A block that is not full marks the end. A file of exactly two full blocks therefore takes a
    // third read, which returns nothing and sets the end.
    if (m_Held < kBufferSize)
    {
        // The last block: the NUL after it is the end of the text.
        m_Buffer[m_Held] = '\0';
        m_EndOfFile = true;
    }
}

char JsonFileReadStream::Take()
{
    if (!m_Open)
        return '\0';
    const char c = *m_Current;
    if (m_Current == m_Last)
        return c;  // at the end: the NUL stays put
    ++m_Current;
    // The next block is fetched as soon as this one is used up, not on the next call, so m_Current
    // points at a valid character between calls.
    if (m_Current == m_Last && !m_EndOfFile)
    {
        // Moves the file offset past the finished block; ReadBlock reads from it, so this has to
        // come first.
        m_Consumed += m_Held;
        ReadBlock();
    }
    return c;
}

JsonFileWriteStream::JsonFileWriteStream(const char* path, MemoryLabel label)
    : m_File(QUARN_NEW(FileAccessor, label)())
    , m_Label(label)
    , m_Buffer(static_cast<char*>(MallocWithLabel(kBufferSize, 16, label)))
    , m_Current(m_Buffer)
    , m_End(m_Buffer + kBufferSize)
    , m_Written(0)
    , m_Open(m_File->Open(path, kFileWrite, 0))
{
}

JsonFileWriteStream::~JsonFileWriteStream()
{
    // Has to precede the two releases below, as it still needs both the file and the buffer.
    Flush();
    QuarnDelete(m_File, m_Label);
    FreeWithLabel(m_Buffer, m_Label);
}

void JsonFileWriteStream::Flush()
{
    if (!m_Open || m_Current == m_Buffer)
        return;
    const uint64_t size = uint64_t(m_Current - m_Buffer);
    uint64_t count = 0;
    m_File->WriteAt(m_Written, size, m_Buffer, &count);
    // The next block continues at this offset, and resetting m_Current makes the buffer empty, so
    // a repeated Flush writes nothing twice.
    m_Written += size;
    m_Current = m_Buffer;
}
