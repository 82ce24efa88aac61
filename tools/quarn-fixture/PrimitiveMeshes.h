#pragma once

class Mesh;
class SerializedFileWriter;

// The primitive meshes of the built-in resources, this project's own geometry,
// added to the built-in resource file at the local ids its table names them by:
// "Cube.fbx" (a unit cube, 24 vertices), "New-Sphere.fbx" (radius 0.5),
// "New-Capsule.fbx" (radius 0.5, height 2), "New-Cylinder.fbx" (radius 0.5, height 2),
// "New-Plane.fbx" (10 x 10 in the xz plane, 11 x 11 vertices) and "Quad.fbx" (1 x 1
// in the xy plane, facing -z), and the light volumes of the deferred paths:
// "icosphere.fbx" (80 faces) and "icosahedron.fbx" around the unit sphere, and
// "pyramid.fbx" (apex at the origin, base at z = 1 over -1..1). Each has positions,
// normals and one uv set; the fixture engine must be running.
void AddBuiltinPrimitiveMeshes(SerializedFileWriter& writer);
// One of them as a new mesh object, by its mesh name ("Cube", "Cylinder", "Sphere",
// "Capsule", "Plane", "Quad", "icosphere", "icosahedron", "pyramid"); null for another
// name.
Mesh* MakeBuiltinPrimitiveMesh(const char* name);
