// The registration functions of binding files that come with the engine areas they
// serve (rendering, assets, physics, playables, profiling ...): until those areas
// exist their entries of the core table register nothing.
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

void RegisterAssetBundleBindings()
{
}

void RegisterAssetBundleManifestBindings()
{
}

void RegisterCrashReportFurtherBindings()
{
}

void RegisterEmptyBindings()
{
}

void RegisterPlayableHandleBindings()
{
}

void RegisterPlayableGraphBindings()
{
}

void RegisterPlayableOutputHandleBindings()
{
}

void RegisterCameraPlayableBindings()
{
}

void RegisterMaterialEffectPlayableBindings()
{
}

void RegisterTextureMixerPlayableBindings()
{
}

void RegisterTexturePlayableGraphExtensionsBindings()
{
}

void RegisterTexturePlayableOutputBindings()
{
}

