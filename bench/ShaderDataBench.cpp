// Property sheets, their hashes and copies, parameter streams and slice decoding,
// each against the plain structure or library call it competes with.
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderProgramData.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "bench/BenchPairs.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
// The name and keyword registries, as the runtime start-up makes them.
void StartShaderData()
{
    // Every benchmark thread that looks up keywords enters here, so the flag has to outlive the
    // calls. The first thread runs the initialisations and the others wait until it has finished,
    // which means no lookup starts against a half-made registry.
    static std::once_flag s_Started;
    std::call_once(s_Started, [] { RegisterRuntimeInitializeAndCleanup::ExecuteInitializations(); });
}

// Registers the names _BenchProperty0 up to count - 1 and returns their indices in that order.
// Starting the registries here means callers need no set-up of their own. The strings are built
// and registered before any timed loop, so the loops work on integers alone.
std::vector<int32_t> BenchNames(int count)
{
    StartShaderData();
    std::vector<int32_t> names;
    for (int i = 0; i < count; ++i)
        names.push_back(FastPropertyName(("_BenchProperty" + std::to_string(i)).c_str()).index);
    return names;
}

// Sets each name once before timing, so the timed calls meet names the sheet already holds and the
// cost of adding them stays out of the result. The value changes from pass to pass, so no pass
// writes what the one before it wrote.
void BM_SheetFindAndSetFloat(benchmark::State& state)
{
    const std::vector<int32_t> names = BenchNames(int(state.range(0)));
    ShaderPropertySheet sheet(kMemTempAlloc);
    for (int32_t name : names)
        sheet.SetFloat(name, 1.0f);
    float value = 0.0f;
    for (auto _ : state)
    {
        for (int32_t name : names)
            sheet.SetFloat(name, value);
        value += 1.0f;
        benchmark::DoNotOptimize(sheet.GetValueBytes());
    }
    // One item is one property set: 1000 passes over 8 names count as 8000 items, which makes the
    // rates of different sizes comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_SortedArraySetFloat(benchmark::State& state)
{
    const std::vector<int32_t> names = BenchNames(int(state.range(0)));
    std::vector<std::pair<int32_t, float>> sorted;
    for (int32_t name : names)
        sorted.push_back({name, 1.0f});
    std::sort(sorted.begin(), sorted.end());
    float value = 0.0f;
    for (auto _ : state)
    {
        // Pairs compare by name first and by value second. The probe value -1e30 lies below every
        // stored value, so the search stops on the entry with this name and not on the one after
        // it. There is no check for the end because each name was put in above. Only the value is
        // written, so the array stays sorted.
        for (int32_t name : names)
            std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(name, -1e30f))->second = value;
        value += 1.0f;
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_UnorderedMapSetFloat(benchmark::State& state)
{
    const std::vector<int32_t> names = BenchNames(int(state.range(0)));
    std::unordered_map<int32_t, float> map;
    for (int32_t name : names)
        map[name] = 1.0f;
    float value = 0.0f;
    for (auto _ : state)
    {
        // The first fill inserted all the names, so here the index operator only finds and
        // overwrites; no node is allocated while timing.
        for (int32_t name : names)
            map[name] = value;
        value += 1.0f;
        benchmark::DoNotOptimize(&map);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// All three take the same sizes, so each size of the sheet has a counterpart in both of the
// structures it is paired with.
BENCHMARK(BM_SheetFindAndSetFloat)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_SortedArraySetFloat)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_UnorderedMapSetFloat)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
QUARN_BENCHMARK_PAIR(BM_SheetFindAndSetFloat, BM_SortedArraySetFloat);
QUARN_BENCHMARK_PAIR(BM_SheetFindAndSetFloat, BM_UnorderedMapSetFloat);

// A material-sized sheet: 16 floats, 16 vectors, 4 matrices.
void FillSheet(ShaderPropertySheet& sheet)
{
    const std::vector<int32_t> names = BenchNames(36);
    // One block of zeros serves both kinds of value below: a vector takes its first four floats
    // and a matrix needs all 16, so it can't be shorter.
    const float v[16] = {};
    for (int i = 0; i < 16; ++i)
        sheet.SetFloat(names[size_t(i)], float(i));
    for (int i = 16; i < 32; ++i)
        sheet.SetVector(names[size_t(i)], v);
    for (int i = 32; i < 36; ++i)
        sheet.SetMatrix(names[size_t(i)], v);
}

void BM_SheetWriteFlattened(benchmark::State& state)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    FillSheet(sheet);
    // The size is in bytes and the buffer in 32-bit words. The extra word covers a size that is
    // not a multiple of four: 10 bytes give 10 / 4 + 1 = 3 words, or 12 bytes.
    std::vector<uint32_t> out(sheet.GetFlattenedSize() / 4 + 1);
    for (auto _ : state)
    {
        sheet.WriteFlattened(out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SheetCopyFrom(benchmark::State& state)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    FillSheet(sheet);
    // The target is made once, outside the loop. From the second pass on, the copy lands in a
    // sheet that already has the same properties, so the figure is that of refreshing a copy and
    // not of making a new one.
    ShaderPropertySheet copy(kMemTempAlloc);
    for (auto _ : state)
    {
        copy.CopyFrom(sheet);
        benchmark::DoNotOptimize(copy.GetValueBytes());
    }
}

// The sheet is filled only to learn its flattened size. The copy itself runs between two plain
// buffers of that many bytes, and is the lower bound for both flattening and copying a sheet.
void BM_MemcpySheetBytes(benchmark::State& state)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    FillSheet(sheet);
    std::vector<uint8_t> source(sheet.GetFlattenedSize());
    std::vector<uint8_t> out(source.size());
    for (auto _ : state)
    {
        memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SheetComputeHash(benchmark::State& state)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    FillSheet(sheet);
    for (auto _ : state)
    {
        // The hash is computed explicitly on every pass although the sheet does not change, so
        // what is timed is hashing and not the reading of a stored result.
        sheet.ComputeHash();
        benchmark::DoNotOptimize(sheet.GetHash());
    }
}

void BM_XXH32SheetBytes(benchmark::State& state)
{
    ShaderPropertySheet sheet(kMemTempAlloc);
    FillSheet(sheet);
    // The subtraction needs a flattened size of at least 32, since a smaller one would turn into a
    // huge vector length. The values of the filled sheet alone take 16 * 4 + 16 * 16 + 4 * 64 =
    // 576 bytes.
    std::vector<uint8_t> bytes(sheet.GetFlattenedSize() - 32);
    for (auto _ : state)
        benchmark::DoNotOptimize(XXH32(bytes.data(), bytes.size(), 0x8F37154Bu));
}

BENCHMARK(BM_SheetWriteFlattened);
BENCHMARK(BM_SheetCopyFrom);
BENCHMARK(BM_MemcpySheetBytes);
BENCHMARK(BM_SheetComputeHash);
BENCHMARK(BM_XXH32SheetBytes);
QUARN_BENCHMARK_PAIR(BM_SheetWriteFlattened, BM_MemcpySheetBytes);
QUARN_BENCHMARK_PAIR(BM_SheetCopyFrom, BM_MemcpySheetBytes);
QUARN_BENCHMARK_PAIR(BM_SheetComputeHash, BM_XXH32SheetBytes);

// 64 KB of program data in one slice.
struct BenchSlice
{
    ShaderPackedPrograms packed;
    std::vector<uint8_t> plain;
    BenchSlice()
    {
        plain.resize(65536);
        // The three words take the first 12 bytes: 1, then 12, then 65536 - 12 = 65524, the number
        // of bytes that follow them. The fill below starts at 12 so as not to overwrite them.
        const uint32_t header[3] = {1, 12, uint32_t(plain.size() - 12)};
        memcpy(plain.data(), header, sizeof(header));
        // A repeatable pattern that still varies: the product repeats every 256 bytes while the
        // shifted part changes every 32. At i = 64 it is 448 ^ 2 = 450, stored as 194.
        for (size_t i = 12; i < plain.size(); ++i)
            plain[i] = uint8_t((i * 7) ^ (i >> 5));
        // With a buffer of the bound's size LZ4 can't run out of room, whatever the input, so the
        // length below is not the 0 that reports a failure.
        std::vector<char> compressed(size_t(LZ4_compressBound(int(plain.size()))));
        const int length = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()), compressed.data(), int(plain.size()),
            int(compressed.size()));
        // These arrays run in parallel: entry 0 of each describes the single slice, which starts
        // at byte 0 of the blob.
        packed.platforms.push_back(15);
        packed.offsets.push_back(0);
        packed.compressedLengths.push_back(uint32_t(length));
        packed.decompressedLengths.push_back(uint32_t(plain.size()));
        // Only the bytes LZ4 wrote are kept, not the worst-case buffer. The blob's size is
        // therefore the exact compressed length, and the plain LZ4 benchmark passes it on as such.
        packed.compressedBlob.assign(reinterpret_cast<const uint8_t*>(compressed.data()),
            reinterpret_cast<const uint8_t*>(compressed.data()) + length);
    }
};

void BM_DecodeShaderProgramData(benchmark::State& state)
{
    BenchSlice slice;
    // Kept across passes, so the decoder gets the same array back each time and not a new one.
    dynamic_array<uint8_t> data(kMemTempAlloc);
    for (auto _ : state)
    {
        DecodeShaderProgramData(slice.packed, 0, data);
        benchmark::DoNotOptimize(data.data());
    }
}

void BM_LZ4DecompressSafe(benchmark::State& state)
{
    BenchSlice slice;
    // Exactly as long as the unpacked slice. LZ4 stops with a negative result if the output would
    // not fit, so a shorter buffer would time a failed call.
    std::vector<char> out(slice.plain.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(slice.packed.compressedBlob.data()), out.data(),
            int(slice.packed.compressedBlob.size()), int(out.size())));
}

BENCHMARK(BM_DecodeShaderProgramData);
BENCHMARK(BM_LZ4DecompressSafe);
QUARN_BENCHMARK_PAIR(BM_DecodeShaderProgramData, BM_LZ4DecompressSafe);

void BM_PrepareValues32Vectors(benchmark::State& state)
{
    GpuProgramParameters parameters;
    ShaderPropertySheet sheet(kMemTempAlloc);
    const std::vector<int32_t> names = BenchNames(32);
    const float v[4] = {1, 2, 3, 4};
    for (int i = 0; i < 32; ++i)
    {
        // The vectors are laid 16 bytes apart: the first at 0, the last at 31 * 16 = 496, ending
        // at 512. That is the same 32 * 16 bytes the copy it is paired with moves.
        parameters.AddVectorParam(FastPropertyName::GetNameOf(names[size_t(i)]), i * 16, 0, 0, 4, -1, -1, nullptr);
        sheet.SetVector(names[size_t(i)], v);
    }
    // Comes after the last parameter is added and before the values are first prepared.
    parameters.FinishAdding();
    dynamic_array<uint8_t> out(kMemTempAlloc);
    out.reserve(4096);
    for (auto _ : state)
    {
        // Puts the length back to 0, so every pass starts from an empty stream as the first one
        // did. Room for 4096 bytes was reserved before timing, well above the 512 of the vectors.
        out.resize_uninitialized(0);
        parameters.PrepareValues(sheet.GetDeviceValues(), out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Memcpy32Vectors(benchmark::State& state)
{
    std::vector<uint8_t> source(32 * 16);
    std::vector<uint8_t> out(source.size());
    for (auto _ : state)
    {
        memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_PrepareValues32Vectors);
BENCHMARK(BM_Memcpy32Vectors);
QUARN_BENCHMARK_PAIR(BM_PrepareValues32Vectors, BM_Memcpy32Vectors);

// Keyword lookups of registered names from several threads.
void BM_ShaderKeywordLookup(benchmark::State& state)
{
    static const char* const kNames[] = {"SPOT", "POINT", "SHADOWS_SCREEN", "LIGHTMAP_ON", "FOG_EXP2", "INSTANCING_ON"};
    StartShaderData();
    int sum = 0;
    for (auto _ : state)
        for (const char* name : kNames)
            sum += GetShaderKeywordIndex(name);
    // The sum is printed nowhere; it gives the lookups a visible result, so the compiler can't
    // drop them. Each thread has its own.
    benchmark::DoNotOptimize(sum);
}

void BM_SharedMutexMapLookup(benchmark::State& state)
{
    static std::shared_mutex s_Mutex;
    // Built once, by the first thread to arrive, and only read afterwards. It holds 33 filler
    // names plus the six looked up, 39 entries in all, so a search has some depth to walk.
    static const std::map<std::string, int> s_Map = [] {
        std::map<std::string, int> map;
        const char* names[] = {"SPOT", "POINT", "SHADOWS_SCREEN", "LIGHTMAP_ON", "FOG_EXP2", "INSTANCING_ON"};
        for (int i = 0; i < 33; ++i)
            map["KEYWORD_" + std::to_string(i)] = i;
        for (int i = 0; i < 6; ++i)
            map[names[i]] = i;
        return map;
    }();
    static const char* const kNames[] = {"SPOT", "POINT", "SHADOWS_SCREEN", "LIGHTMAP_ON", "FOG_EXP2", "INSTANCING_ON"};
    int sum = 0;
    for (auto _ : state)
        for (const char* name : kNames)
        {
            // Taken for each lookup and not once for the pass, so that every lookup pays for the
            // lock as a registry guarded this way would.
            std::shared_lock lock(s_Mutex);
            // The result is used without a check for the end, so a name added to kNames has to be
            // added to the map's list too. Each search also builds a std::string from the literal,
            // because the map's keys are strings.
            sum += s_Map.find(name)->second;
        }
    benchmark::DoNotOptimize(sum);
}

// The range doubles from 1, so both run with 1, 2, 4 and 8 threads.
BENCHMARK(BM_ShaderKeywordLookup)->ThreadRange(1, 8);
BENCHMARK(BM_SharedMutexMapLookup)->ThreadRange(1, 8);
QUARN_BENCHMARK_PAIR(BM_ShaderKeywordLookup, BM_SharedMutexMapLookup);

// 64 variants over 16 keywords; lookups cycle through their keyword sets.
struct BenchVariants
{
    ShaderProgram* program;
    std::vector<ShaderKeywordSet> sets;
    BenchVariants()
    {
        program = QUARN_NEW(ShaderProgram, kMemShader)(kMemShader, 64, 1);
        dynamic_array<uint8_t> code(kMemTempAlloc);
        for (int i = 0; i < 64; ++i)
        {
            ShaderKeywordSet set;
            // Each set has one keyword from 40 to 47 and one from 48 to 55. Variant 19 gets 40 + 3
            // = 43 and 48 + 2 = 50. No two of the 64 pairs are alike, so each set asked for later
            // has one variant that matches it exactly.
            set.Enable(40 + (i % 8));
            set.Enable(48 + i / 8);
            sets.push_back(set);
            program->AddSubProgram(QUARN_NEW(SubProgram, kMemShader)("Bench", 0, code, nullptr, set));
        }
    }
};

// Made on first use, with any other threads waiting, and then shared by the three variant
// benchmarks, which call it before their timed loops.
BenchVariants& SharedVariants()
{
    static BenchVariants s_Variants;
    return s_Variants;
}

void BM_GetMatchingSubProgram(benchmark::State& state)
{
    BenchVariants& variants = SharedVariants();
    // Spreads the threads over the sets: four threads start at 0, 7, 14 and 21, so they don't ask
    // for the same set in step. The mask 63 wraps the counter and relies on there being exactly 64
    // sets.
    size_t i = size_t(state.thread_index()) * 7;
    int status = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(variants.program->GetMatchingSubProgram(variants.sets[i & 63], nullptr, status));
        ++i;
    }
}

void BM_RescoreVariants(benchmark::State& state)
{
    BenchVariants& variants = SharedVariants();
    size_t i = size_t(state.thread_index()) * 7;
    for (auto _ : state)
    {
        // Scores the array of 64 sets directly, without going through the program, so this is the
        // price of a full search for each lookup.
        benchmark::DoNotOptimize(ShaderKeywordSet::FindBestMatch(variants.sets[i & 63], variants.sets.data(), variants.sets.size(), nullptr));
        ++i;
    }
}

// Lets the map hash its keys with the engine's own function. The map also compares keys for
// equality, so equal sets have to give equal hashes.
struct KeywordSetHash
{
    size_t operator()(const ShaderKeywordSet& set) const { return HashShaderKeywordSet(set); }
};

void BM_SharedMutexUnorderedMapVariant(benchmark::State& state)
{
    static std::shared_mutex s_Mutex;
    static std::unordered_map<ShaderKeywordSet, int, KeywordSetHash> s_Map = [] {
        std::unordered_map<ShaderKeywordSet, int, KeywordSetHash> map;
        for (int i = 0; i < 64; ++i)
            map[SharedVariants().sets[size_t(i)]] = i;
        return map;
    }();
    BenchVariants& variants = SharedVariants();
    size_t i = size_t(state.thread_index()) * 7;
    for (auto _ : state)
    {
        std::shared_lock lock(s_Mutex);
        benchmark::DoNotOptimize(s_Map.find(variants.sets[i & 63])->second);
        ++i;
    }
}

// The fixed count replaces the library's own search for a run length, so all three do the same
// work. A million passes take each thread through the 64 sets exactly 15,625 times.
BENCHMARK(BM_GetMatchingSubProgram)->Iterations(1000000)->Threads(1)->Threads(4);
BENCHMARK(BM_RescoreVariants)->Iterations(1000000)->Threads(1)->Threads(4);
BENCHMARK(BM_SharedMutexUnorderedMapVariant)->Iterations(1000000)->Threads(1)->Threads(4);
QUARN_BENCHMARK_PAIR(BM_GetMatchingSubProgram, BM_RescoreVariants);
QUARN_BENCHMARK_PAIR(BM_GetMatchingSubProgram, BM_SharedMutexUnorderedMapVariant);
} // namespace
