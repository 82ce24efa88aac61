#pragma once

// Registers the video module (module "Video"): its classes and its three module
// callbacks.
void RegisterModule_Video();
