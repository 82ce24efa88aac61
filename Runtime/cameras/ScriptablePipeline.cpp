/*
 * Chooses who renders a list of cameras: a pipeline installed in a file-wide record, or else the
 * managed render loop of the asset named by the graphics settings. The same asset also supplies
 * default materials and a default shader, by calling its script's getter methods by name. The
 * asset is resolved again on each request, so a changed setting takes effect at the next call.
 * Failures along the managed path end in null or in nothing being rendered.
 */
#include "Runtime/cameras/ScriptablePipeline.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/ScriptableRenderContext.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"

#include <iterator>

namespace
{
ScriptablePipeline s_ActivePipeline;
}

void SetActiveScriptablePipeline(const ScriptablePipeline& pipeline)
{
    s_ActivePipeline = pipeline;
}

Object* GetActiveRenderPipelineAsset()
{
    // The render function decides whether a pipeline is installed, not the asset. A pipeline
    // installed with a null asset therefore returns null here and does not fall back to the
    // project's asset.
    if (s_ActivePipeline.render != nullptr)
        return s_ActivePipeline.asset;
    return GetManagedRuntimeManagerPtr() != nullptr ? ResolveRenderPipelineAsset() : nullptr;
}

void RenderWithScriptablePipeline(const dynamic_array<Camera*>& cameras, void (*callback)(void*), void* userData)
{
    if (s_ActivePipeline.render != nullptr)
    {
        s_ActivePipeline.render(cameras, callback, userData);
        return;
    }
    // The project's pipeline: its managed render loop is given the asset, the cameras
    // and a context that lives for this call (unsubmitted commands go with it).
    {
        // The inner block ends the context's life, and with it its cull results and recorded
        // commands, before the intermediate renderers are cleared below.
        ScriptableRenderContext context;
        context.SetPerCameraCallback(callback, userData);
        const CoreManagedClassTable* table = GetManagedRuntimeManagerPtr() != nullptr ? GetCoreScriptingClassesIfBuilt() : nullptr;
        MonoMethod* method = table != nullptr ? table->Method(kCoreMethodDoRenderLoopInternal) : nullptr;
        if (method != nullptr)
        {
            // An asset that does not resolve is still passed on, as a null managed object; the
            // loop is called either way.
            Object* asset = ResolveRenderPipelineAsset();
            // A scripted asset's own instance, else the object's wrapper.
            ManagedObjectPtr assetObject = asset != nullptr ? scripting::GetManagedWrapper(asset) : nullptr;
            ManagedArrayPtr array = scripting::CreateArray(table->Class(kCoreClassCamera), sizeof(void*), int32_t(cameras.size()));
            for (size_t i = 0; i < cameras.size(); ++i)
                scripting::SetArrayObjectElement(array, int32_t(i), scripting::GetManagedWrapper(cameras[i]));
            ManagedMethodCall call;
            call.ConstructForMethod(method);
            call.AddObject(assetObject);
            call.AddArray(array);
            call.AddIntPtr(&context);
            ManagedObjectPtr exception = nullptr;
            call.InvokeVoid(&exception);
        }
    }
    // Reached on the project's path even when no managed loop was found. An installed pipeline has
    // already returned above.
    if (IntermediateRendererManager* intermediates = GetIntermediateRendererManager())
        intermediates->ClearAll();
}

Object* ResolveRenderPipelineAsset()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    const int32_t asset = settings != nullptr ? settings->GetRenderPipelineAsset() : 0;
    if (asset == 0)
        return nullptr;
    // An object already in the table is used as it is; loading happens only when the lookup finds
    // none.
    Object* object = FindInstanceIDInTable(asset);
    return object != nullptr ? object : LoadObjectFromPersistence(asset);
}

bool HasActiveRenderPipelineAsset()
{
    return GetManagedRuntimeManagerPtr() != nullptr && ResolveRenderPipelineAsset() != nullptr;
}

Object* CallRenderPipelineGetter(const char* name)
{
    // The cast also handles a null asset, and turns away an asset that is no script component.
    const auto* asset = dynamic_cast<const MonoBehaviour*>(ResolveRenderPipelineAsset());
    if (asset == nullptr)
        return nullptr;
    ManagedMethodPtr method = asset->FindScriptMethod(name);
    ManagedObjectPtr instance = method != nullptr ? asset->GetInstance() : nullptr;
    if (instance == nullptr)
        return nullptr;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(instance, method);
    ManagedObjectPtr exception = nullptr;
    ManagedObjectPtr result = call.InvokeReturningObject(&exception);
    if (exception != nullptr || result == nullptr)
        return nullptr;
    // The pointer's type is not checked here. The callers below cast it dynamically, so a getter
    // returning another kind of object gives them null.
    return static_cast<Object*>(scripting::GetWrapperNativePointer(result));
}

Material* GetRenderPipelineDefaultMaterial(int32_t kind)
{
    static const char* const kGetters[] = {"GetDefaultMaterial", "GetDefaultParticleMaterial", "GetDefaultLineMaterial",
        "GetDefaultTerrainMaterial", "GetDefaultUIMaterial", "GetDefaultUIOverdrawMaterial", "GetDefaultUIETC1SupportedMaterial",
        "GetDefault2DMaterial"};
    // The table's length sets the range: kind 7 asks for "GetDefault2DMaterial", while 8 and -1
    // give null.
    if (kind < 0 || kind >= int32_t(std::size(kGetters)))
        return nullptr;
    return dynamic_cast<Material*>(CallRenderPipelineGetter(kGetters[kind]));
}

Shader* GetRenderPipelineDefaultShader()
{
    return dynamic_cast<Shader*>(CallRenderPipelineGetter("GetDefaultShader"));
}
