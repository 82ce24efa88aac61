#pragma once

// Each fuzz target also writes its own seed corpus, so that its source is compiled and
// linked once: run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the target writes its
// seeds there with the engine's own writers and ends with the writer's status instead of
// fuzzing (tools/run-fuzz.sh). Called first in LLVMFuzzerInitialize, before libFuzzer
// reads its flags, so that the seeds are written by an engine in the state a program of
// their own would have started it in.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// Writes one seed file: the selector byte the target reads first, then the bytes; false
// when the file cannot be written whole (the seed writer then ends with a failure).
inline bool WriteFuzzSeedFile(const std::string& path, uint8_t selector, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(&selector, 1, 1, file) == 1 && std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}
