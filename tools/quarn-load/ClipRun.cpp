/*
 * Evaluates one animation clip from a file at given times, going through a relocated copy of it.
 * RunClip checks all arguments before it opens the file, reads the clip through a cached reader
 * into a linear allocator, and then works only on the copy made from the blob image. The copy, its
 * memory and its output share one heap allocator and are released through it. One clip memory
 * serves all the times, so they are evaluated in the order given.
 */
#include "tools/quarn-load/ClipRun.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/Clip.h"
#include "Modules/animation/runtime/clip/ClipTime.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
int ClipUsage(const char* program)
{
    fprintf(stderr, "usage: %s --clip <file> [--loop START STOP] --at T[,T...]\n", program);
    return 2;
}

// Accepts text only when all of it is one finite number: an empty string, a tail as in "1.5x",
// "nan" and an overflowing "1e999" all fail.
bool ParseFloat(const char* text, float& value)
{
    char* end = nullptr;
    value = strtof(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

// Splits at commas, so "0,0.5" gives two times. The loop also runs with start equal to the size,
// which makes a trailing comma yield an empty item that ParseFloat refuses. On failure the items
// before the bad one stay in the list.
bool ParseTimes(const std::string& list, std::vector<float>& times)
{
    size_t start = 0;
    while (start <= list.size())
    {
        const size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        float value;
        if (!ParseFloat(item.c_str(), value))
            return false;
        times.push_back(value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !times.empty();
}

// Appends to bytes. fread returns 0 both at the end and on an error, so ferror decides which it
// was, and it has to be asked before the file is closed.
bool ReadFile(const char* path, dynamic_array<uint8_t>& bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) != 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    const bool failed = ferror(file) != 0;
    fclose(file);
    return !failed;
}
} // namespace

int RunClip(int argc, char** argv)
{
    const char* path = nullptr;
    bool loop = false;
    float start = 0.0f, stop = 1.0f;
    std::vector<float> times;
    for (int i = 1; i < argc; ++i)
    {
        // A repeated option, or one short of values, fails its condition and falls through to the
        // usage message; for --at a filled list marks it as seen.
        if (strcmp(argv[i], "--clip") == 0 && i + 1 < argc && path == nullptr)
            path = argv[++i];
        else if (strcmp(argv[i], "--loop") == 0 && i + 2 < argc && !loop)
        {
            loop = true;
            if (!ParseFloat(argv[i + 1], start) || !ParseFloat(argv[i + 2], stop) || !(stop > start))
            {
                fprintf(stderr, "--loop needs START and STOP in seconds, STOP after START, not '%s' '%s'\n", argv[i + 1], argv[i + 2]);
                return 2;
            }
            i += 2;
        }
        else if (strcmp(argv[i], "--at") == 0 && i + 1 < argc && times.empty())
        {
            if (!ParseTimes(argv[++i], times))
            {
                fprintf(stderr, "--at needs times in seconds (T[,T...]), not '%s'\n", argv[i]);
                return 2;
            }
        }
        else
            return ClipUsage(argv[0]);
    }
    if (path == nullptr || times.empty())
        return ClipUsage(argv[0]);

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!ReadFile(path, bytes))
    {
        fprintf(stderr, "could not read '%s'\n", path);
        return 1;
    }
    // Declared outside the block below because the transfer is given it as user data, and the clip
    // is still read after the transfer is gone.
    LinearRuntimeAllocator stored(4096, kMemAnimation);
    Clip clip;
    {
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(0, kMemTempAlloc, false);
        transfer.SetUserData(&stored);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        clip.Transfer(transfer);
        // Both directions count: reading past the end, and stopping with bytes left over.
        const bool failed = transfer.GetCachedReader().IsOutOfBounds() || transfer.GetCachedReader().End() != bytes.size();
        if (failed)
        {
            printf("clip rejected\n");
            return 1;
        }
    }

    // The clip as one relocatable image, evaluated where it was copied to.
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(clip, image);
    HeapRuntimeAllocator heap(kMemAnimation);
    Clip* copy = CopyBlobImage<Clip>(image, heap);
    ClipMemory* memory = copy != nullptr ? CreateClipMemory(*copy, heap) : nullptr;
    ClipOutput* output = memory != nullptr ? CreateClipOutput(*copy, heap) : nullptr;
    // A null copy or memory makes output null too, so this one test covers all three steps.
    if (output == nullptr)
    {
        DestroyClipMemory(memory, heap);
        CallOptionalAllocatorFree(copy, heap);
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    const uint32_t curveCount = copy->GetCurveCount();
    for (float t : times)
    {
        float time = t;
        if (loop)
        {
            // Time in units of the loop's length: with START 1 and STOP 3, t=5 gives 2.5. Position
            // and cycle start from zero for each time, so no looping state carries over from the
            // one before.
            const float normalized = t / (stop - start);
            float position = 0.0f, cycle = 0.0f;
            time = ComputeClipTime(true, position, cycle, normalized < 0.0f, normalized, start, stop, 0.0f, 1.0f);
        }
        EvaluateClip(*copy, time, *memory, *output);
        printf("t=%.3f time=%.3f values=", double(t), double(time));
        for (uint32_t i = 0; i < curveCount; ++i)
            printf(i == 0 ? "%.3f" : " %.3f", double(output->m_Values[i]));
        printf("\n");
    }
    DestroyClipOutput(output, heap);
    DestroyClipMemory(memory, heap);
    CallOptionalAllocatorFree(copy, heap);
    return 0;
}
