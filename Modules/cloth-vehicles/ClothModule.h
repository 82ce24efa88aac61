#pragma once

// The "Cloth" module: the Cloth component and the service the skinned renderers call
// (ClothModuleInterface).
void RegisterModule_Cloth();
void CreateClothModule();
void DestroyClothModule();
// The QuarnEngine.Cloth script calls.
void RegisterClothInternalCalls();
