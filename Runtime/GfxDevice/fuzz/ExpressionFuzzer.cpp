// Fuzz target of the expression texts Vulkan programs carry: each input is one text,
// parsed against a fresh name table and evaluated twice against an environment in
// which every name has a value (bool, int or float vectors of zero to four components,
// or none) and a function. Whatever the bytes, the parse ends (accepted or with its
// message), evaluation reads and writes nothing outside the values, and destroying the
// program frees everything it made.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (texts of the language's tests) into that folder instead of fuzzing.

#include "Runtime/GfxDevice/vulkan/ExpressionProgram.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Answers its first argument plus its second, in the first one's type.
struct AddingFunction : ExpressionFunction
{
    ExpressionValue Invoke(const ExpressionValue& a, const ExpressionValue& b, const ExpressionValue&, const ExpressionValue&) override
    {
        ExpressionValue result = a;
        if (a.type == kExpressionInt && b.type == kExpressionInt)
            result.SetInt(0, int32_t(uint32_t(a.GetInt(0)) + uint32_t(b.GetInt(0))));
        return result;
    }
};

ExpressionValue ValueFor(size_t index)
{
    const ExpressionBaseType type = ExpressionBaseType(index % 4);
    ExpressionValue value = ExpressionValue::Make(type, (index / 4) % 5);
    for (size_t i = 0; i < 16; ++i)
        value.data[i] = type == kExpressionBool ? uint8_t(i & 1) : uint8_t(index * 37 + i * 11);
    return value;
}

const char* const kSeedTexts[] = {
    "a || b && c", "-a * b", "(int)a + b", "x = a + b", "x = y = 1", "1 + x = 2", "a + b.x", "-v.x", "f(a).x", "v.x.y",
    "v.xy = e", "v.x + 1", "(float)v.x", "b + (int)v.x", "((float)v).x", "(float)(v.x)", "f(1, 2.5, true, x)",
    "a // note\n+ b", "a;;b;", "x = 1; x + 1", "1 2", "1 )", "return 1", "", ";a", "f()", "f(a, b, c, d, e)",
    "s.x = 5; s.y = 2", "s.wz = i2", "equals(ivec2(1, 2), ivec2(1, 3)).x", "threshold > 0.5", "7 / 0",
    "-2147483648 / -1", "(int)(1.0 / 0.0)", "b4.wyx", "!0", "-true", "true + true", "1.5ff", "99999999999999999999",
};

int WriteSeedCorpus(const std::string& folder)
{
    int index = 0;
    for (const char* text : kSeedTexts)
    {
        const std::string path = folder + "/text-" + std::to_string(index++);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return 1;
        const size_t length = std::strlen(text);
        const bool written = std::fwrite(text, 1, length, file) == length;
        if (std::fclose(file) != 0 || !written)
            return 1;
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    // Characters the language does not know are echoed to standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExpressionNameTable names;
    EngineString log;
    ExpressionProgram program(EngineString(reinterpret_cast<const char*>(data), size), kMemUtility);
    program.Parse(names, &log);
    ExpressionEnvironment environment;
    environment.Resize(names.size());
    AddingFunction function;
    for (size_t i = 0; i < names.size(); ++i)
    {
        environment.values[i] = ValueFor(i + size);
        environment.functions[i] = (i & 1) != 0 ? &function : nullptr;
    }
    program.Evaluate(environment);
    program.Evaluate(environment);
    program.GetResultType();
    return 0;
}
