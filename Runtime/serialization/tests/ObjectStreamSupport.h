#pragma once

// Streaming whole objects through their virtual transfer functions, and checked-in
// reference streams in tests/data.

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Streams an object through its virtual transfer functions.
struct ObjectData
{
    Object& object;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        object.VirtualTransfer(transfer);
    }
};

inline std::string DataPath(const char* name)
{
    std::string path = __FILE__;
    path.resize(path.rfind('/') + 1);
    return path + "data/" + name;
}

// Compares with the checked-in stream; QUARN_REGENERATE_REFERENCE_STREAMS rewrites it.
inline void ExpectReferenceStream(const char* name, const std::vector<uint8_t>& written)
{
    if (std::getenv("QUARN_REGENERATE_REFERENCE_STREAMS") != nullptr)
    {
        std::ofstream file(DataPath(name), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size()));
        ADD_FAILURE() << "reference stream regenerated at " << DataPath(name);
    }
    std::ifstream file(DataPath(name), std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, written) << name;
}

