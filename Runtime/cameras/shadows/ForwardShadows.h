#pragma once

struct CullResults;

// Whether the cull's main light is a directional light that casts shadows in this view
// (a forward camera then renders its depth texture for the screen-space collection).
bool MainLightCastsShadows(const CullResults& results);
