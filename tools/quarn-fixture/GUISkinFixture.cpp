/*
 * Builds the default GUI skin inside a serialized file: first the panel textures, drawn texel by
 * texel, then the script object, then the skin itself. The skin is not written from a live object;
 * its bytes are appended by hand, and a type tree describing the same fields is generated beside
 * them. Field order, widths and padding in the byte helpers must therefore agree with that tree.
 * Local ids tie the parts together, since the styles name their textures, and the skin its script
 * and font, by id alone.
 */
#include "tools/quarn-fixture/GUISkinFixture.h"

#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/EngineString.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kRGBA32 = 4;

// The skin's textures (their built-in rows).
constexpr int64_t kBoxLocalID = 11001;
constexpr int64_t kButtonActiveLocalID = 11002;
constexpr int64_t kButtonHoverLocalID = 11003;
constexpr int64_t kButtonLocalID = 11006;
constexpr int64_t kToggleActiveLocalID = 11013;
constexpr int64_t kToggleHoverLocalID = 11014;
constexpr int64_t kToggleOnHoverLocalID = 11015;
constexpr int64_t kToggleOnLocalID = 11016;
constexpr int64_t kToggleLocalID = 11018;
constexpr int64_t kWindowOnLocalID = 11022;
constexpr int64_t kWindowLocalID = 11023;

using Rgba = std::array<uint8_t, 4>;

// A panel: a one-texel outline around a fill; with a check, a filled square inside.
struct PanelLook
{
    const char* name;
    int64_t localID;
    int32_t width, height;
    // Columns from boxWidth on are transparent.
    int32_t boxWidth;
    Rgba outline, fill;
    // Defaulted so that panels without a check can leave it out of their initialiser.
    bool checked = false;
};

// Draws one panel into a temporary texture object and adds it under the look's local id. The
// object is deleted on both the failing and the successful path.
bool AddPanelTexture(SerializedFileWriter& writer, const PanelLook& look)
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    texture->SetName(look.name);
    if (!texture->InitTexture(look.width, look.height, kRGBA32))
    {
        DeleteObject(texture);
        return false;
    }
    ImageReference image;
    texture->GetWritableImageReference(image, 0, 0);
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x)
        {
            Rgba texel{0, 0, 0, 0};
            if (x < look.boxWidth)
            {
                // The right edge is measured from boxWidth, not from the texture's width, so a
                // 16-wide box in a 32-wide texture has its outline at column 15.
                const bool edge = x == 0 || y == 0 || x == look.boxWidth - 1 || y == look.height - 1;
                // The check keeps four texels clear of each side: columns and rows 4 to 11 of a 16
                // x 16 box. In an 8 x 8 panel the range is empty and no check would show.
                const bool check = look.checked && x >= 4 && x < look.boxWidth - 4 && y >= 4 && y < look.height - 4;
                texel = edge ? look.outline : check ? Rgba{235, 235, 235, 255} : look.fill;
            }
            // Each row is addressed through the image, so the loop does not assume that rows
            // follow each other without gaps. The factor 4 is the byte size of an RGBA32 texel.
            std::memcpy(image.GetRowPtr(y) + x * 4, texel.data(), 4);
        }
    texture->SetFilterMode(0);
    writer.AddObject(look.localID, *texture);
    DeleteObject(texture);
    return true;
}

// Appends the value's bytes as they lie in memory, so the argument's type decides the stored
// width. Callers cast integer literals to int32_t and write floats as 0.0f for that reason.
template<class T>
void Append(std::vector<uint8_t>& bytes, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// A stored reference takes 12 bytes: a 32-bit file index, here 0 for the same file, and a 64-bit
// local id. A local id of 0 refers to nothing.
void AppendReference(std::vector<uint8_t>& bytes, int64_t localID)
{
    Append(bytes, int32_t(0));
    Append(bytes, localID);
}

void AppendString(std::vector<uint8_t>& bytes, const std::string& text)
{
    // The length counts the text's bytes alone, without a terminator or the padding below.
    Append(bytes, int32_t(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    // Rounds the whole buffer up to a multiple of four with zeros, so the next field starts
    // aligned. In an aligned buffer "box" takes 4 + 3 bytes and one of padding, while "GameSkin"
    // takes 12 and needs none.
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
}

// One style of the skin in the stored form of a style field: the eight states (index
// 0 normal, 1 hover, 2 active, 4 on, 5 on hover, 6 on active), the four offsets, the
// font and the values.
struct StyleLook
{
    std::string name;
    // A state left at 0 has no background texture.
    std::array<int64_t, 8> backgrounds{};
    std::array<float, 4> textColor{0.9f, 0.9f, 0.9f, 1.0f};
    // Each offset is ordered left, right, top, bottom.
    std::array<int32_t, 4> border{}, margin{4, 4, 4, 4}, padding{}, overflow{};
    int32_t fontSize = 12;
    // Counts the anchor positions row by row, three to a row: 0 is upper left, 1 upper centre, 3
    // middle left and 4 the centre.
    int32_t alignment = 0;
    float fixedHeight = 0.0f;
};

// Appends one style in its stored field order. After the padded name a style takes 344 bytes, of
// which the eight states use 224: a 12-byte reference and four float channels each.
void AppendStyle(std::vector<uint8_t>& bytes, const StyleLook& look)
{
    AppendString(bytes, look.name);
    // The look has one text colour, which is repeated for each state.
    for (int64_t background : look.backgrounds)
    {
        AppendReference(bytes, background);
        for (float channel : look.textColor)
            Append(bytes, channel);
    }
    for (const std::array<int32_t, 4>* offset : {&look.border, &look.margin, &look.padding, &look.overflow})
        for (int32_t value : *offset)
            Append(bytes, value);
    AppendReference(bytes, 0); // the skin's font serves: the style names none
    Append(bytes, look.fontSize);
    Append(bytes, int32_t(0)); // font style
    Append(bytes, look.alignment);
    // The two flags take one byte each, and two zero bytes restore the four-byte alignment.
    bytes.insert(bytes.end(), {0, 1, 0, 0}); // no word wrap, rich text
    Append(bytes, int32_t(0)); // text clipping: overflow
    Append(bytes, int32_t(0)); // image left
    Append(bytes, 0.0f);
    Append(bytes, 0.0f); // content offset
    Append(bytes, 0.0f); // fixed width
    Append(bytes, look.fixedHeight);
    bytes.insert(bytes.end(), {1, 0, 0, 0}); // stretch width, not height
}
} // namespace

bool AddBuiltinGUISkinResources(SerializedFileWriter& writer)
{
    const Rgba light{150, 150, 160, 255}, dark{30, 30, 34, 255};
    const PanelLook panels[] = {
        {"GameSkin/box.png", kBoxLocalID, 8, 8, 8, light, {20, 20, 24, 180}},
        {"GameSkin/button.png", kButtonLocalID, 8, 8, 8, dark, {90, 90, 100, 255}},
        {"GameSkin/button hover.png", kButtonHoverLocalID, 8, 8, 8, dark, {120, 120, 135, 255}},
        {"GameSkin/button active.png", kButtonActiveLocalID, 8, 8, 8, dark, {60, 60, 70, 255}},
        {"GameSkin/toggle.png", kToggleLocalID, 32, 16, 16, light, {40, 40, 46, 255}},
        {"GameSkin/toggle hover.png", kToggleHoverLocalID, 32, 16, 16, light, {70, 70, 80, 255}},
        {"GameSkin/toggle active.png", kToggleActiveLocalID, 32, 16, 16, light, {25, 25, 30, 255}},
        {"GameSkin/toggle on.png", kToggleOnLocalID, 32, 16, 16, light, {40, 40, 46, 255}, true},
        {"GameSkin/toggle on hover.png", kToggleOnHoverLocalID, 32, 16, 16, light, {70, 70, 80, 255}, true},
        {"GameSkin/window.png", kWindowLocalID, 8, 8, 8, light, {28, 28, 32, 235}},
        {"GameSkin/window on.png", kWindowOnLocalID, 8, 8, 8, light, {36, 36, 44, 245}},
    };
    // A failure stops here with the earlier panels already in the writer, so a false result leaves
    // the resources incomplete.
    for (const PanelLook& panel : panels)
        if (!AddPanelTexture(writer, panel))
            return false;

    // The script's local id is used twice more below: in the skin's own script reference and in
    // the script type that its stored type names.
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Reset();
    script->Init(EngineString(), "GUISkin", "QuarnEngine", "QuarnEngine.IMGUIModule.dll", false);
    writer.AddObject(kBuiltinGUISkinScriptLocalID, *script);
    DeleteObject(script);

    StyleLook box;
    box.name = "box";
    box.backgrounds[0] = kBoxLocalID;
    box.border = {3, 3, 3, 3};
    box.padding = {4, 4, 4, 4};
    box.alignment = 1;
    StyleLook label;
    label.name = "label";
    label.padding = {2, 2, 2, 2};
    StyleLook button;
    button.name = "button";
    // The on states repeat the off states, so the button looks the same either way. Indices 3 and
    // 7 stay empty.
    button.backgrounds = {kButtonLocalID, kButtonHoverLocalID, kButtonActiveLocalID, 0, kButtonLocalID, kButtonHoverLocalID, kButtonActiveLocalID, 0};
    button.border = {3, 3, 3, 3};
    button.padding = {6, 6, 3, 3};
    button.alignment = 4;
    StyleLook toggle;
    toggle.name = "toggle";
    toggle.backgrounds = {kToggleLocalID, kToggleHoverLocalID, kToggleActiveLocalID, 0, kToggleOnLocalID, kToggleOnHoverLocalID, kToggleActiveLocalID, 0};
    // The borders cover 16 + 15 of the 32 columns, which leaves one transparent column to stretch.
    // The check box at the left thus keeps its width however wide the control is.
    toggle.border = {16, 15, 0, 0};
    // The left padding starts the text four units past the 16-wide box.
    toggle.padding = {20, 2, 0, 0};
    toggle.alignment = 3;
    // With no top or bottom border the rows would stretch with the control, so its height is held
    // at the texture's 16.
    toggle.fixedHeight = 16.0f;
    StyleLook window;
    window.name = "window";
    window.backgrounds = {kWindowLocalID, 0, 0, 0, kWindowOnLocalID, 0, 0, 0};
    window.border = {3, 3, 3, 3};
    // The top padding of 20 keeps the window's content below its caption.
    window.padding = {6, 6, 20, 6};
    window.alignment = 1;

    // The skin as stored: no GameObject, enabled, its script in this file, its name,
    // then the managed fields in declaration order: the font and the five styles.
    std::vector<uint8_t> bytes;
    AppendReference(bytes, 0);
    // The enabled flag is one byte, followed by three of padding.
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    AppendReference(bytes, kBuiltinGUISkinScriptLocalID);
    AppendString(bytes, "GameSkin");
    AppendReference(bytes, kBuiltinFontLocalID);
    for (const StyleLook* style : {&box, &label, &button, &toggle, &window})
        AppendStyle(bytes, *style);
    // Stored with its whole tree: the script component's own fields, then the skin's,
    // which the reader finds by name through the skin's class.
    MonoBehaviour* treeBehaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The tree records the types and names of fields, not their values, so a default-constructed
    // behaviour, font reference and style are enough to generate it.
    TypeTree tree(kMemTypeTree);
    {
        TypeTreeGenerateTransfer generate(tree, kReadWriteFromSerializedFile, treeBehaviour, int32_t(sizeof(MonoBehaviour)));
        generate.BeginTransfer(CommonString::Base(), MonoBehaviour::s_TypeRecord.className, treeBehaviour, 0);
        treeBehaviour->Transfer(generate);
        ReferenceByID<kFontReferenceTypeString> font;
        generate.Transfer(font, "m_Font");
        GUIStyle style;
        // One style object describes all five fields. The names must follow the order in which the
        // styles' bytes were appended above.
        for (const char* name : {"m_box", "m_label", "m_button", "m_toggle", "m_window"})
            generate.Transfer(style, name);
        generate.EndTransfer();
    }
    // Deleted only after the block has ended, because the generator was given a pointer to this
    // object.
    DeleteObject(treeBehaviour);
    const int32_t type = writer.AddType(MonoBehaviour::s_TypeRecord.persistentTypeID, &tree, int16_t(writer.AddScriptType(0, kBuiltinGUISkinScriptLocalID)));
    // The skin goes in as raw bytes under the type just added, so a field changed in the appended
    // data must be changed in the tree as well.
    writer.AddObjectData(kBuiltinGUISkinLocalID, type, bytes.data(), bytes.size());
    return true;
}
