#pragma once

// Whether renderer 21 can run here, for renderer selection: 2 when the Vulkan
// loader opens and a probe instance lists at least one GPU, else 0. Logs
// "Vulkan detection: %d\n" with the result. The probe instance is destroyed; the
// loader stays open for the device's creation. Main thread.
int DetectVulkan();
