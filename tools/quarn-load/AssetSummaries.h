#pragma once

class Object;

// One line on standard output for an object of a class quarn-load knows (meshes so
// far): false, printing nothing, for other classes.
bool PrintAssetSummary(Object& object);
