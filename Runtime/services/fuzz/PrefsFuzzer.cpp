// Fuzz target of the player preferences reader: every input is parsed as a
// preferences file and merged into an empty store; what was read must then survive
// its own file form: written and read again, the store gives the same text.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (files of the store's own writer and older forms) into that folder instead of
// fuzzing.

#include "Runtime/services/PreferenceStore.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void StartEngine()
{
    StartFuzzRuntime();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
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
    const std::string text(reinterpret_cast<const char*>(data), size);
    PreferenceStore store;
    if (!store.ReadText(text.c_str()))
        return 0;
    const EngineString written = store.BuildFileText();
    PreferenceStore again;
    if (!again.ReadText(written.c_str()))
        abort();
    const EngineString rewritten = again.BuildFileText();
    if (written.size() != rewritten.size() || memcmp(written.c_str(), rewritten.c_str(), written.size()) != 0)
        abort();
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    PreferenceStore store;
    store.SetInt("Screenmanager Resolution Width", 1280);
    store.SetInt("negative", -7);
    store.SetFloat("volume", 0.75f);
    store.SetFloat("pi", 3.14159274f);
    store.SetString("name", "Player One");
    store.SetString("empty", "");
    store.SetString("key <&>\"'\t\n&#x41;", "bytes \x01\xff");
    const EngineString written = store.BuildFileText();
    // One entry followed by elements nested 40,000 deep, never closed: refused before
    // the parser (which recurses once a level) reads it.
    std::string deep = "<quarn_prefs><pref name=\"k\" type=\"int\">5</pref>";
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";
    const std::string seeds[] = {
        std::string(written.c_str(), written.size()),
        "<quarn_prefs><pref name=\"s\" type=\"string\">plain text</pref><pref name=\"i\" type=\"INT\">12</pref></quarn_prefs>",
        "<quarn_prefs version_major=\"1\" version_minor=\"1\">\n\t<pref name=\"f\" type=\"float\">1e+06</pref>\n"
        "\t<pref name=\"&#x41;\" type=\"Float\">1.5e-05</pref>\n\t<pref name=\"b\" type=\"bool\">1</pref>\n</quarn_prefs>",
        deep,
    };
    int index = 0;
    for (const std::string& seed : seeds)
    {
        const std::string path = folder + "/seed-" + std::to_string(index++);
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr || fwrite(seed.data(), 1, seed.size(), file) != seed.size() || fclose(file) != 0)
        {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
