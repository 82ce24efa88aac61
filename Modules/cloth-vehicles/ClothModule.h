#pragma once

#include "Runtime/math/Vector3.h"

class ClothSimulationCompletionTask;
class Mutex;
class PxScene;
struct JobWaitHandle;

// The "Cloth" module: the Cloth component, the cloth scene that every cloth is
// simulated in, the two player-loop stages around the cloth job, and the service the
// skinned renderers and physics call (ClothModuleInterface).
void RegisterModule_Cloth();
void CreateClothModule();
void DestroyClothModule();
// The QuarnEngine.Cloth script calls.
void RegisterClothInternalCalls();

// Player-loop entries of the two cloth stages.
constexpr int kClothSchedulePlayerLoopEntry = 113;
constexpr int kClothFinishPlayerLoopEntry = 114;

// The cloth scene, made on first use with the physics gravity; main thread, or the
// cloth job while it owns the scene.
PxScene* GetClothScene();
// The cloth scene when there is one, never making it.
PxScene* FindClothScene();
// Under the module mutex: the scene goes and the pointer becomes null.
void ReleaseClothScene();
// Guards the scene's release against a cloth's release.
Mutex& GetClothModuleMutex();
// The task the cloth job's scene step reports its completion to.
const ClothSimulationCompletionTask& GetClothSimulationCompletionTask();

// The cloth schedule stage: the frame's smoothed step, the cloth renderers that need an
// update, and the cloth job. Nothing without graphics or with an invalid device.
void ScheduleClothSimulation();
// The same with the given delta time in place of the time manager's.
void ScheduleClothSimulationWithDeltaTime(float deltaTime);
// The cloth finish stage: waits for the job, and the listed renderers upload.
void FinishClothSimulation();
// FinishClothSimulation without its graphics check.
void FinishClothSimulationNow();
// Main-thread changes to a cloth call this first: waits for a cloth job in flight.
void CompleteClothSimulation();
// The job of this frame, empty once it has been waited for.
const JobWaitHandle& GetClothSimulationFence();
// The step the job simulates with (0 before the first frame).
float GetClothSmoothedDeltaTime();
// The number of renderers the frame's job skins and hands over.
size_t GetClothSkinningListSize();
// Back to the start: no smoothed step (tests).
void ResetClothSmoothedDeltaTime();
