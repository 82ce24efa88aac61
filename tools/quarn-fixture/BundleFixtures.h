#pragma once

// Asset bundles written by the engine's own writers, for the asset-bundle tests, the
// bundle fuzz target's seeds and the tools: a serialized file holding an AssetBundle
// object at local id 1 and fixture assets after it, stored in an archive of the
// engine's archive writer.

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>
#include <string>
#include <vector>

class Object;

struct FixtureBundleAsset
{
    std::string path;
    int32_t value;
};

struct FixtureBundleDescription
{
    // The bundle object's name and its m_AssetBundleName.
    std::string name = "bundle";
    // Asset i is a fixture asset at local id i + 2, listed under its path; the first
    // is the main asset.
    std::vector<FixtureBundleAsset> assets{{"assets/config.asset", 5}};
    std::vector<std::string> dependencies;
    // The archive's node of the serialized file.
    std::string node = "CAB-bundle";
    // 0 none, 2 LZ4 in chunks of 128 KiB.
    int32_t compression = 0;
    // False leaves the AssetBundle object out (a file no bundle can be found in).
    bool withBundleObject = true;
    // True stores the assets as TextAssets named after their paths' last components,
    // their values as their texts, instead of fixture assets.
    bool textAssets = false;
    // A scene bundle: its container keys are the scene paths.
    bool streamedScene = false;
    // False marks the bundle as built for another runtime (it fails the compatibility
    // checks).
    bool builtForThisRuntime = true;
    // When not empty, object i is stored as asset i (not owned), in place of a fixture
    // or text asset.
    std::vector<Object*> objects;
    // Script components stored after the assets, at the next local ids: each an enabled
    // MonoBehaviour on no GameObject whose script is the object at that local id of this
    // file (not in the container).
    std::vector<int64_t> behaviourScripts;
    // Serialized files stored as archive nodes after the bundle's own (a scene bundle's
    // scene files), each with its node path.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraNodes;
};

// The serialized file of the bundle.
bool WriteFixtureBundleFile(const FixtureBundleDescription& description, dynamic_array<uint8_t>& out);
// The archive at path; crc (may be null) receives the CRC-32 of its uncompressed data.
bool WriteFixtureBundle(const FixtureBundleDescription& description, const std::string& path, uint32_t* crc = nullptr);
