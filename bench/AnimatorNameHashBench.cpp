/*
 * Hashes one fixed set of random names in two ways, as managed strings and as plain bytes. The set
 * is built on first use and shared, so both loops see the same letters and the first build falls
 * outside the timing.
 */
#include "bench/BenchPairs.h"

#include "Modules/animation/animator/Animator.h"
#include "Runtime/utilities/tests/FakeScriptingStrings.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <string>
#include <vector>

// Scripts hash parameter and state names of managed strings: 256 ASCII names of 32
// characters through Animator::StringToHash (low bytes of the UTF-16 units, no
// conversion) against zlib's crc32 over the same names' bytes.
namespace
{
struct Names
{
    // Declared first because the constructor makes the managed strings through it, and it lives as
    // long as the pointers kept beside it.
    FakeScriptingStrings scripting;
    std::vector<std::string> utf8;
    std::vector<ManagedStringPtr> managed;
    Names()
    {
        // A fixed seed gives the same names in every run.
        uint32_t x = 0x2468ACEu;
        for (int i = 0; i < 256; ++i)
        {
            std::string name;
            std::u16string units;
            for (int c = 0; c < 32; ++c)
            {
                // The unsigned multiplication wraps by definition. The letter comes from the top
                // byte, since the low bits of such a generator repeat quickly: a top byte of 97
                // gives 97 % 26 = 19, a 't'.
                x = x * 1664525u + 1013904223u;
                const char letter = char('a' + (x >> 24) % 26);
                name.push_back(letter);
                units.push_back(char16_t(letter));
            }
            utf8.push_back(name);
            managed.push_back(scripting.Make(units));
        }
    }
};

Names& TheNames()
{
    static Names s_Names;
    return s_Names;
}
} // namespace

static void BM_StringToHash(benchmark::State& state)
{
    const std::vector<ManagedStringPtr>& names = TheNames().managed;
    for (auto _ : state)
        for (ManagedStringPtr name : names)
            benchmark::DoNotOptimize(Animator::StringToHash(name));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_StringToHash);

static void BM_ZlibCrc32Names(benchmark::State& state)
{
    const std::vector<std::string>& names = TheNames().utf8;
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_ZlibCrc32Names);
QUARN_BENCHMARK_PAIR(BM_StringToHash, BM_ZlibCrc32Names);
