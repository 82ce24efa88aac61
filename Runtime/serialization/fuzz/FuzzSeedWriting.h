#pragma once

// Each fuzz target also writes its own seed corpus, so that its source is compiled and
// linked once: run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the target writes its
// seeds there with the engine's own writers and ends with the writer's status instead of
// fuzzing (tools/run-fuzz.sh). Called first in LLVMFuzzerInitialize, before libFuzzer
// reads its flags, so that the seeds are written by an engine in the state a program of
// their own would have started it in.

#include <cstdio>
#include <cstdlib>

template<typename SeedWriter>
void WriteFuzzSeedsIfAsked(SeedWriter writeSeeds)
{
    const char* folder = std::getenv("QUARN_FUZZ_WRITE_SEEDS_TO");
    if (folder == nullptr)
        return;
    if (folder[0] == '\0')
    {
        std::fprintf(stderr, "QUARN_FUZZ_WRITE_SEEDS_TO names no folder\n");
        std::exit(2);
    }
    std::exit(writeSeeds(folder));
}
