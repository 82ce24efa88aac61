// The sample game's shared assets ("sharedassets0.assets" and its resource file): the
// speaker's clip, the materials, meshes, clips, controllers, sprites and the video clip.

#include "tools/quarn-fixture/SampleGameParts.h"

namespace sample_game
{
// The speaker's clip data: 2 s of 440 Hz, 44100 Hz mono 16-bit, the amplitude rising
// from 0.1 to 0.8, as a sound bank written by the project's writer; answers its size.
// With vorbis, the samples are a Vorbis stream in the bank.
bool WriteSpeakerResource(const std::string& path, bool vorbis, uint64_t& size)
{
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kFrames = 2 * kRate;
    std::vector<float> tone(kFrames);
    std::vector<int16_t> samples(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        const double amplitude = 0.1 + 0.7 * double(i) / double(kFrames - 1);
        tone[i] = float(amplitude * std::sin(2.0 * M_PI * 440.0 * double(i) / kRate));
        samples[i] = int16_t(std::lround(32767.0 * tone[i]));
    }
    SoundBankSubSound sub{2, 1, int32_t(kRate), samples.data(), kFrames, 0, 0};
    dynamic_array<uint8_t> stream;
    if (vorbis)
    {
        if (!EncodeVorbis(tone.data(), kFrames, 1, int32_t(kRate), 0.6f, stream))
            return false;
        sub.format = 8;
        sub.samples = stream.data();
        sub.encodedBytes = uint32_t(stream.size());
    }
    dynamic_array<uint8_t> bank;
    if (!WriteSoundBank(&sub, 1, bank))
        return false;
    size = bank.size();
    return WriteText(path, std::string(reinterpret_cast<const char*>(bank.data()), bank.size()));
}

Avatar* MakeRobotAvatar()
{
    Avatar* avatar = static_cast<Avatar*>(Object::Produce(&Avatar::s_TypeRecord, &Avatar::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    avatar->SetName("RobotAvatar");
    animtest::HumanoidAvatar humanoid;
    avatar->SetAsset(*humanoid.constant, AvatarTOS{{0u, EngineString()}});
    return avatar;
}

Sprite* MakeSceneSprite(const char* name, Texture2D& texture, const Rectf& rect, const Vector2f& pivot)
{
    Sprite* sprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sprite->SetName(name);
    sprite->Initialize(&texture, rect, pivot, kSpritePixelsPerUnit, 1, 0, Vector4f(0, 0, 0, 0), 0.0f, false);
    return sprite;
}

// Writes the sprites scene's shared assets; false when a texture cannot be made.
bool AddSpriteSceneAssets(SerializedFileWriter& writer)
{
    dynamic_array<uint8_t> png;
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    if (textures.size() < 3)
    {
        for (Texture2D* texture : textures)
            DeleteObject(texture);
        return false;
    }
    Texture2D& gradient = *textures.front();
    Texture2D& checker = *textures.back();
    Sprite* square = MakeSceneSprite("Square", checker, Rectf{0, 0, 32, 32}, Vector2f(0.5f, 0.5f));
    Sprite* corner = MakeSceneSprite("Corner", checker, Rectf{0, 0, 24, 16}, Vector2f(0.0f, 0.0f));
    const Rectf lateRect{10, 10, 48, 40};
    Sprite* late = MakeSceneSprite("Late", gradient, lateRect, Vector2f(0.5f, 0.5f));
    // The atlas's record of the late sprite: the gradient's mapping.
    SpriteAtlasData packed;
    {
        const SpriteRenderData& mapped = late->GetRenderData();
        packed.texture = mapped.texture;
        packed.textureRect = mapped.textureRect;
        packed.textureRectOffset = mapped.textureRectOffset;
        packed.atlasRectOffset = mapped.atlasRectOffset;
        packed.uvTransform = mapped.uvTransform;
        packed.downscaleMultiplier = mapped.downscaleMultiplier;
        packed.settingsRaw = mapped.settingsRaw;
    }
    const SpriteRenderDataKey key(GUID(0x51A7E0B1u, 0x2u, 0x3u, 0x4u), 21300000);
    late->GetWritableRenderData().texture = 0;
    late->SetRenderDataKey(key);
    late->GetWritableAtlasTags().push_back(EngineString("late"));
    SpriteAtlas* atlas =
        static_cast<SpriteAtlas*>(Object::Produce(&SpriteAtlas::s_TypeRecord, &SpriteAtlas::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    atlas->SetName("LateAtlas");
    atlas->m_Tag = EngineString("late");
    atlas->AddPackedSprite(late->GetInstanceID(), EngineString("Late"));
    atlas->AddRenderData(key, packed);
    {
        LocalFileIdentifiers local({{checker.GetInstanceID(), kSpriteCheckerLocalID}, {gradient.GetInstanceID(), kSpriteGradientLocalID},
            {late->GetInstanceID(), kLateSpriteLocalID}});
        writer.AddObject(kSpriteCheckerLocalID, checker);
        writer.AddObject(kSpriteGradientLocalID, gradient);
        writer.AddObject(kSquareSpriteLocalID, *square);
        writer.AddObject(kCornerSpriteLocalID, *corner);
        writer.AddObject(kLateSpriteLocalID, *late);
        writer.AddObject(kLateAtlasLocalID, *atlas);
    }
    AddFixtureShaderAndMaterial(writer, FixtureShaderKind::SpriteDefault, FixtureMaterialValues{"SpriteMaterial", kSpriteShaderLocalID, "", {}, {}},
        kSpriteMaterialLocalID);
    for (Object* object : {static_cast<Object*>(atlas), static_cast<Object*>(late), static_cast<Object*>(corner), static_cast<Object*>(square)})
        DeleteObject(object);
    for (Texture2D* texture : textures)
        DeleteObject(texture);
    return true;
}

bool IsAnimatorSample(const SampleGameOptions& options)
{
    return options.animation == "animator" || options.animation == "animator-invalid" || options.animation == "trigger";
}

bool IsDirectorSample(const SampleGameOptions& options)
{
    return options.animation == "director";
}

// A clip of the Animator sample: 1 s from the start pose to the given one, played
// through its muscle clip (not legacy), clamped, with an event at 1 s calling the
// function given (none when null).
AnimationClip* MakeAnimatorClip(const char* name, const Vector3f& end, float halfTurn, const char* endEvent)
{
    AnimationClip* clip = Make<AnimationClip>();
    clip->SetName(name);
    clip->SetLegacy(false);
    clip->SetWrapMode(AnimationClip::kWrapClampForever);
    Vector3Curve position;
    position.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    position.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, end));
    clip->GetPositionCurves().push_back(position);
    QuaternionCurve rotation;
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, std::sin(halfTurn), 0.0f, std::cos(halfTurn))));
    clip->GetRotationCurves().push_back(rotation);
    if (endEvent != nullptr)
    {
        AnimationEvent done;
        done.time = 1.0f;
        done.functionName = endEvent;
        clip->SetEvents(&done, 1);
    }
    MuscleClipBuilder builder;
    builder.m_StartTime = 0.0f;
    builder.m_StopTime = 1.0f;
    builder.m_SampleRate = clip->GetSampleRate();
    builder.AddPositionCurve(clip->GetPositionCurves()[0], false);
    builder.AddRotationCurve(clip->GetRotationCurves()[0], false);
    ClipMuscleConstant* built = builder.ComputeTotals() ? builder.Build(clip->GetBindingConstant(), clip->GetClipAllocator()) : nullptr;
    if (built != nullptr)
    {
        dynamic_array<uint8_t> image(kMemTempAlloc);
        WriteBlobImage(*built, image);
        clip->SetMuscleClip(built, uint32_t(image.size()));
    }
    return clip;
}

// The stored layout of the director's asset TurnAsset: a behaviour's fields, then its
// one field clip, a reference to an AnimationClip.
TypeTree TurnAssetTypeTree()
{
    TypeTree tree = FieldlessBehaviourTypeTree();
    const TypeTreeIterator clip = tree.AddChild(tree.Root());
    tree.SetTypeName(clip, "PPtr<$AnimationClip>");
    tree.SetName(clip, "clip");
    const struct
    {
        const char* type;
        const char* name;
        int32_t size;
    } members[] = {{"int", "m_FileID", 4}, {"SInt64", "m_PathID", 8}};
    for (const auto& member : members)
    {
        const TypeTreeIterator node = tree.AddChild(clip);
        tree.SetTypeName(node, member.type);
        tree.SetName(node, member.name);
        node->m_ByteSize = member.size;
    }
    int counter = 0;
    tree.RecomputeIndicesAndByteSizes(tree.Root(), counter);
    return tree;
}

// "CubeController": Rest (clip 0, the start pose) and Turn (clip 1, Slide's motion,
// its event TurnDone at its end, a behaviour that logs its entering);
// from Rest a fixed 0.25 s transition at exit time 1.0 (--still: none) goes to Turn.
// With --animation trigger it is "CubeTrigger": the same states, the transition taken
// on the trigger parameter Go instead of at an exit time. With --animation
// animator-invalid the transition's destination is past the two states, so the player
// refuses the controller as not valid.
AnimatorController* MakeCubeController(const SampleGameOptions& options, const AnimationClip& rest, const AnimationClip& turn)
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    const bool trigger = options.animation == "trigger";
    const uint32_t restID = ComputeCRC32OfString("Rest");
    const uint32_t turnID = ComputeCRC32OfString("Turn");
    const uint32_t goID = ComputeCRC32OfString("Go");
    BlendTreeConstant* restTree = CreateSingleClipBlendTree(0, heap);
    BlendTreeConstant* turnTree = CreateSingleClipBlendTree(1, heap);
    ConditionConstant* onGo = trigger ? CreateConditionConstant(kConditionIf, goID, 0.0f, heap) : nullptr;
    const uint32_t destination = options.animation == "animator-invalid" ? 2 : 1;
    TransitionConstant* toTurn = CreateTransitionConstant(trigger ? &onGo : nullptr, trigger ? 1 : 0, destination, 0.25f, 0, 1.0f, !trigger, true, kInterruptionNone,
        true, false, 0, 0, 0, heap);
    const uint32_t transitions = options.still ? 0 : 1;
    StateConstant* states[2] = {
        CreateStateConstant(&toTurn, transitions, 0, false, true, false, 1, 0, 0, 0, 0, &restTree, 1, restID, restID, restID, 0, false, heap),
        CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &turnTree, 1, turnID, turnID, turnID, 0, false, heap)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    ValueArrayConstant* parameters = nullptr;
    ValueArray* defaults = nullptr;
    if (trigger)
    {
        const uint32_t types[1] = {kTriggerType};
        parameters = CreateValueArrayConstantFromTypes(types, 1, heap);
        parameters->m_ValueArray[0].m_ID = goID;
        defaults = CreateValueArray(parameters, heap);
    }
    ControllerConstant* constant = CreateControllerConstant(1, &layer, 1, &machine, parameters, defaults, heap);
    AnimatorController* controller = Make<AnimatorController>();
    controller->SetName(trigger ? "CubeTrigger" : "CubeController");
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(rest.GetInstanceID());
    clips.push_back(turn.GetInstanceID());
    ControllerTOS names{{restID, EngineString("Rest")}, {turnID, EngineString("Turn")}};
    if (trigger)
        names.insert({goID, EngineString("Go")});
    controller->SetData(*constant, names, clips);
    BehaviourReference behaviour;
    behaviour.instanceID = kTurnEnterBehaviourReference;
    controller->GetBehaviourList().push_back(behaviour);
    StateMachineBehaviourVectorDescription& description = controller->GetBehaviourDescriptionForEditing();
    description.m_StateMachineBehaviourRanges.push_back({StateKey{turnID, 0}, StateRange{0, 1}});
    description.m_StateMachineBehaviourIndices.push_back(0);
    return controller;
}

// The clip "Slide": 1 s from the start pose to (0.6, 0.3, 0) turned 60 degrees about y
// (--still: the start pose throughout), clamped for ever, with the event SlideDone at
// 1 s; legacy unless the option is legacy-unmarked.
AnimationClip* MakeSlideClip(const SampleGameOptions& options)
{
    if (IsAnimatorSample(options) || IsDirectorSample(options))
        return nullptr;
    AnimationClip* clip = Make<AnimationClip>();
    clip->SetName("Slide");
    clip->SetLegacy(options.animation == "legacy");
    clip->SetWrapMode(AnimationClip::kWrapClampForever);
    const Vector3f end = options.still ? Vector3f(0.0f, 0.0f, 0.0f) : Vector3f(0.6f, 0.3f, 0.0f);
    const float halfTurn = options.still ? 0.0f : 30.0f * 3.14159265f / 180.0f;
    Vector3Curve position;
    position.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
    position.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, end));
    clip->GetPositionCurves().push_back(position);
    QuaternionCurve rotation;
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity));
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0.0f, std::sin(halfTurn), 0.0f, std::cos(halfTurn))));
    clip->GetRotationCurves().push_back(rotation);
    AnimationEvent done;
    done.time = 1.0f;
    done.functionName = "SlideDone";
    clip->SetEvents(&done, 1);
    return clip;
}

// The arm: a square tube along +x in three rings of four vertices (at 0, the elbow and
// the end), the first ring bound to the shoulder, the middle one shared, the last bound
// to the elbow; bind poses for the shoulder at the arm's origin and the elbow halfway.
Mesh* MakeArmMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName("Arm");
    const float h = kArmHalfThickness;
    const Vector2f corners[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    Vector3f positions[12];
    Vector3f normals[12];
    Vector2f uvs[12];
    BoneWeights4 weights[12];
    for (int ring = 0; ring < 3; ++ring)
        for (int c = 0; c < 4; ++c)
        {
            const int v = ring * 4 + c;
            positions[v] = Vector3f(kArmLength * 0.5f * float(ring), corners[c].x, corners[c].y);
            normals[v] = Normalize(Vector3f(0.0f, corners[c].x, corners[c].y));
            uvs[v] = Vector2f(0.5f * float(ring), 0.25f * float(c));
            weights[v].boneIndex[0] = ring == 2 ? 1 : 0;
            weights[v].weight[0] = ring == 1 ? 0.5f : 1.0f;
            weights[v].boneIndex[1] = 1;
            weights[v].weight[1] = ring == 1 ? 0.5f : 0.0f;
        }
    mesh->SetVertices(positions, 12);
    mesh->SetNormals(normals, 12);
    mesh->SetUV2D(0, uvs, 12);
    std::vector<uint32_t> indices;
    for (int segment = 0; segment < 2; ++segment)
        for (int c = 0; c < 4; ++c)
        {
            const uint32_t a = uint32_t(segment * 4 + c), b = uint32_t(segment * 4 + (c + 1) % 4);
            for (uint32_t index : {a, b, b + 4, a, b + 4, a + 4})
                indices.push_back(index);
        }
    mesh->SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0);
    mesh->SetBoneWeights(weights, 12);
    Matrix4x4f poses[2];
    poses[1].SetTranslate(Vector3f(-kArmLength * 0.5f, 0.0f, 0.0f));
    mesh->SetBindposes(poses, 2);
    mesh->RecalculateBounds();
    return mesh;
}

// The wave: a flat strip along +x, two rows of vertices 0.2 apart in z, no bones, with
// the blend shape "Arch" that lifts each column into half a sine of height 0.9.
Mesh* MakeWaveMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName("Wave");
    constexpr int kVertices = kWaveColumns * 2;
    Vector3f positions[kVertices];
    Vector3f normals[kVertices];
    Vector3f arch[kVertices];
    for (int column = 0; column < kWaveColumns; ++column)
        for (int row = 0; row < 2; ++row)
        {
            const int v = column * 2 + row;
            const float t = float(column) / float(kWaveColumns - 1);
            positions[v] = Vector3f(kWaveLength * t, 0.0f, 0.2f * float(row));
            normals[v] = Vector3f(0.0f, 1.0f, 0.0f);
            arch[v] = Vector3f(0.0f, 0.9f * std::sin(3.14159265f * t), 0.0f);
        }
    mesh->SetVertices(positions, kVertices);
    mesh->SetNormals(normals, kVertices);
    std::vector<uint32_t> indices;
    for (int column = 0; column + 1 < kWaveColumns; ++column)
    {
        const uint32_t a = uint32_t(column * 2);
        for (uint32_t index : {a, a + 1, a + 3, a, a + 3, a + 2})
            indices.push_back(index);
    }
    mesh->SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, 0, 0);
    mesh->AddBlendShapeFrame("Arch", 100.0f, arch, nullptr, nullptr, kVertices);
    mesh->RecalculateBounds();
    return mesh;
}

// Appends the sample's WebM clip to the resource file: a second each of red, green and
// blue (4:2:0 values of those colours), 440 Hz stereo Vorbis at 48000 Hz; with vp9 the
// stream is named V_VP9. Answers its size.
bool AppendVideoSampleResource(const std::string& path, bool vp9, uint64_t& size)
{
    WebMWriterOptions options;
    options.width = kVideoSampleWidth;
    options.height = kVideoSampleHeight;
    options.frameRate = 30.0;
    options.frameCount = kVideoSampleFrames;
    if (vp9)
        options.videoCodecId = "V_VP9";
    options.fillFrame = [](int32_t frame, uint8_t* y, uint8_t* cb, uint8_t* cr) {
        // Red, green, blue in 4:2:0 (limited range).
        static const uint8_t kColours[3][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
        const uint8_t* colour = kColours[std::min(frame / 30, 2)];
        const size_t luma = size_t(kVideoSampleWidth) * size_t(kVideoSampleHeight);
        const size_t chroma = size_t((kVideoSampleWidth + 1) / 2) * size_t((kVideoSampleHeight + 1) / 2);
        std::memset(y, colour[0], luma);
        std::memset(cb, colour[1], chroma);
        std::memset(cr, colour[2], chroma);
    };
    WebMWriterAudioTrack track;
    track.channels = 2;
    track.sampleRate = 48000;
    track.toneHz = 440.0;
    options.audioTracks.push_back(track);
    std::vector<uint8_t> bytes;
    if (!WriteWebMClip(options, bytes))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    size = bytes.size();
    return bool(out);
}

bool WriteSharedAssets(const std::string& path, uint64_t resourceSize, const SampleGameOptions& options, bool skinnedLines, AudioClip& clip,
    uint64_t videoSize)
{
    const bool vorbis = options.audioVorbis;
    const std::string& scene = options.scene;
    clip.SetName("Tone");
    clip.m_LoadType = vorbis ? 1 : 0;
    clip.m_Channels = 1;
    clip.m_Frequency = 44100;
    clip.m_BitsPerSample = 16;
    clip.m_Length = 2.0f;
    clip.m_Resource.m_Source = EngineString("sharedassets0.resource");
    clip.m_Resource.m_Offset = 0;
    clip.m_Resource.m_Size = resourceSize;
    clip.m_CompressionFormat = vorbis ? 1 : 0;
    SerializedFileWriter writer(SampleSettings());
    PreloadData* preload = Make<PreloadData>();
    writer.AddObject(1, *preload);
    writer.AddObject(kSpeakerClipLocalID, clip);
    if (options.audioMixer && !AddSampleAudioMixer(writer))
    {
        DeleteObject(preload);
        return false;
    }
    if (scene == "grid")
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::InstancedError, FixtureMaterialValues{"GridMaterial", kGridShaderLocalID, "", {}, {}},
            kGridMaterialLocalID);
    // The checker, tinted, through the unlit shader: with its mip chain and filtered
    // bilinearly. The quality level forces anisotropic filtering (a minimum of 9), and
    // without mips the software rasterizer took about 1.8 s a frame to filter the
    // cube's faces that way; with them the picture is the same within a pixel's step.
    std::vector<Texture2D*> textures;
    if (scene == "cube" || scene == "lit" || scene == "ui" || scene == "text" || scene == "gui" || scene == "terrain" || scene == "nav")
    {
        Texture2D* checker = MakeMippedCheckerTexture(kTexFilterBilinear);
        if (checker == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        textures.push_back(checker);
        writer.AddObject(kCubeTextureLocalID, *checker);
        // The lit scene draws the same checker through the lit shader. --procedural: the
        // cube's material is a procedural one over the same shader (the plain material
        // then lies unused at local id 12664).
        const bool procedural = options.procedural && scene == "cube";
        const FixtureMaterialValues cubeValues{"CubeMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {1.0f, 0.85f, 0.6f, 1.0f}}},
            {{"_MainTex", kCubeTextureLocalID}}};
        AddFixtureShaderAndMaterial(writer, scene == "lit" ? FixtureShaderKind::ForwardLitShadowed : FixtureShaderKind::Unlit, cubeValues,
            procedural ? 12664 : kCubeMaterialLocalID);
        if (procedural && !AddProceduralCubeMaterial(writer, FixtureMaterialValues{"CubeMaterial", kCubeShaderLocalID, "", {}, {}}, kCubeMaterialLocalID))
        {
            DeleteObject(preload);
            return false;
        }
        if (scene == "nav")
        {
            AddFixtureMaterial(writer,
                FixtureMaterialValues{"NavWallMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {0.95f, 0.95f, 1.0f, 1.0f}}}, {{"_MainTex", kCubeTextureLocalID}}},
                kNavWallMaterialLocalID);
            AddFixtureMaterial(writer,
                FixtureMaterialValues{"NavGateMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {1.0f, 0.2f, 0.15f, 1.0f}}}, {{"_MainTex", kCubeTextureLocalID}}},
                kNavGateMaterialLocalID);
        }
        // The GI scene's wall: the checker in a paler tint. Its own material also draws
        // it apart from the plane, each draw with its realtime lightmap scale-offset.
        if (scene == "lit" && options.giScene)
            AddFixtureMaterial(writer,
                FixtureMaterialValues{"WallMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {0.9f, 0.9f, 0.95f, 1.0f}}},
                    {{"_MainTex", kCubeTextureLocalID}}},
                kGIWallMaterialLocalID);
        // The mirror ball's material: the checker faintly under the probe's reflection.
        if (scene == "lit" && options.probes)
            AddFixtureShaderAndMaterial(writer, FixtureShaderKind::ForwardLitReflective,
                FixtureMaterialValues{"ReflectiveMaterial", kReflectiveShaderLocalID, "", {}, {{"_Color", {0.9f, 0.9f, 1.0f, 1.0f}}},
                    {{"_MainTex", kCubeTextureLocalID}}},
                kReflectiveMaterialLocalID);
    }
    // The field's material: the mipped checker tinted, or the tint alone.
    Texture2D* fieldChecker = nullptr;
    if (scene == "field")
    {
        FixtureMaterialValues values{"FieldMaterial", kCubeShaderLocalID, "", {}, {{"_Color", {1.0f, 0.85f, 0.6f, 1.0f}}}};
        if (!options.fieldFlat)
        {
            fieldChecker = MakeMippedCheckerTexture();
            if (fieldChecker == nullptr)
            {
                DeleteObject(preload);
                return false;
            }
            writer.AddObject(kCubeTextureLocalID, *fieldChecker);
            values.textures.push_back({"_MainTex", kCubeTextureLocalID});
        }
        AddFixtureShaderAndMaterial(writer, options.fieldLights == "shadows" ? FixtureShaderKind::ForwardLitShadowed : FixtureShaderKind::ForwardLit,
            values, kCubeMaterialLocalID);
    }
    // The skinned-lines sample: the arm mesh, the checker tinted per object through the
    // unlit shader, the billboard shader's material and the billboard asset drawn with it.
    Mesh* arm = nullptr;
    BillboardAsset* billboard = nullptr;
    if (skinnedLines)
    {
        arm = MakeArmMesh();
        writer.AddObject(kArmMeshLocalID, *arm);
        const std::pair<int64_t, std::vector<float>> tints[3] = {
            {kArmMaterialLocalID, {0.45f, 1.0f, 0.55f, 1.0f}}, {kLineMaterialLocalID, {1.0f, 0.35f, 0.3f, 1.0f}}, {kTrailMaterialLocalID, {0.35f, 0.55f, 1.0f, 1.0f}}};
        for (const auto& [localID, tint] : tints)
            AddFixtureMaterial(writer, FixtureMaterialValues{"SampleTint", kCubeShaderLocalID, "", {}, {{"_Color", tint}}, {{"_MainTex", kCubeTextureLocalID}}},
                localID);
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::Billboard,
            FixtureMaterialValues{"BillboardMaterial", kBillboardShaderLocalID, "", {}, {{"_Color", {1.0f, 0.9f, 0.25f, 1.0f}}},
                {{"_MainTex", kCubeTextureLocalID}}},
            kBillboardMaterialLocalID);
        constexpr int32_t kBillboardMaterialReference = 0x7FFFFF21;
        LocalFileIdentifiers material({{kBillboardMaterialReference, kBillboardMaterialLocalID}}, 0);
        billboard = Make<BillboardAsset>();
        billboard->SetName("Sign");
        billboard->SetWidth(0.6f);
        billboard->SetHeight(0.6f);
        billboard->SetBottom(0.0f);
        const Vector2f corners[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        billboard->SetVertices(corners, 4);
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        billboard->SetIndices(quad, 6);
        const Vector4f image(0.0f, 0.0f, 1.0f, 1.0f);
        billboard->SetImageTexCoords(&image, 1);
        billboard->SetMaterialPPtr(kBillboardMaterialReference);
        writer.AddObject(kBillboardAssetLocalID, *billboard);
    }
    // The blend-shaped emitter's wave.
    Mesh* wave = nullptr;
    if (options.particleSystem == "skinned" && scene == "cube")
    {
        wave = MakeWaveMesh();
        writer.AddObject(kWaveMeshLocalID, *wave);
    }
    // The fountain's particles: the soft dot through "Quarn/Particles".
    Texture2D* dot = nullptr;
    // The looks' sparks (lit scene): the same material over the fixture's 2 x 2 sheet.
    const bool looks = options.particleSystem.starts_with("looks") && scene == "lit";
    if (((options.particleSystem == "fountain" || options.particleSystem == "cone" || options.particleSystem == "motion" ||
             options.particleSystem == "skinned" || options.legacyParticles) &&
            scene == "cube") ||
        looks)
    {
        dot = looks ? MakeSparkSheetTexture() : MakeSoftDotTexture();
        if (dot == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        writer.AddObject(kParticleTextureLocalID, *dot);
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::Particles,
            FixtureMaterialValues{"ParticleMaterial", kParticleShaderLocalID, "", {}, {}, {{"_MainTex", kParticleTextureLocalID}}}, kParticleMaterialLocalID);
    }
    if (options.sky && scene == "cube")
        AddFixtureShaderAndMaterial(writer, FixtureShaderKind::Skybox6, FixtureMaterialValues{"SkyMaterial", kSkyShaderLocalID, "", {}, {}},
            kSkyMaterialLocalID);
    // The flare: three soft dots on one image, from the light towards the screen centre.
    Flare* flare = nullptr;
    Texture2D* flareDot = nullptr;
    if (options.flare && scene == "cube")
    {
        flareDot = MakeSoftDotTexture();
        if (flareDot == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        flare = static_cast<Flare*>(Object::Produce(&Flare::s_TypeRecord, &Flare::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        flare->SetName("SampleFlare");
        flare->SetTexture(flareDot->GetInstanceID());
        flare->SetTextureLayout(2);
        flare->SetUseFog(false);
        const struct
        {
            float position, size;
            ColorRGBA color;
        } elements[3] = {{0.0f, 12.0f, ColorRGBA(1.0f, 0.95f, 0.8f, 1.0f)}, {0.5f, 4.0f, ColorRGBA(0.4f, 0.8f, 1.0f, 1.0f)},
            {1.3f, 7.0f, ColorRGBA(1.0f, 0.5f, 0.3f, 1.0f)}};
        for (const auto& e : elements)
        {
            FlareElement element;
            element.m_Position = e.position;
            element.m_Size = e.size;
            element.m_Color = e.color;
            element.m_Fade = false;
            flare->GetElements().push_back(element);
        }
        LocalFileIdentifiers local({{flareDot->GetInstanceID(), kFlareTextureLocalID}});
        writer.AddObject(kFlareTextureLocalID, *flareDot);
        writer.AddObject(kFlareLocalID, *flare);
    }
    if (scene == "sprites" && !AddSpriteSceneAssets(writer))
    {
        DeleteObject(preload);
        return false;
    }
    NavMeshData* navMesh = nullptr;
    if (scene == "nav")
    {
        navMesh = BuildNavMeshFixtureFloor();
        if (navMesh == nullptr)
        {
            DeleteObject(preload);
            return false;
        }
        writer.AddObject(kNavMeshDataLocalID, *navMesh);
    }
    AnimationClip* slide = options.animation.empty() ? nullptr : MakeSlideClip(options);
    if (slide != nullptr)
        writer.AddObject(kSlideClipLocalID, *slide);
    if (IsAnimatorSample(options))
    {
        AnimationClip* rest = MakeAnimatorClip("Rest", Vector3f(0.0f, 0.0f, 0.0f), 0.0f, nullptr);
        AnimationClip* turn = MakeAnimatorClip("Turn", Vector3f(0.6f, 0.3f, 0.0f), 30.0f * 3.14159265f / 180.0f, "TurnDone");
        AnimatorController* controller = MakeCubeController(options, *rest, *turn);
        {
            LocalFileIdentifiers local({{rest->GetInstanceID(), kRestClipLocalID}, {turn->GetInstanceID(), kTurnClipLocalID},
                {kTurnEnterBehaviourReference, kTurnEnterBehaviourLocalID}});
            writer.AddObject(kRestClipLocalID, *rest);
            writer.AddObject(kTurnClipLocalID, *turn);
            writer.AddObject(kCubeControllerLocalID, *controller);
        }
        // The behaviour asset: no GameObject, its script in the managers' assets.
        writer.AddExternal("globalgamemanagers.assets");
        const TypeTree behaviourTree = FieldlessBehaviourTypeTree();
        const int32_t behaviourType = writer.AddType(
            MonoBehaviour::s_TypeRecord.persistentTypeID, &behaviourTree, int16_t(writer.AddScriptType(1, kTurnEnterScriptLocalID)));
        const std::vector<uint8_t> behaviourData = StoredFieldlessBehaviour(0, kTurnEnterScriptLocalID);
        writer.AddObjectData(kTurnEnterBehaviourLocalID, behaviourType, behaviourData.data(), behaviourData.size());
        for (Object* object : {static_cast<Object*>(controller), static_cast<Object*>(turn), static_cast<Object*>(rest)})
            DeleteObject(object);
    }
    if (IsDirectorSample(options))
    {
        // --animation director: the clip Turn and the director's asset TurnAsset playing it.
        AnimationClip* turn = MakeAnimatorClip("Turn", Vector3f(0.6f, 0.3f, 0.0f), 30.0f * 3.14159265f / 180.0f, "TurnDone");
        writer.AddObject(kTurnClipLocalID, *turn);
        writer.AddExternal("globalgamemanagers.assets");
        // The file carries type trees, which the asset's fields are read through: its
        // type's tree is a behaviour's with the field clip after it.
        const TypeTree assetTree = TurnAssetTypeTree();
        const int32_t assetType =
            writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, &assetTree, int16_t(writer.AddScriptType(1, kTurnEnterScriptLocalID)));
        // No GameObject; its field clip names Turn in this file.
        std::vector<uint8_t> assetData = StoredFieldlessBehaviour(0, kTurnEnterScriptLocalID);
        const int32_t sameFile = 0;
        Append(assetData, &sameFile, 4);
        Append(assetData, &kTurnClipLocalID, 8);
        writer.AddObjectData(kTurnAssetLocalID, assetType, assetData.data(), assetData.size());
        DeleteObject(turn);
    }
    Avatar* robotAvatar = options.avatars ? MakeRobotAvatar() : nullptr;
    if (robotAvatar != nullptr)
        writer.AddObject(kRobotAvatarLocalID, *robotAvatar);
    std::vector<Object*> terrainAssets;
    if (scene == "terrain" && !AddTerrainSampleAssets(writer, options.terrainFlat, options.terrainTrees, terrainAssets))
    {
        for (Object* object : terrainAssets)
            DeleteObject(object);
        if (robotAvatar != nullptr)
            DeleteObject(robotAvatar);
        DeleteObject(preload);
        return false;
    }
    VideoClip* videoClip = nullptr;
    if (videoSize != 0)
    {
        videoClip = Make<VideoClip>();
        videoClip->SetName("Colours");
        videoClip->SetOriginalPath(EngineString("Assets/Colours.webm"));
        videoClip->SetProxySize(kVideoSampleWidth, kVideoSampleHeight);
        videoClip->SetFrameCount(kVideoSampleFrames);
        videoClip->SetFrameRate(30.0);
        videoClip->SetFormat(kVideoMediaFormatWebM);
        videoClip->SetAudioTrackCount(1);
        videoClip->SetAudioChannelCount(0, 2);
        videoClip->SetAudioSampleRate(0, 48000);
        videoClip->SetExternalResources(EngineString("sharedassets0.resource"), resourceSize, videoSize);
        writer.AddObject(kVideoSampleClipLocalID, *videoClip);
    }
    const bool written = writer.WriteToFile(path.c_str());
    if (robotAvatar != nullptr)
        DeleteObject(robotAvatar);
    if (videoClip != nullptr)
        DeleteObject(videoClip);
    for (Object* object : terrainAssets)
        DeleteObject(object);
    if (navMesh != nullptr)
        DeleteObject(navMesh);
    if (slide != nullptr)
        DeleteObject(slide);
    if (billboard != nullptr)
        DeleteObject(billboard);
    if (dot != nullptr)
        DeleteObject(dot);
    if (flare != nullptr)
        DeleteObject(flare);
    if (flareDot != nullptr)
        DeleteObject(flareDot);
    if (arm != nullptr)
        DeleteObject(arm);
    if (wave != nullptr)
        DeleteObject(wave);
    for (Texture2D* texture : textures)
        DeleteObject(texture);
    if (fieldChecker != nullptr)
        DeleteObject(fieldChecker);
    DeleteObject(preload);
    return written;
}
} // namespace sample_game
