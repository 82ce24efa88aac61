// Fuzz target of the JSON reader: every input is parsed as text in copy mode and in
// situ, which must agree on the result; a parsed document is read as a record of every
// field kind through JSONReadTransfer, and the record is written back through
// JSONWriteTransfer, whose output must parse again, as must the printed form of the
// document (the reader's number conversion is not always correctly rounded, so the
// reprinted text may differ in the last digit of a double).
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (records printed by JSONWriteTransfer, compact and pretty, and a few texts of
// the format's corners) into that folder instead of fuzzing.

#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
void StartEngine()
{
    StartFuzzRuntime();
}

struct FuzzPoint
{
    static const char* GetTypeString() { return "FuzzPoint"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        transfer.Transfer(x, "x");
        transfer.Transfer(label, "label");
        transfer.Transfer(weights, "weights");
    }
    float x = 0;
    EngineString label;
    dynamic_array<double> weights{kMemTempAlloc};
};

struct FuzzRecord
{
    static const char* GetTypeString() { return "FuzzRecord"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(flag, "flag");
        transfer.Transfer(boolByte, "boolByte", kJsonBooleanByteMetaFlag);
        transfer.Transfer(s8, "s8");
        transfer.Transfer(u8, "u8");
        transfer.Transfer(s16, "s16");
        transfer.Transfer(u16, "u16");
        transfer.Transfer(s32, "s32");
        transfer.Transfer(u32, "u32");
        transfer.Transfer(s64, "s64");
        transfer.Transfer(u64, "u64");
        transfer.Transfer(hex, "hex", kJsonHexInt64MetaFlag);
        transfer.Transfer(f, "f");
        transfer.Transfer(d, "d");
        transfer.Transfer(text, "text");
        transfer.Transfer(point, "point");
        transfer.Transfer(numbers, "numbers");
        transfer.Transfer(points, "points");
        transfer.Transfer(names, "names");
    }
    bool flag = false;
    uint8_t boolByte = 0;
    int8_t s8 = 0;
    uint8_t u8 = 0;
    int16_t s16 = 0;
    uint16_t u16 = 0;
    int32_t s32 = 0;
    uint32_t u32 = 0;
    int64_t s64 = 0;
    uint64_t u64 = 0;
    uint64_t hex = 0;
    float f = 0;
    double d = 0;
    EngineString text;
    FuzzPoint point;
    dynamic_array<int32_t> numbers{kMemTempAlloc};
    dynamic_array<FuzzPoint> points{kMemTempAlloc};
    dynamic_array<EngineString> names{kMemTempAlloc};
};

[[maybe_unused]] std::string Print(const JsonValue& value, bool pretty)
{
    dynamic_array<char> text(kMemTempAlloc);
    PrintJson(value, pretty, text);
    return std::string(text.data(), text.size());
}

std::string WriteRecord(FuzzRecord& record, bool pretty)
{
    JSONWriteTransfer writer;
    writer.Transfer(record, "record");
    EngineString text;
    writer.OutputToString(text, pretty);
    return std::string(text.c_str(), text.size());
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');

    JSONReadTransfer copy(text.c_str(), 0, kMemTempAlloc);
    JSONReadTransfer insitu(buffer.data(), 0, kMemTempAlloc, true);
    if (copy.GetParseResult().code != insitu.GetParseResult().code)
        abort();
    if (copy.HasParseError())
    {
        if (!copy.GetRoot()->IsNull() || copy.GetParseResult().offset > text.size())
            abort();
        return 0;
    }

    const std::string printed = Print(*copy.GetRoot(), false);
    if (printed != Print(*insitu.GetRoot(), false))
        abort();
    JSONReadTransfer again(printed.c_str(), 0, kMemTempAlloc);
    if (again.HasParseError())
        abort();
    (void)Print(*copy.GetRoot(), true);

    // The document as a record, directly and as the member "record"; every kind of
    // field meets every kind of node.
    FuzzRecord record;
    record.Transfer(copy);
    copy.Transfer(record, "record");
    copy.ClearMemberFound();
    copy.BeginTransfer("record");
    (void)copy.GetDataVersion();
    (void)copy.GetArraySize();
    copy.EndTransfer();

    const std::string written = WriteRecord(record, false);
    JSONReadTransfer reread(written.c_str(), 0, kMemTempAlloc);
    if (reread.HasParseError())
        abort();
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    int written = 0;
    auto keep = [&](const char* name, const std::string& text) {
        const std::string path = folder + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(text.data(), 1, text.size(), file) != text.size())
            abort();
        fclose(file);
        ++written;
    };
    FuzzRecord record;
    keep("record-default", WriteRecord(record, false));
    record.flag = true;
    record.boolByte = 1;
    record.s8 = -8;
    record.u8 = 200;
    record.s16 = -30000;
    record.u16 = 60000;
    record.s32 = -2000000000;
    record.u32 = 4000000000u;
    record.s64 = -9000000000000000000ll;
    record.u64 = 18000000000000000000ull;
    record.hex = 0x0123456789ABCDEFull;
    record.f = 0.1f;
    record.d = 1e-300;
    record.text = "tab\t\"quote\" \xC3\xA9 \x01";
    record.point.x = 2.5f;
    record.point.weights.push_back(1e21);
    record.numbers.push_back(1);
    record.numbers.push_back(-1);
    record.points.resize_initialized(2, true);
    record.points[1].label = "second";
    record.names.push_back(EngineString("one"));
    keep("record-filled", WriteRecord(record, false));
    keep("record-pretty", WriteRecord(record, true));
    keep("numbers", "[NaN,-Inf,Infinity,-0.0,1e308,5e-324,-9223372036854775808,18446744073709551615,0.5e+2]");
    keep("strings", "{\"a\":\"\\u0000\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\",\"a\":[\"x\",{}],\"\":null}");
    keep("nested", std::string(40, '[') + std::string(40, ']'));
    printf("%d seeds written\n", written);
    return 0;
}
