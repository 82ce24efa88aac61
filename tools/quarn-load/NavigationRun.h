#pragma once

#include <string>

class Object;

// The navigation side of quarn-load --assets: each NavMeshData is listed
// ("navmesh NAME tiles=N polygons=N") and loaded into the navigation manager (one is
// made when the engine has none); --nav-path then searches the loaded meshes.
class NavigationRun
{
public:
    NavigationRun();
    ~NavigationRun();
    NavigationRun(const NavigationRun&) = delete;
    NavigationRun& operator=(const NavigationRun&) = delete;

    // False, printing nothing, for an object of another class.
    bool LoadAndPrint(Object& object);

    // "ax,ay,az:bx,by,bz": false for anything else.
    bool SetPath(const std::string& text);
    bool HasPath() const { return m_HasPath; }
    // "path status=<hex> polygons=<n> corners=<n> length=<l>" of the path between the
    // two points over what was loaded.
    void PrintPath() const;

private:
    bool m_OwnsManager = false;
    bool m_HasPath = false;
    float m_From[3] = {0, 0, 0};
    float m_To[3] = {0, 0, 0};
};
