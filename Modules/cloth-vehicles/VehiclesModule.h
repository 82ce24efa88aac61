#pragma once

// The "Vehicles" module: WheelCollider, the vehicle registry and the service the 3D
// physics calls in its step (VehiclesModuleInterface).
void RegisterModule_Vehicles();
void CreateVehiclesModule();
void DestroyVehiclesModule();
// The internal calls of "QuarnEngine.WheelCollider".
void RegisterWheelColliderBindings();
