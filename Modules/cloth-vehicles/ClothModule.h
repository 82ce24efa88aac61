#pragma once

// The "Cloth" module: the Cloth component.
void RegisterModule_Cloth();
