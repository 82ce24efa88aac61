/*
 * Writes a TextAsset to a byte array and reads those bytes into an object produced from the type
 * registered for class 109, so the test passes only if both use the same stored layout.
 */
#include "Runtime/shaders/CGProgram.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"

#include <gtest/gtest.h>

#include <cstring>

// A stored object of class 109 reads as a text asset whose file name stays empty.
TEST(CGProgramTest, AClass109ObjectLoadsAsATextAsset)
{
    const TypeRecord* type = FindTypeByClassID(109);
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("CGProgram", type->className);
    EXPECT_EQ(&TextAsset::s_TypeRecord, type->base);

    // The source is a plain TextAsset, so the bytes hold nothing that only the derived class would
    // write.
    TextAsset* source = static_cast<TextAsset*>(
        Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    source->SetName("program");
    source->SetScriptText(EngineString("void main() {}\n"));
    dynamic_array<uint8_t> bytes;
    {
        ByteArrayCacheWriter cache(bytes);
        DirectWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(&cache);
        source->VirtualTransfer(transfer);
        // Finishes the write before the cache goes out of scope and before the reader below takes
        // its length from bytes.size().
        transfer.GetCachedWriter().FinishWriting();
    }
    DeleteObject(source);

    CGProgram* program = static_cast<CGProgram*>(Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default));
    ASSERT_NE(nullptr, program);
    ByteArrayCacheReader cache(bytes);
    // The direct reader is given no type tree, so the fields must be read in the order they were
    // written.
    DirectReadTransfer transfer(0, kMemTempAlloc);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    program->VirtualTransfer(transfer);
    EXPECT_TRUE(program->IsDerivedFrom(&TextAsset::s_TypeRecord));
    EXPECT_STREQ("program", program->GetName());
    EXPECT_STREQ("void main() {}\n", program->GetScriptText().c_str());
    // The source was never given a file name, and reading must not make one up from the name
    // "program".
    EXPECT_TRUE(program->GetFileName().empty());
    DeleteObject(program);
}
