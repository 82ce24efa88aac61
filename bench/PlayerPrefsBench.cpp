/*
 * Times PreferenceStore::WriteFile against plain stdio calls that put the same text on disk. Both
 * sides share one store and one temporary folder, each made on first use and kept until the
 * process ends. They write to the same path, so later writes replace the file left by earlier
 * ones.
 */
#include "bench/BenchPairs.h"

#include "Runtime/services/PreferenceStore.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace
{
constexpr int kPrefCount = 10000;

// 10,000 preferences of the three kinds, built once for the run.
const PreferenceStore& TenThousandPrefs()
{
    static PreferenceStore* store = nullptr;
    if (store == nullptr)
    {
        store = new PreferenceStore();
        char key[64];
        for (int i = 0; i < kPrefCount; ++i)
        {
            // Zero padding makes every key distinct and 20 characters long, well within the
            // buffer.
            snprintf(key, sizeof(key), "Preference key %05d", i);
            switch (i % 3)
            {
                case 0: store->SetInt(key, i * 7919); break;
                case 1: store->SetFloat(key, float(i) / 7.0f); break;
                default: store->SetString(key, "a stored string value"); break;
            }
        }
    }
    return *store;
}

const std::string& BenchFolder()
{
    static std::string folder;
    if (folder.empty())
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quarn-bench-prefs-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        folder = pattern;
        // rmdir removes only an empty folder, so the file goes first. The handler is registered
        // after the static string was constructed, so it runs before that string is destroyed.
        atexit([] {
            unlink((folder + "/prefs").c_str());
            rmdir(folder.c_str());
        });
    }
    return folder;
}

void BM_PreferenceStoreWrite(benchmark::State& state)
{
    const PreferenceStore& store = TenThousandPrefs();
    const EngineString path = (BenchFolder() + "/prefs").c_str();
    for (auto _ : state)
    {
        if (!store.WriteFile(path))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations() * kPrefCount);
}

// The same bytes, already built, written to a temporary file, synced and renamed.
void BM_FwriteFsyncRename(benchmark::State& state)
{
    const EngineString text = TenThousandPrefs().BuildFileText();
    const std::string path = BenchFolder() + "/prefs";
    const std::string temporary = path + ".tmp";
    for (auto _ : state)
    {
        FILE* file = fopen(temporary.c_str(), "wb");
        fwrite(text.c_str(), 1, text.size(), file);
        // fsync covers only what the kernel already has, so the stdio buffer must be flushed to it
        // first.
        fflush(file);
        fsync(fileno(file));
        fclose(file);
        rename(temporary.c_str(), path.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kPrefCount);
}
} // namespace

BENCHMARK(BM_PreferenceStoreWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteFsyncRename)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_PreferenceStoreWrite, BM_FwriteFsyncRename);
