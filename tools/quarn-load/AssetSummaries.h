#pragma once

class Object;

// One line on standard output for an object of a class quarn-load knows (meshes, and
// materials with their shader's name and pass count): false, printing nothing, for
// other classes.
bool PrintAssetSummary(Object& object);
