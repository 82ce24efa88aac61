/*
 * Checks the stored form of a parsed shader with its sub-shaders, passes, render states, tags and
 * programs. MakeShader builds a filled example, which is written in both byte orders; each
 * reader's result is compared with the source as text and then as rewritten bytes. Writing a pass
 * also rebuilds its name table, so the source has to be described after its first write. Small
 * structs that share a type string with the real types generate older or incomplete trees, which
 * show how version 1 blend fields and absent fields are handled. Further tests read hand-made tag
 * streams and check the rules for program stages.
 */
#include "Runtime/shaders/SerializedShader.h"

#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Turns both tag IDs of each pair back into names, giving text such as "RenderType=Opaque;". Pairs
// come in the order the map iterates them, so two maps give the same text only if their order
// agrees too.
std::string Tags(const SerializedTagMap& map)
{
    std::string out;
    for (const auto& [key, value] : map.tags)
    {
        EngineString keyName;
        EngineString valueName;
        GetShaderTagName(keyName, key);
        GetShaderTagName(valueName, value);
        out += std::string(keyName.c_str()) + "=" + valueName.c_str() + ";";
    }
    return out;
}

// Prints the constant and, if a property name is set, that name after an "@": 1 bound to _SrcBlend
// gives "1.000000@_SrcBlend". The constant is printed even when a name is set, since both are
// stored.
std::string Value(const SerializedShaderFloatValue& value)
{
    return std::to_string(value.val) + (value.name.IsValid() ? std::string("@") + value.name.GetName() : std::string());
}

// Every stored field of a parsed form, as text.
std::string Describe(const SerializedShader& shader)
{
    std::string out = std::string(shader.m_Name.c_str()) + "|" + shader.m_CustomEditorName.c_str() + "|" +
        shader.m_FallbackName.c_str() + (shader.m_DisableNoSubshadersMessage ? "|quiet" : "|");
    // Properties appear here with name, type and first default value; the byte comparison in the
    // round-trip test covers their other fields.
    for (const SerializedProperty& prop : shader.m_PropInfo.m_Props)
        out += " prop " + std::string(prop.m_Name.c_str()) + ":" + std::to_string(prop.m_Type) + "=" + std::to_string(prop.m_DefValue[0]);
    for (const SerializedShaderDependency& dependency : shader.m_Dependencies)
        out += " dep " + std::string(dependency.from.c_str()) + ">" + dependency.to.c_str();
    for (const SerializedSubShader& sub : shader.m_SubShaders)
    {
        out += " sub lod" + std::to_string(sub.m_LOD) + " " + Tags(sub.m_Tags);
        for (const SerializedPass& pass : sub.m_Passes)
        {
            const SerializedShaderState& s = pass.m_State;
            out += " pass " + std::to_string(pass.m_Type) + " " + pass.m_UseName.c_str() + "/" + pass.m_Name.c_str() + "/" +
                pass.m_TextureName.c_str() + " mask" + std::to_string(pass.m_ProgramMask) + (pass.m_HasInstancingVariant ? " inst" : "") +
                " " + Tags(pass.m_Tags) + " state " + s.m_Name.c_str() + " " + Tags(s.m_Tags) + (s.lighting ? " lit" : "") +
                (s.rtSeparateBlend ? " sep" : "") + " lod" + std::to_string(s.m_LOD) + " fog" + std::to_string(s.fogMode) + " gp" +
                std::to_string(s.gpuProgramID);
            for (const SerializedShaderRTBlendState& b : s.rtBlend)
                out += " [" + Value(b.srcBlend) + "," + Value(b.destBlend) + "," + Value(b.srcBlendAlpha) + "," + Value(b.destBlendAlpha) + "," +
                    Value(b.blendOp) + "," + Value(b.blendOpAlpha) + "," + Value(b.colMask) + "]";
            for (const SerializedShaderFloatValue* v : {&s.zClip, &s.zTest, &s.zWrite, &s.culling, &s.offsetFactor, &s.offsetUnits, &s.alphaToMask,
                     &s.stencilReadMask, &s.stencilWriteMask, &s.stencilRef, &s.fogStart, &s.fogEnd, &s.fogDensity, &s.fogColor.x, &s.fogColor.w})
                out += " " + Value(*v);
            for (const SerializedStencilOp* op : {&s.stencilOp, &s.stencilOpFront, &s.stencilOpBack})
                out += " {" + Value(op->pass) + "," + Value(op->fail) + "," + Value(op->zFail) + "," + Value(op->comp) + "}";
            for (const PassNameTable::Entry& entry : pass.m_NameIndices.entries)
                out += " n " + std::string(entry.name.c_str()) + "=" + std::to_string(entry.index);
            for (int stage = 0; stage < kPassProgramStageCount; ++stage)
                for (const SerializedSubProgram& program : pass.m_Programs[stage].m_SubPrograms)
                {
                    out += " prog" + std::to_string(stage) + " blob" + std::to_string(program.m_BlobIndex);
                    for (const SerializedVectorParameter& p : program.m_VectorParams)
                        out += " v " + std::string(p.m_Name.c_str()) + "#" + std::to_string(p.m_NameIndex);
                    for (int i = 0; i < 4; ++i)
                        out += " k" + std::to_string(program.m_KeywordSet.words[i]);
                }
        }
    }
    return out;
}

// Makes a variant with one named vector parameter and at most one keyword; a null keyword leaves
// the set empty. Name and keyword indices are left unset, because writing the pass assigns them.
SerializedSubProgram Program(uint32_t blob, const char* param, const char* keyword)
{
    SerializedSubProgram program;
    program.m_BlobIndex = blob;
    SerializedVectorParameter vector;
    vector.m_Name = param;
    program.m_VectorParams.push_back(vector);
    if (keyword != nullptr)
        program.m_KeywordSet.Enable(GetShaderKeywordIndex(keyword));
    return program;
}

// Builds two sub-shaders, one with a program pass and a grab pass and one left at its defaults, so
// that filled and empty lists go through the same stream.
SerializedShader MakeShader()
{
    SerializedShader shader;
    shader.m_Name = "Test/Shader";
    shader.m_FallbackName = "Test/Fallback";
    shader.m_DisableNoSubshadersMessage = true;
    SerializedProperty prop;
    prop.m_Name = "_Color";
    prop.m_DefValue[0] = 0.5f;
    shader.m_PropInfo.m_Props.push_back(prop);
    shader.m_Dependencies.push_back(SerializedShaderDependency{EngineString("BaseMap"), EngineString("Test/Base")});
    SerializedSubShader sub;
    sub.m_LOD = 200;
    sub.m_Tags.tags[GetShaderTagID(EngineString("RenderType"))] = GetShaderTagID(EngineString("Opaque"));
    SerializedPass pass;
    // The mask has one bit per stage, shifted by the stage's number; writing gathers names and
    // keywords from the stages whose bit is set.
    pass.m_ProgramMask = (1u << kPassProgramVertex) | (1u << kPassProgramFragment);
    pass.m_Programs[kPassProgramVertex].m_SubPrograms.push_back(Program(0, "_Color", "SPOT"));
    pass.m_Programs[kPassProgramFragment].m_SubPrograms.push_back(Program(1, "_Tint", "QUARN_TEST_PASS_KEYWORD"));
    // Using "_Color" again adds no entry to the pass's name table: this parameter gets the index
    // of the vertex stage's one.
    pass.m_Programs[kPassProgramFragment].m_SubPrograms.push_back(Program(2, "_Color", nullptr));
    pass.m_HasInstancingVariant = true;
    SerializedShaderState& state = pass.m_State;
    state.m_Name = "FORWARD";
    state.m_Tags.tags[GetShaderTagID(EngineString("LIGHTMODE"))] = GetShaderTagID(EngineString("ForwardBase"));
    state.rtBlend[0].srcBlend.name.Init("_SrcBlend");
    state.rtBlend[3].destBlend.val = 10;
    state.rtSeparateBlend = true;
    state.zClip.val = 1;
    state.zTest.val = 4;
    state.stencilOp.comp.val = 8;
    state.stencilReadMask.val = 255;
    state.stencilWriteMask.val = 255;
    state.fogColor.w.val = 0.25f;
    state.lighting = true;
    state.gpuProgramID = 7;
    sub.m_Passes.push_back(pass);
    // A grab pass carries a name, a texture name and tags of its own but no programs; its render
    // state stays at the defaults.
    SerializedPass grab;
    grab.m_Type = kSerializedPassGrab;
    grab.m_Name = "GRAB";
    grab.m_TextureName = "_Grabbed";
    grab.m_Tags.tags[GetShaderTagID(EngineString("Queue"))] = GetShaderTagID(EngineString("Transparent"));
    sub.m_Passes.push_back(grab);
    shader.m_SubShaders.push_back(sub);
    shader.m_SubShaders.push_back(SerializedSubShader());
    return shader;
}
} // namespace

TEST(SerializedShaderTest, EveryBackEndReadsTheSameParsedFormAndWritesTheSameBytes)
{
    SerializedShader source = MakeShader();
    source.m_SubShaders[0].m_Passes[0].m_NameIndices.FindOrAdd(EngineString("_Stale")); // rebuilt by the write
    // WriteDirect changes its argument here: the stale entry goes and the table is built anew,
    // which is why the checks below look at the source itself.
    const std::vector<uint8_t> direct = WriteDirect(source);
    const SerializedPass& written = source.m_SubShaders[0].m_Passes[0];
    // Names and keywords of both stages, dense in order of first appearance.
    ASSERT_EQ(4u, written.m_NameIndices.entries.size());
    // The vertex program is walked first, its parameter before its keyword, then the fragment
    // programs. The second "_Color" finds index 0 again, so five mentions give four entries.
    EXPECT_STREQ("_Color", written.m_NameIndices.NameOf(0)->c_str());
    EXPECT_STREQ("SPOT", written.m_NameIndices.NameOf(1)->c_str());
    EXPECT_STREQ("_Tint", written.m_NameIndices.NameOf(2)->c_str());
    EXPECT_STREQ("QUARN_TEST_PASS_KEYWORD", written.m_NameIndices.NameOf(3)->c_str());
    // Taken after the first write, because the text includes the name table and the indices which
    // that write filled in.
    const std::string expected = Describe(source);

    const std::vector<uint8_t> swapped = WriteDirect(source, 0, true);
    const TypeTree tree = GenerateTree(source, "SerializedShader");
    for (int backEnd = 0; backEnd < 4; ++backEnd)
    {
        SerializedShader read;
        size_t used = 0;
        if (backEnd == 0)
            used = ReadDirect(read, direct);
        else if (backEnd == 1)
            used = ReadDirect(read, swapped, 0, true);
        else if (backEnd == 2)
            used = ReadThroughTree(read, "SerializedShader", tree, direct);
        else
            used = ReadThroughTree(read, "SerializedShader", tree, swapped, kSwapEndianess);
        // The stored-tree reader counts up to its last field's end (the padding after it aside).
        EXPECT_EQ(direct.size(), backEnd < 2 ? used : (used + 3) & ~size_t(3)) << backEnd;
        EXPECT_EQ(expected, Describe(read)) << backEnd;
        // Writing rebuilds the name table from the names and keywords the read resolved, so equal
        // bytes also show that resolving lost nothing and that the order is stable.
        EXPECT_EQ(direct, WriteDirect(read)) << backEnd;
    }
}

TEST(SerializedShaderTest, StateDefaultsAndStoredForms)
{
    SerializedShaderState state;
    const SerializedShaderRTBlendState& blend = state.rtBlend[7];
    EXPECT_EQ(1, blend.srcBlend.val);
    EXPECT_EQ(0, blend.destBlend.val);
    EXPECT_EQ(1, blend.srcBlendAlpha.val);
    EXPECT_EQ(15, blend.colMask.val);
    // A name index of -1 means that no property drives the value; fogMode and gpuProgramID start
    // at -1 as well.
    EXPECT_EQ(-1, blend.colMask.name.index);
    EXPECT_EQ(-1, state.fogMode);
    EXPECT_EQ(-1, state.gpuProgramID);
    EXPECT_EQ(0, state.stencilOp.comp.val);

    // A constant streams as its value and "<noninit>" plus 3 padding bytes; an empty
    // name is the property with the empty name.
    SerializedShaderFloatValue constant;
    constant.val = 2;
    const std::vector<uint8_t> bytes = WriteDirect(constant);
    // 4 bytes of value, 4 of length, 9 of text and 3 of padding make 20; the length's low byte
    // sits at offset 4.
    ASSERT_EQ(20u, bytes.size());
    EXPECT_EQ(9, bytes[4]);
    EXPECT_EQ("<noninit>", std::string(bytes.begin() + 8, bytes.begin() + 17));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), std::vector<uint8_t>(bytes.begin() + 17, bytes.end()));
    SerializedShaderFloatValue named;
    named.name.Init("");
    const std::vector<uint8_t> emptyName = WriteDirect(named);
    SerializedShaderFloatValue read;
    read.name.index = 5;
    ReadDirect(read, emptyName);
    EXPECT_TRUE(read.name.IsValid());
    EXPECT_EQ(named.name.index, read.name.index);
    // The same object now holds a valid name; "<noninit>" has to clear it, or the constant would
    // still count as a property.
    ReadDirect(read, bytes);
    EXPECT_FALSE(read.name.IsValid());
    EXPECT_EQ(2, read.val);
}

namespace
{
// A render state as version 1 stored it: the blend fields of target 0 in the state.
struct StateVersion1
{
    // The type string is that of the real state, so the tree generated from this struct is taken
    // as a stored SerializedShaderState.
    static const char* GetTypeString() { return "SerializedShaderState"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(separate, "rtSeparateBlend");
        transfer.Align();
        // Called directly on the member, so no enclosing node is made and the blend fields sit in
        // the state itself; transfer.Transfer with a name would nest them.
        blend.Transfer(transfer);
        transfer.Transfer(zTest, "zTest");
    }
    EngineString name;
    // Stored as true, and the state read into starts as true as well, yet the test expects false:
    // the read of version 1 data clears the flag.
    bool separate = true;
    SerializedShaderRTBlendState blend;
    SerializedShaderFloatValue zTest;
};

// A version 2 state of which only the name and render target 5 are stored.
struct StateWithoutTarget5
{
    static const char* GetTypeString() { return "SerializedShaderState"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(name, "m_Name");
        // The number in the field name is the array index: "rtBlend4" is read into rtBlend[4].
        transfer.Transfer(blend, "rtBlend4");
    }
    EngineString name;
    SerializedShaderRTBlendState blend;
};
} // namespace

TEST(SerializedShaderTest, VersionOneBlendFieldsLandInTargetZero)
{
    StateVersion1 old;
    old.name = "OLD";
    old.blend.srcBlend.val = 5;
    old.blend.destBlend.val = 10;
    old.blend.blendOp.name.Init("_BlendOp");
    old.blend.colMask.val = 7;
    old.zTest.val = 3;
    const std::vector<uint8_t> bytes = WriteDirect(old);
    const TypeTree tree = GenerateTree(old, "SerializedShaderState");
    SerializedShaderState state;
    state.rtSeparateBlend = true;
    ReadThroughTree(state, "SerializedShaderState", tree, bytes);
    EXPECT_STREQ("OLD", state.m_Name.c_str());
    EXPECT_EQ(5, state.rtBlend[0].srcBlend.val);
    EXPECT_EQ(10, state.rtBlend[0].destBlend.val);
    EXPECT_STREQ("_BlendOp", state.rtBlend[0].blendOp.name.GetName());
    EXPECT_EQ(7, state.rtBlend[0].colMask.val);
    EXPECT_FALSE(state.rtSeparateBlend);
    EXPECT_EQ(3, state.zTest.val);
    // Version 1 has blend fields for one target, so target 1 keeps its defaults, such as mask 15.
    EXPECT_EQ(15, state.rtBlend[1].colMask.val);
    EXPECT_EQ(0, state.rtBlend[1].destBlend.val);
    EXPECT_EQ(-1, state.fogMode);

    // Version 2 data without a target's field keeps the target as it was.
    StateWithoutTarget5 partial;
    partial.blend.destBlend.val = 6;
    const std::vector<uint8_t> partialBytes = WriteDirect(partial);
    SerializedShaderState kept;
    // Differs from the default 0, so that a target which was reset can be told from one left
    // alone.
    kept.rtBlend[5].destBlend.val = 3;
    ReadThroughTree(kept, "SerializedShaderState", GenerateTree(partial, "SerializedShaderState"), partialBytes);
    EXPECT_EQ(6, kept.rtBlend[4].destBlend.val);
    EXPECT_EQ(3, kept.rtBlend[5].destBlend.val);
}

namespace
{
// Tag pairs as a stream gives them, in the given order (duplicates kept).
std::vector<uint8_t> TagStream(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The result starts with the pair count, followed by name and value strings. A vector of pairs
    // can hold equal names, which a map could not.
    std::vector<uint8_t> out;
    auto word = [&](uint32_t value) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), p, p + 4);
    };
    // Writes a length word, the characters and zero bytes up to the next multiple of four: "QUEUE"
    // takes 4 + 5 + 3 = 12 bytes, an empty string just its length word. Padding is counted from
    // the start of the output, which works because each earlier part ended aligned.
    auto text = [&](const std::string& s) {
        word(uint32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        while (out.size() % 4 != 0)
            out.push_back(0);
    };
    word(uint32_t(pairs.size()));
    for (const auto& [name, value] : pairs)
    {
        text(name);
        text(value);
    }
    return out;
}

struct NoTags
{
    // Transfers nothing, so the generated tree is a tag map without a field.
    static const char* GetTypeString() { return "SerializedTagMap"; }
    template<class TransferFunction>
    void Transfer(TransferFunction&)
    {
    }
};
} // namespace

TEST(SerializedShaderTest, TagMapsMergeAndTheFirstOfTwoNamesCounts)
{
    const int32_t queue = GetShaderTagID(EngineString("Queue"));
    const int32_t renderType = GetShaderTagID(EngineString("RenderType"));
    SerializedTagMap map;
    map.tags[renderType] = GetShaderTagID(EngineString("Opaque"));
    // Of the two equal "Queue" names the first, "Overlay", counts. "QUEUE" sorts before "Queue"
    // because 'U' is less than 'u', so its "Geometry" is set first and then replaced by "Overlay"
    // under the same tag ID.
    const std::vector<uint8_t> stream =
        TagStream({{"QUEUE", "Geometry"}, {"Queue", "Overlay"}, {"Queue", "Background"}, {"QuarnTestEmpty", ""}});
    EXPECT_EQ(stream.size(), ReadDirect(map, stream));
    // Names differing in case are one tag: the value of the later name byte-wise.
    EXPECT_EQ(GetShaderTagID(EngineString("Overlay")), map.tags.Find(queue));
    // RenderType is not in the stream; the read adds to the map instead of clearing it first.
    EXPECT_EQ(GetShaderTagID(EngineString("Opaque")), map.tags.Find(renderType));
    EXPECT_EQ(0, map.tags.Find(GetShaderTagID(EngineString("QuarnTestEmpty"))));

    // Written back: one entry per tag in name order; an id 0 value is the empty string.
    SerializedTagMap again;
    ReadDirect(again, WriteDirect(map));
    EXPECT_EQ(Tags(map), Tags(again));

    // A stored tree without "tags" leaves the map as it was.
    NoTags none;
    ReadThroughTree(again, "SerializedTagMap", GenerateTree(none, "SerializedTagMap"), {});
    EXPECT_EQ(Tags(map), Tags(again));
}

TEST(SerializedShaderTest, PassLayoutAndStageZero)
{
    SerializedSubShader empty;
    empty.m_LOD = 3;
    const std::vector<uint8_t> bytes = WriteDirect(empty);
    // Two zero counts, for the passes and the tags, come before the LOD of 3.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}), bytes);
    SerializedSubShader read;
    read.m_Passes.resize_initialized(1);
    ReadDirect(read, bytes);
    EXPECT_TRUE(read.m_Passes.empty());

    // Stage 0 is never stored, even with its mask bit set.
    SerializedPass pass;
    pass.m_ProgramMask = 1;
    pass.m_Programs[0].m_SubPrograms.push_back(Program(0, "_Lost", nullptr));
    SerializedPass back;
    ReadDirect(back, WriteDirect(pass));
    EXPECT_EQ(1u, back.m_ProgramMask);
    EXPECT_TRUE(back.m_Programs[0].m_SubPrograms.empty());
    // The name table was still built from stage 0, as its bit is set, so "_Lost" keeps its entry
    // although its program is not stored.
    EXPECT_EQ(1u, back.m_NameIndices.entries.size());

    // A stage outside the mask is stored, but its keyword indices are emptied with the
    // table: the ones it held point into a table that is gone.
    SerializedPass unmasked;
    unmasked.m_ProgramMask = 1u << kPassProgramVertex;
    unmasked.m_Programs[kPassProgramVertex].m_SubPrograms.push_back(Program(0, "_Kept", "SPOT"));
    SerializedSubProgram stale = Program(1, "_Stale", nullptr);
    // Index 7 belongs to no entry of the new table, which holds just "_Kept" and "SPOT".
    stale.m_KeywordIndices.push_back(7);
    unmasked.m_Programs[kPassProgramFragment].m_SubPrograms.push_back(stale);
    SerializedPass unmaskedBack;
    ReadDirect(unmaskedBack, WriteDirect(unmasked));
    ASSERT_EQ(1u, unmaskedBack.m_Programs[kPassProgramFragment].m_SubPrograms.size());
    EXPECT_TRUE(unmaskedBack.m_Programs[kPassProgramFragment].m_SubPrograms[0].m_KeywordIndices.empty());
    ASSERT_EQ(1u, unmaskedBack.m_Programs[kPassProgramVertex].m_SubPrograms.size());
    // The vertex stage is in the mask, so its one keyword, SPOT, was given a new index.
    EXPECT_EQ(1u, unmaskedBack.m_Programs[kPassProgramVertex].m_SubPrograms[0].m_KeywordIndices.size());
}
