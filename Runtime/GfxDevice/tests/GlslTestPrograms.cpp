/*
 * Compiles GLSL to SPIR-V by running glslangValidator in a temporary folder, and packs two
 * compiled stages into one program blob. The words CompileGLSL returns are the input
 * VertexFragmentBlob expects, and HasGLSLCompiler tells beforehand whether compiling can work.
 */
#include "Runtime/GfxDevice/tests/GlslTestPrograms.h"

#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

std::vector<uint32_t> CompileGLSL(const std::string& source, const char* stage, std::string& log)
{
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char folder[] = "/tmp/quarn-glsl-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        log = "no temporary folder";
        return {};
    }
    // The compiler takes the stage from the file's extension.
    const std::string input = std::string(folder) + "/shader." + stage;
    const std::string output = std::string(folder) + "/shader.spv";
    const std::string messages = std::string(folder) + "/log.txt";
    // The temporary stream closes with this statement, so the source is written before the
    // compiler starts.
    std::ofstream(input) << source;
    const std::string command = "glslangValidator -V -o " + output + " " + input + " >" + messages + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream logFile(messages);
    log.assign(std::istreambuf_iterator<char>(logFile), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words;
    if (status == 0)
    {
        std::ifstream code(output, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(code), std::istreambuf_iterator<char>()};
        words.resize(bytes.size() / 4);
        memcpy(words.data(), bytes.data(), words.size() * 4);
    }
    unlink(input.c_str());
    unlink(output.c_str());
    unlink(messages.c_str());
    // rmdir takes only an empty folder, hence the unlinks first.
    rmdir(folder);
    return words;
}

bool HasGLSLCompiler()
{
    return std::system("command -v glslangValidator >/dev/null 2>&1") == 0;
}

std::vector<uint8_t> VertexFragmentBlob(const std::vector<uint32_t>& vertex, const std::vector<uint32_t>& fragment)
{
    // 4 bytes of flags and five entries of 8; the last three entries stay zero.
    std::vector<uint8_t> blob(44, 0);
    const std::vector<uint32_t>* stages[2] = {&vertex, &fragment};
    for (size_t stage = 0; stage < 2; ++stage)
    {
        dynamic_array<uint8_t> code(kMemTempAlloc);
        EXPECT_TRUE(SmolvEncode(stages[stage]->data(), stages[stage]->size(), code));
        // The offset is taken before the code is appended: 44 for the vertex stage.
        const uint32_t entry[2] = {uint32_t(blob.size()), uint32_t(code.size())};
        memcpy(&blob[4 + 8 * stage], entry, sizeof(entry));
        blob.insert(blob.end(), code.begin(), code.end());
    }
    return blob;
}
