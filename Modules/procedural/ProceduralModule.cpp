// What the procedural module gives the procedural materials: the binding of their
// packages and textures, their textures' copies and reloads, and the generation system.
#include "Modules/procedural/ProceduralModule.h"

#include "Modules/procedural/SubstanceArchive.h"
#include "Modules/procedural/SubstanceGenerationSystem.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/ProceduralTexture.h"
#include "Runtime/textures/Texture2D.h"

#include <cstddef>
#include <string>
#include <vector>

namespace
{
// Gives null both for an id that finds no object and for an object of an unrelated type, so
// callers have one test to make. The cast is reached only once the derived check has passed.
template<class T>
T* Resolve(int32_t id)
{
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// Works in three steps: the package reference, the image inputs, then the output records. It stops
// early and sets kProceduralBroken when the package is missing (except for bake-and-discard) or at
// the first output texture that does not resolve.
void BindProceduralTextures(ProceduralMaterial& material)
{
    SubstanceArchive* archive = Resolve<SubstanceArchive>(material.GetSubstancePackage());
    // Bake-and-discard carries on without a package and gets a null archive reference below. Under
    // any other loading behaviour nothing past this block is bound.
    if (archive == nullptr)
    {
        material.SetSubstancePackage(0);
        if (material.GetLoadingBehavior() != kProceduralBakeAndDiscard)
        {
            material.SetFlag(kProceduralBroken, true);
            return;
        }
    }
    material.GetData().SetArchiveReference(archive != nullptr ? archive->GetPackage() : nullptr);

    std::vector<ProceduralTextureInputRecord>& records = material.GetData().textureInputs;
    // Counts image inputs alone, so a record's index is the input's rank among images, not its
    // place in the list. With inputs float, image, float, image the records written are 0 and 1.
    size_t image = 0;
    for (SubstanceInput& input : material.GetInputs())
    {
        if (input.internalType != kSubstanceInternalImage)
            continue;
        if (Resolve<Texture2D>(input.value.texture) == nullptr)
            input.value.texture = 0;
        if (records.size() <= image)
            records.resize(image + 1);
        records[image++].textureID = input.value.texture;
    }

    ProceduralMaterial::TextureList& textures = material.GetTextures();
    std::vector<ProceduralOutputRecord>& outputs = material.GetData().outputs;
    outputs.resize(textures.size());
    for (size_t i = 0; i < textures.size(); ++i)
    {
        ProceduralTexture* texture = Resolve<ProceduralTexture>(textures[i]);
        // The loop ends at the first texture that is missing. With textures A, missing, C, A is
        // bound, the second entry is zeroed, and C's record and owner are left as they were.
        if (texture == nullptr)
        {
            textures[i] = 0;
            outputs[i] = ProceduralOutputRecord();
            material.SetFlag(kProceduralBroken, true);
            return;
        }
        outputs[i] = ProceduralOutputRecord(texture);
        // The texture writes its own id there when it is awakened; one that is not yet
        // awake must be found by the generations all the same.
        outputs[i].texture = textures[i];
        texture->SetOwnerIfMissing(material.GetInstanceID());
    }
}

void AttachProceduralPackage(ProceduralMaterial& material)
{
    if (SubstanceArchive* archive = Resolve<SubstanceArchive>(material.GetSubstancePackage()))
        material.GetData().SetArchiveReference(archive->GetPackage());
}

// Gives 0 when the id is not a procedural texture or Clone hands back null, so the caller can
// store the result as an id either way. With rename, "Wood" becomes "Wood (Clone)".
int32_t CloneProceduralTexture(ProceduralMaterial& material, int32_t textureID, bool rename)
{
    ProceduralTexture* texture = Resolve<ProceduralTexture>(textureID);
    ProceduralTexture* copy = texture != nullptr ? texture->Clone(&material) : nullptr;
    if (copy == nullptr)
        return 0;
    if (rename)
        copy->SetName((std::string(texture->GetName()) + " (Clone)").c_str());
    return copy->GetInstanceID();
}

// The result is false only when unload was asked for and some texture was neither baked nor
// generated. Such a texture is not unloaded, yet regenerate still uploads it. Without unload the
// result is true.
bool ReloadProceduralTextures(ProceduralMaterial& material, bool unload, bool regenerate)
{
    bool again = true;
    for (ProceduralTexture* texture : GetGeneratedTextures(material))
    {
        if (unload)
        {
            const int32_t state = texture->GetOutputRecord().state;
            if (state == kProceduralTextureBaked || state == kProceduralTextureGenerated)
            {
                texture->InvalidateGeneratedParameters();
                texture->UnloadFromGfxDevice(false);
            }
            else
                again = false;
        }
        if (regenerate)
            texture->UploadToGfxDevice();
    }
    return again;
}

// Records whose texture does not resolve are skipped, so a copy with only some of its outputs
// bound is accepted.
void PrepareGeneratedCopy(ProceduralMaterial& copy, bool keepAlphaSources)
{
    for (const ProceduralOutputRecord& record : copy.GetData().outputs)
    {
        ProceduralTexture* texture = Resolve<ProceduralTexture>(record.texture);
        if (texture == nullptr)
            continue;
        texture->GetOutputRecord().deviceFormat = 4;
        if (!keepAlphaSources)
            texture->ResetAlphaSource();
    }
}
} // namespace

// The functions in the unnamed namespace can be reached from outside through this table alone. It
// is filled in full before it is handed over, so a new hook must be assigned above the last call.
void InstallProceduralMaterialHooks()
{
    ProceduralMaterialHooks hooks;
    hooks.bindTextures = BindProceduralTextures;
    hooks.attachPackage = AttachProceduralPackage;
    hooks.cloneTexture = CloneProceduralTexture;
    hooks.reloadTextures = ReloadProceduralTextures;
    hooks.prepareGeneratedCopy = PrepareGeneratedCopy;
    hooks.createSystem = CreateSubstanceSystem;
    hooks.destroySystem = DestroySubstanceSystem;
    SetProceduralMaterialHooks(hooks);
}
