#pragma once

#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/serialization/PPtrTransfer.h"

#include <cstddef>

class Texture2D;

// The part of a texture that a sprite draws: the texture and where the sprite's pixels
// lie in it. Stored as "SpriteRenderData" (version 2): "texture" (PPtr<Texture2D>),
// then "textureRect" (Rectf, version 2, texture pixels).
struct SpriteRenderData
{
    int32_t texture = 0;
    Rectf textureRect;

    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Null when the reference is empty or names no loaded (or loadable) texture.
    Texture2D* GetTexture() const;
};

// A Rectf's stored form: "x", "y", "width", "height" (floats), version 2.
struct SpriteStoredRect
{
    static const char* GetTypeString() { return "Rectf"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rect.x, "x");
        transfer.Transfer(rect.y, "y");
        transfer.Transfer(rect.width, "width");
        transfer.Transfer(rect.height, "height");
    }
    Rectf rect;
};

// The texture reference's stored form ("PPtr<Texture2D>").
struct SpriteTextureReference
{
    static const char* GetTypeString() { return "PPtr<Texture2D>"; }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    static constexpr size_t kMinimumSerializedSize = 12;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrData(instanceID, transfer);
    }
    int32_t instanceID = 0;
};

template<class TransferFunction>
void SpriteRenderData::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    SpriteTextureReference reference;
    reference.instanceID = texture;
    transfer.Transfer(reference, "texture");
    texture = reference.instanceID;
    SpriteStoredRect rect;
    rect.rect = textureRect;
    transfer.Transfer(rect, "textureRect");
    textureRect = rect.rect;
}
