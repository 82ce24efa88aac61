/*
 * Moves materials and procedural materials to and from their stored form and registers both types.
 * A live material keys its properties, tags and disabled passes by integer ids, while the stored
 * data holds names, so the Stored types act as go-betweens: a write fills them from the live
 * object before the transfer, and a read copies them back after it. One Transfer template per
 * class serves reading, writing and reference remapping, with the branch chosen at compile time.
 * The sequence of Transfer and Align calls is itself the layout, so reading and writing must run
 * through matching calls in the same order.
 */
#include "Runtime/shaders/Material.h"

#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderTags.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

// The stored material (version 6) and its saved properties ("QuarnPropertySheet",
// version 3; version 2 and earlier keyed each property by a "FastPropertyName" record).

namespace
{
using TextureReference = ReferenceByID<kTextureReferenceTypeString>;

// Carries a texture environment's two-element scale or offset array: element 0 travels as x and
// element 1 as y.
struct StoredVector2
{
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    float x = 0.0f;
    float y = 0.0f;
};

struct StoredColor
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r", 1);
        transfer.Transfer(g, "g", 1);
        transfer.Transfer(b, "b", 1);
        transfer.Transfer(a, "a", 1);
    }
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

} // namespace

// A saved colour's node is a math node (meta flag 0x200000), as the texture
// environments' scale and offset are; the map's pair carries no flags of its own.
template<>
struct SerializeTraits<std::pair<EngineString, StoredColor>>
{
    static const char* GetTypeString() { return CommonString::Pair(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = false;
    // A full specialization has to be declared before anything instantiates the traits for this
    // pair, so it stands ahead of StoredPropertySheet, whose colour map uses it. It also has to
    // sit outside the unnamed namespace, which is why that namespace is closed and reopened around
    // it.
    template<class TransferFunction>
    static void Transfer(std::pair<EngineString, StoredColor>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, CommonString::First());
        transfer.Transfer(data.second, CommonString::Second(), 0x200000);
    }
};

namespace
{
struct StoredTexEnv
{
    static const char* GetTypeString() { return "QuarnTexEnv"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(texture, "m_Texture");
        transfer.Transfer(scale, "m_Scale", 0x200000);
        transfer.Transfer(offset, "m_Offset", 0x200000);
    }
    TextureReference texture;
    StoredVector2 scale;
    StoredVector2 offset;
};

// A version-2 key: a record with the name as its one field. A record stored without
// that field names no property: it keeps the unset name id, and no name is interned
// for it (not even the empty one).
struct StoredNameRecord
{
    static const char* GetTypeString() { return "FastPropertyName"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The query below is about the most recent field, so nothing may be transferred between
        // the two. Transfers that don't offer the query leave named at true.
        transfer.Transfer(name, "name");
        if constexpr (requires { transfer.DidReadLastField(); })
            named = transfer.DidReadLastField();
    }
    // Records without a name sort ahead of those with one; two nameless records compare by their
    // text, which is equal when both are still empty, so an old map then keeps one of them.
    bool operator<(const StoredNameRecord& other) const { return named != other.named ? !named : name < other.name; }
    // The text of the property name it stands for: the unset name's text when it has
    // none, which the name registry answers with the unset id without interning.
    EngineString KeyText() const { return named ? name : EngineString("<noninit>"); }
    EngineString name;
    bool named = true;
};

// Names compared as C strings, byte-wise.
struct CStringLess
{
    // Upper case sorts before lower case here: "Z" (0x5A) comes before "a" (0x61). This order
    // decides the order in which properties are written.
    bool operator()(const EngineString& a, const EngineString& b) const { return strcmp(a.c_str(), b.c_str()) < 0; }
};

template<class Value>
using StoredMap = std::map<EngineString, Value, CStringLess>;
template<class Value>
using StoredOldMap = std::map<StoredNameRecord, Value>;

// The saved properties keyed by name, as the current version stores them. Older data is converted
// into the same three maps while it is read, so Material::Transfer handles one shape whatever the
// stored version was.
struct StoredPropertySheet
{
    static const char* GetTypeString() { return "QuarnPropertySheet"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        // The branch is compiled just for transfers that can report a stored version; for the
        // others the current layout is the sole one.
        if constexpr (requires { transfer.IsVersionAtMost(2); })
        {
            if (transfer.IsVersionAtMost(2))
            {
                StoredOldMap<StoredTexEnv> oldTexEnvs;
                StoredOldMap<float> oldFloats;
                StoredOldMap<StoredColor> oldColors;
                transfer.Transfer(oldTexEnvs, "m_TexEnvs");
                transfer.Transfer(oldFloats, "m_Floats");
                transfer.Transfer(oldColors, "m_Colors");
                // The conversion uses emplace, which leaves an existing entry alone. A nameless
                // record comes first in the old map, so it claims the text "<noninit>" ahead of a
                // named record that happens to spell the same.
                for (auto& [key, value] : oldTexEnvs)
                    texEnvs.emplace(key.KeyText(), value);
                for (auto& [key, value] : oldFloats)
                    floats.emplace(key.KeyText(), value);
                for (auto& [key, value] : oldColors)
                    colors.emplace(key.KeyText(), value);
                // Leaving here keeps the same three field names from being transferred a second
                // time with plain string keys.
                return;
            }
        }
        transfer.Transfer(texEnvs, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
    // Stored in name order; a read keeps the first of a repeated name.
    StoredMap<StoredTexEnv> texEnvs;
    StoredMap<float> floats;
    StoredMap<StoredColor> colors;
};

inline constexpr char kProceduralTextureReferenceTypeString[] = "PPtr<ProceduralTexture>";
inline constexpr char kSubstanceArchiveReferenceTypeString[] = "PPtr<SubstanceArchive>";
using ProceduralTextureReference = ReferenceByID<kProceduralTextureReferenceTypeString>;
using SubstanceArchiveReference = ReferenceByID<kSubstanceArchiveReferenceTypeString>;

// Stores a hash as sixteen separately named byte fields rather than as an array. The position in
// kNames must match the index into the bytes, since the name is what identifies each one.
struct StoredHash128
{
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]", "bytes[6]",
            "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(value.bytes[i], kNames[i]);
    }
    Hash128 value;
};

// Turns a stored property name into the id that the live maps are keyed by; the inverse is
// FastPropertyName::GetNameOf, used when writing.
int32_t NameID(const EngineString& name)
{
    return FastPropertyName(name.c_str()).index;
}
} // namespace

template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    // Remapping touches nothing but object references, here the shader and the textures. Names,
    // numbers and tags are left as they are, and the property sheet is not built at all.
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Shader, "m_Shader");
        for (auto& [name, env] : m_SavedProperties.texEnvs)
        {
            // The environment holds a bare instance id, so it is wrapped in a typed reference for
            // the transfer and the possibly changed id is copied back. The map's keys stay the
            // same, which makes editing values during the loop valid.
            TextureReference texture;
            texture.instanceID = env.texture;
            transfer.Transfer(texture, "m_Texture");
            env.texture = texture.instanceID;
        }
        return;
    }
    else
    {
        transfer.SetVersion(6);
        if constexpr (TransferFunction::IsWriting())
        {
            // When the shared state is absent or not built, the shader's default properties are
            // merged into the saved ones first. This has to precede the copying into the sheet
            // further down, or the added entries would not be written. Each link from shader to
            // defaults may be null, and then the write goes ahead with what the material has.
            if (m_SharedState == nullptr || !m_SharedState->IsBuilt())
            {
                Shader* shader = GetOwnShader();
                if (shader != nullptr && shader->GetRuntimeShader() != nullptr && shader->GetRuntimeShader()->defaultProperties != nullptr)
                    AddMissingSavedProperties(*shader->GetRuntimeShader()->defaultProperties);
            }
        }
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Shader, "m_Shader");
        transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
        transfer.Transfer(m_LightmapFlags, "m_LightmapFlags");
        transfer.Transfer(m_EnableInstancingVariants, "m_EnableInstancingVariants");
        transfer.Transfer(m_DoubleSidedGI, "m_DoubleSidedGI");
        // The alignment belongs to the stored layout. Moving it, or putting a field between it and
        // its neighbours, shifts everything that follows.
        transfer.Align();
        transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");

        // These three locals serve both directions: filled before the transfers on a write, empty
        // before them and unpacked afterwards on a read.
        std::map<EngineString, EngineString> tagMap;
        std::vector<EngineString> disabled;
        StoredPropertySheet sheet;
        if constexpr (TransferFunction::IsWriting())
        {
            // Without a shared state the tag map and pass list are still transferred, just empty,
            // so the layout does not change.
            if (m_SharedState != nullptr)
            {
                for (const auto& [tag, value] : m_SharedState->overrideTags)
                {
                    EngineString tagName;
                    EngineString valueName;
                    GetShaderTagName(tagName, tag);
                    GetShaderTagName(valueName, value);
                    // Tags come out ordered by name, not by id, because the map sorts them; the
                    // read has to restore id order itself.
                    tagMap.emplace(tagName, valueName);
                }
                for (int32_t pass : m_SharedState->disabledPasses)
                {
                    EngineString passName;
                    GetShaderTagName(passName, pass);
                    // Passes go into a vector, so their order and any repeats survive the round
                    // trip.
                    disabled.push_back(passName);
                }
            }
            for (const auto& [name, env] : m_SavedProperties.texEnvs)
            {
                StoredTexEnv stored;
                stored.texture.instanceID = env.texture;
                stored.scale = StoredVector2{env.scale[0], env.scale[1]};
                stored.offset = StoredVector2{env.offset[0], env.offset[1]};
                sheet.texEnvs.emplace(EngineString(FastPropertyName::GetNameOf(name)), stored);
            }
            for (const auto& [name, value] : m_SavedProperties.floats)
                sheet.floats.emplace(EngineString(FastPropertyName::GetNameOf(name)), value);
            for (const auto& [name, color] : m_SavedProperties.colors)
                sheet.colors.emplace(EngineString(FastPropertyName::GetNameOf(name)), StoredColor{color.r, color.g, color.b, color.a});
        }
        transfer.Transfer(tagMap, "stringTagMap");
        transfer.Transfer(disabled, "disabledShaderPasses");
        transfer.Align();
        transfer.Transfer(sheet, "m_SavedProperties");

        if constexpr (TransferFunction::IsReading())
        {
            // The shared state is dereferenced right after this, so it must exist first, and the
            // unsharing has to precede the edits because they are made in place.
            EnsureSharedState();
            UnshareMaterialData();
            m_SharedState->overrideTags.clear();
            for (const auto& [tagName, valueName] : tagMap)
            {
                const int32_t tag = GetShaderTagID(tagName);
                auto& tags = m_SharedState->overrideTags;
                // The override tags are kept sorted by id, but arrive in name order, so each one
                // is placed by binary search. If the ids arrive as 7 and then 3, the search for 3
                // stops at 7 and inserts before it, giving 3, 7. An id already present is not
                // inserted twice; its value is replaced.
                auto it = std::lower_bound(tags.begin(), tags.end(), tag,
                    [](const std::pair<int32_t, int32_t>& entry, int32_t key) { return entry.first < key; });
                if (it == tags.end() || it->first != tag)
                    it = tags.insert(it, {tag, 0});
                it->second = GetShaderTagID(valueName);
            }
            m_SharedState->disabledPasses.clear();
            for (const EngineString& pass : disabled)
                m_SharedState->disabledPasses.push_back(GetShaderTagID(pass));
            // Starting from an empty set drops properties that the object had before the read but
            // the stored data lacks.
            m_SavedProperties = MaterialSavedProperties();
            for (const auto& [name, stored] : sheet.texEnvs)
            {
                MaterialTexEnv env;
                env.scale[0] = stored.scale.x;
                env.scale[1] = stored.scale.y;
                env.offset[0] = stored.offset.x;
                env.offset[1] = stored.offset.y;
                env.texture = stored.texture.instanceID;
                // Should two stored names resolve to one id, the first in name order is kept,
                // since emplace does not overwrite.
                m_SavedProperties.texEnvs.emplace(NameID(name), env);
            }
            for (const auto& [name, value] : sheet.floats)
                m_SavedProperties.floats.emplace(NameID(name), value);
            for (const auto& [name, color] : sheet.colors)
                m_SavedProperties.colors.emplace(NameID(name), MaterialColor{color.r, color.g, color.b, color.a});
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Material)

QUARN_INSTANTIATE_TRANSFERS(Material);

// After the material's own fields. Old data (object version 2 or less, through a stored
// tree) keeps one "m_MaximumSize" for both sides; old flags carry the generate-at-load
// bit that the loading behaviour replaced.
template<class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
    Material::Transfer(transfer);
    // Needed because the version test exists just for some transfers and can fail at run time too;
    // in either case the separate width and height fields are used.
    bool sizeRead = false;
    if constexpr (requires { transfer.IsVersionAtMost(2); })
    {
        if (transfer.IsVersionAtMost(2))
        {
            // Starts from the current width, so if the old field is absent both sides end up with
            // that width rather than an undefined value.
            int32_t maximumSize = m_Width;
            transfer.Transfer(maximumSize, "m_MaximumSize");
            m_Width = m_Height = maximumSize;
            sizeRead = true;
        }
    }
    if (!sizeRead)
    {
        transfer.Transfer(m_Width, "m_Width");
        transfer.Transfer(m_Height, "m_Height");
    }
    // Set ahead of the transfer as the default: data that has no such field leaves mipmaps on.
    if constexpr (TransferFunction::IsReading() && !IsRemapTransfer<TransferFunction>())
        m_GenerateMipmaps = true;
    transfer.Transfer(m_GenerateMipmaps, "m_GenerateMipmaps");
    transfer.Align();

    // The live list holds bare ids, so it is converted to typed references around the transfer. A
    // remap takes both conversions, in and out, because it needs the existing ids and must keep
    // the changed ones.
    std::vector<ProceduralTextureReference> textures;
    if constexpr (TransferFunction::IsWriting() || IsRemapTransfer<TransferFunction>())
        for (int32_t id : m_Textures)
            textures.push_back(ProceduralTextureReference{id});
    transfer.Transfer(textures, "m_Textures");
    transfer.Align();
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        m_Textures.clear();
        for (const ProceduralTextureReference& texture : textures)
            m_Textures.push_back(texture.instanceID);
    }

    transfer.Transfer(m_Flags, "m_Flags");
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
    }
    else if constexpr (TransferFunction::IsReading())
    {
        // Runs before the loading behaviour is transferred, so a behaviour present in the data is
        // applied after the flags have had their effect.
        ApplyReadFlags(m_Flags);
    }
    else
    {
        // Written as it was; a stale cache is not kept past a write.
        SetFlag(kProceduralCachedOutputsStale, false);
    }
    transfer.Transfer(m_LoadingBehavior, "m_LoadingBehavior");

    // Wrapped for the transfer like the textures, then copied back in every mode; a read or a
    // remap delivers its result that way.
    SubstanceArchiveReference package{m_SubstancePackage};
    transfer.Transfer(package, "m_SubstancePackage");
    m_SubstancePackage = package.instanceID;
    transfer.Transfer(m_Inputs, "m_Inputs");
    transfer.Align();
    transfer.Transfer(m_PrototypeName, "m_PrototypeName");
    // The object's own name is already in place, because Material::Transfer ran at the top, and so
    // it can fill in for an empty prototype name.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
        if (m_PrototypeName.empty())
            m_PrototypeName = GetName();
    transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
    StoredHash128 hash;
    hash.value = m_Hash;
    transfer.Transfer(hash, "m_Hash");
    m_Hash = hash.value;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ProceduralMaterial)

QUARN_INSTANTIATE_TRANSFERS(ProceduralMaterial);

void RegisterMaterialType()
{
    // A type id other than -1 means the type is already registered, which makes repeated calls
    // harmless.
    if (Material::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Material::s_TypeRecord, &NamedObject::s_TypeRecord, "Material", "", 21, int32_t(sizeof(Material)), false, false);
    s_Info.factory = ProduceObjectOfClass<Material>;
    s_Info.initializeClass = [] { Material::InitializeClass(); };
    s_Info.cleanupClass = [] { Material::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}

void RegisterProceduralMaterialType()
{
    if (ProceduralMaterial::s_TypeRecord.persistentTypeID != -1)
        return;
    // The record below names Material as its base, so that type is registered first; the guard
    // there lets this run even if it was registered earlier.
    RegisterMaterialType();
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ProceduralMaterial::s_TypeRecord, &Material::s_TypeRecord,
        "ProceduralMaterial", "", 185, int32_t(sizeof(ProceduralMaterial)), false, false);
    s_Info.factory = ProduceObjectOfClass<ProceduralMaterial>;
    // The generation system lives from the post-initialiser to the class clean-up.
    s_Info.postInitializeClass = [] {
        if (GetProceduralMaterialHooks().createSystem != nullptr)
            GetProceduralMaterialHooks().createSystem();
    };
    s_Info.cleanupClass = [] {
        if (GetProceduralMaterialHooks().destroySystem != nullptr)
            GetProceduralMaterialHooks().destroySystem();
    };
    TypeRegistry::RegisterType(s_Info);
}
