#pragma once

#include "Modules/xr/VRDeviceRecords.h"

#include <cstdint>

// The mock head-mounted display "split" ("Mock HMD - Vive"): always present, fixed optics
// answered from constants, no tracking, no rendering events and no eye surfaces, so the
// device renders both eyes into its own eye textures and mirrors them (mode 3, a crop of
// the middle 70 %). Games and tests run the XR rendering path on it without hardware.
//
// Its state (the record, tangents, eye size and the two occlusion meshes) is created by
// the first initialise after start-up or after the shutdown event and freed by the
// shutdown event. Main thread only.

// Registers the mock's descriptor through the XR device registration interface; kept
// only when the build enables "split".
void RegisterMockHMDDescriptor();

// The descriptor's entries, for the device and for tests.
bool MockHMDInitialize(VRDeviceBackendRecord* record);
bool MockHMDIsPresent();

constexpr int32_t kMockHMDOcclusionMeshCount = 78;
