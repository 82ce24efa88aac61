// The native side of QuarnEngine.GUIText, QuarnEngine.TextMesh, QuarnEngine.Font and
// QuarnEngine.TextGenerator. Calls on a Font, TextMesh or GUIText without its native
// object raise System.NullReferenceException with an empty message; a TextGenerator
// without its data raises it with "GetRef". Main thread.
#include "Modules/TextRendering/TextRenderingBindings.h"

#include "Modules/TextRendering/Font.h"
#include "Modules/TextRendering/FontCore.h"
#include "Modules/TextRendering/FontEngine.h"
#include "Modules/TextRendering/GUIText.h"
#include "Modules/TextRendering/TextGenerator.h"
#include "Modules/TextRendering/TextMesh.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/math/Color.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/UTF16String.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

using namespace binding;

namespace
{

// Each class and method lookup in MakeScriptingClasses goes through this assembly name together
// with the "QuarnEngine" namespace, so a managed type moved to another assembly needs its own name
// there.
const char kTextAssembly[] = "QuarnEngine.TextRenderingModule.dll";

// A null managed string becomes an empty EngineString, so the setters can't tell null from "". The
// label decides which heap the text is allocated under: kMemFont for text handed to an object,
// kMemTempAlloc for text that is needed during a single call.
EngineString UTF8(ManagedStringPtr string, MemoryLabel label = kMemFont)
{
    EngineString text(label);
    if (string != nullptr)
        scripting::ConvertStringToUTF8Into(text, string);
    return text;
}

ManagedStringPtr String(const EngineString& text)
{
    return scripting::CreateStringFromEngineString(text);
}

// Each channel clamped to [0, 1], times 255, plus one half, truncated.
uint8_t ChannelByte(float value)
{
    // Clamping comes before the scaling because a float outside the range of uint8_t has no
    // defined conversion. With the added half the truncation rounds to nearest: 0.5 gives 127.5 +
    // 0.5 = 128, 1.5 is clamped and gives 255, and -0.2 gives 0.
    const float clamped = std::min(std::max(value, 0.0f), 1.0f);
    return uint8_t(clamped * 255.0f + 0.5f);
}

// Managed code passes colours by pointer to four consecutive floats, so the order r, g, b, a is
// part of the contract with the script side.
struct ManagedColor
{
    float r, g, b, a;
};

// This is the inverse of ChannelByte for stored bytes: 128 becomes about 0.50196, which packs back
// to 128. Scripts therefore read back the 8-bit value and not the float they set; 0.5 comes back
// as 0.50196.
ManagedColor ToManaged(ColorRGBA32 color)
{
    return ManagedColor{float(color.r) / 255.0f, float(color.g) / 255.0f, float(color.b) / 255.0f, float(color.a) / 255.0f};
}

// A managed string array's elements as UTF-8 (null elements as empty names), the
// strings under the font label: the conversion assigns into the entries it finds, and an
// assignment keeps the target's label.
dynamic_array<EngineString> Names(ManagedArrayPtr array)
{
    // The array itself is temporary while its elements carry the font label, so the two labels on
    // these lines differ on purpose.
    dynamic_array<EngineString> names(kMemTempAlloc);
    names.resize_initialized(size_t(scripting::GetArrayLength(array)), EngineString(kMemFont));
    binding::ConvertManagedStringArray(array, names);
    return names;
}

// The elements are references to managed strings, so they are stored through the scripting call.
// The record arrays further down hold plain values and are written through element addresses
// instead.
ManagedArrayPtr StringArray(const dynamic_array<EngineString>& names)
{
    ManagedArrayPtr array = scripting::CreateArray(GetCommonScriptingClasses().Class(CommonManagedClassTable::kString), sizeof(ManagedStringPtr), int32_t(names.size()));
    for (size_t i = 0; i < names.size(); i++)
        scripting::SetArrayStringElement(array, int32_t(i), String(names[i]));
    return array;
}

// The classes and the texture-rebuilt method of the module's assembly, looked up once
// per domain.
TextRenderingScriptingClasses* s_Classes = nullptr;

// The table is released as raw memory and the pointer reset, so the next
// GetTextRenderingScriptingClasses call builds a new one. The free must use the label that
// MakeScriptingClasses allocated with. References obtained from the getter dangle after this, so
// fetch them again for each use rather than keeping them.
void ForgetScriptingClasses()
{
    if (s_Classes != nullptr)
        FreeWithLabel(s_Classes, kMemScriptManager);
    s_Classes = nullptr;
}

// This runs both on first use and as a domain callback. Dropping the old table first lets it be
// called while one still exists, without leaking that table or keeping classes of an earlier
// domain.
void MakeScriptingClasses()
{
    ForgetScriptingClasses();
    void* block = MallocWithLabel(sizeof(TextRenderingScriptingClasses), 16, kMemScriptManager);
    // The block comes from the labelled allocator, so the object is constructed in place; a plain
    // delete would not match this allocation.
    s_Classes = new (block) TextRenderingScriptingClasses();
    s_Classes->characterInfo = scripting::FindClass(kTextAssembly, "QuarnEngine", "CharacterInfo");
    s_Classes->invokeTextureRebuilt = scripting::FindMethodByNames(kTextAssembly, "QuarnEngine", "Font", "InvokeTextureRebuilt_Internal");
    s_Classes->textGenerator = scripting::FindClass(kTextAssembly, "QuarnEngine", "TextGenerator");
    s_Classes->uiCharInfo = scripting::FindClass(kTextAssembly, "QuarnEngine", "UICharInfo");
    s_Classes->uiLineInfo = scripting::FindClass(kTextAssembly, "QuarnEngine", "UILineInfo");
    s_Classes->uiVertex = scripting::FindClass(kTextAssembly, "QuarnEngine", "UIVertex");
}

// The script notification of a dynamic font's rebuilt texture, for a font that scripts
// already hold (one without a managed object is not given one); nothing while managed
// code cannot be called. A script's exception is logged.
void NotifyTextureRebuilt(Font& font)
{
    // This test has to come first: the steps below read the managed reference and may look classes
    // up, and both need a current domain.
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return;
    // The wrapper is just read, not created. A font that no script has touched has nobody to tell,
    // and the call ends here.
    ManagedObjectPtr wrapper = font.GetManagedReference().GetTarget();
    if (wrapper == nullptr)
        return;
    // Fetching the method may build the class table if this is its first use. A method that was
    // not found leaves a null entry, and the notification is then dropped.
    ManagedMethodPtr method = GetTextRenderingScriptingClasses().invokeTextureRebuilt;
    if (method == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(method);
    call.AddObject(wrapper);
    // The exception is received here instead of propagating, so a throwing script handler does not
    // unwind through the native code that rebuilt the texture.
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

namespace GUITextCalls
{
// Resolves the wrapper to its native object or raises. A raise does not come back, so callers use
// the reference without a check.
GUIText& G(ManagedObjectPtr self)
{
    return Self<GUIText>(self);
}
ManagedStringPtr get_text(ManagedObjectPtr self) { return String(G(self).GetText()); }
void set_text(ManagedObjectPtr self, ManagedStringPtr text)
{
    // The object is resolved before the text is converted. A raise unwinds without running
    // destructors, so a string converted first would not be freed. The other setters that convert
    // strings or arrays keep the same order.
    GUIText& guiText = G(self);
    guiText.SetText(UTF8(text, kMemFont));
}
// Reading the material has a side effect. The text's own material, or failing that the built-in
// one, is turned into an instance for this text, and a new instance is stored back so that changes
// a script makes to the result apply to this text and not to the shared material.
ManagedObjectPtr get_material(ManagedObjectPtr self)
{
    GUIText& guiText = G(self);
    Material* material = guiText.GetMaterial();
    // The built-in "Font.mat" only where the built-in resources list it (asked for
    // otherwise, the resource manager reports it missing).
    const EngineString builtinName("Font.mat");
    BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    // The built-in material is considered when the text has none of its own and the resource
    // manager exists. FindResourceInstanceID answers 0 for an unlisted name, which keeps
    // GetResource from being asked for something it would report missing.
    if (material == nullptr && resources != nullptr && resources->FindResourceInstanceID(&Material::s_TypeRecord, builtinName) != 0)
        material = static_cast<Material*>(resources->GetResource(&Material::s_TypeRecord, builtinName));
    // With neither an own nor a built-in material the script gets null; nothing is instantiated or
    // stored.
    if (material == nullptr)
        return nullptr;
    Material* instance = Material::GetInstantiatedMaterial(material, &guiText, false);
    // GetInstantiatedMaterial can return the material it was given. Storing is needed just when a
    // different object comes back.
    if (instance != material)
        guiText.SetMaterial(instance);
    return Wrap(instance);
}
// A null argument is accepted and clears the material, after which get_material falls back to the
// built-in one. The text is resolved first, so a missing GUIText raises before the argument is
// looked at.
void set_material(ManagedObjectPtr self, ManagedObjectPtr material)
{
    GUIText& guiText = G(self);
    guiText.SetMaterial(NativeOrNull<Material>(material));
}
// Structs travel through pointers in both directions: the getter fills memory the managed caller
// supplies, and the setter reads from it.
void Internal_GetPixelOffset(ManagedObjectPtr self, Vector2f* out) { *out = G(self).GetPixelOffset(); }
void INTERNAL_CALL_Internal_SetPixelOffset(ManagedObjectPtr self, const Vector2f* offset) { G(self).SetPixelOffset(*offset); }
ManagedObjectPtr get_font(ManagedObjectPtr self) { return Wrap(G(self).GetFont()); }
void set_font(ManagedObjectPtr self, ManagedObjectPtr font)
{
    // The font is handed over as an instance ID, while set_material above passes a native pointer.
    GUIText& guiText = G(self);
    guiText.SetFont(WrapperInstanceID(font));
}
int32_t get_alignment(ManagedObjectPtr self) { return G(self).GetAlignment(); }
// The 32-bit managed value is narrowed to 16 bits, so values inside the int16_t range arrive
// unchanged. The same holds for the anchor and for both setters of TextMesh.
void set_alignment(ManagedObjectPtr self, int32_t value) { G(self).SetAlignment(int16_t(value)); }
int32_t get_anchor(ManagedObjectPtr self) { return G(self).GetAnchor(); }
void set_anchor(ManagedObjectPtr self, int32_t value) { G(self).SetAnchor(int16_t(value)); }
float get_lineSpacing(ManagedObjectPtr self) { return G(self).GetLineSpacing(); }
void set_lineSpacing(ManagedObjectPtr self, float value) { G(self).SetLineSpacing(value); }
float get_tabSize(ManagedObjectPtr self) { return G(self).GetTabSize(); }
void set_tabSize(ManagedObjectPtr self, float value) { G(self).SetTabSize(value); }
int32_t get_fontSize(ManagedObjectPtr self) { return G(self).GetFontSize(); }
void set_fontSize(ManagedObjectPtr self, int32_t value) { G(self).SetFontSize(value); }
int32_t get_fontStyle(ManagedObjectPtr self) { return G(self).GetFontStyle(); }
void set_fontStyle(ManagedObjectPtr self, int32_t value) { G(self).SetFontStyle(value); }
// ManagedBool is converted explicitly both ways: native true goes out as 1, and any non-zero value
// coming in counts as true.
ManagedBool get_richText(ManagedObjectPtr self) { return G(self).GetRichText() ? 1 : 0; }
void set_richText(ManagedObjectPtr self, ManagedBool value) { G(self).SetRichText(value != 0); }
void INTERNAL_get_color(ManagedObjectPtr self, ManagedColor* out) { *out = ToManaged(G(self).GetColor()); }
void INTERNAL_set_color(ManagedObjectPtr self, const ManagedColor* color) { G(self).SetColor(PackScriptColor(color->r, color->g, color->b, color->a)); }

// Each entry ties a managed method's full name to its native function. The name has to match the
// managed declaration exactly, and the function's parameters have to follow that method's, with
// the object first for instance methods. A function written above is not reachable from scripts
// until it is listed here.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.GUIText::get_text", Fn(get_text)},
    {"QuarnEngine.GUIText::set_text", Fn(set_text)},
    {"QuarnEngine.GUIText::get_material", Fn(get_material)},
    {"QuarnEngine.GUIText::set_material", Fn(set_material)},
    {"QuarnEngine.GUIText::Internal_GetPixelOffset", Fn(Internal_GetPixelOffset)},
    {"QuarnEngine.GUIText::INTERNAL_CALL_Internal_SetPixelOffset", Fn(INTERNAL_CALL_Internal_SetPixelOffset)},
    {"QuarnEngine.GUIText::get_font", Fn(get_font)},
    {"QuarnEngine.GUIText::set_font", Fn(set_font)},
    {"QuarnEngine.GUIText::get_alignment", Fn(get_alignment)},
    {"QuarnEngine.GUIText::set_alignment", Fn(set_alignment)},
    {"QuarnEngine.GUIText::get_anchor", Fn(get_anchor)},
    {"QuarnEngine.GUIText::set_anchor", Fn(set_anchor)},
    {"QuarnEngine.GUIText::get_lineSpacing", Fn(get_lineSpacing)},
    {"QuarnEngine.GUIText::set_lineSpacing", Fn(set_lineSpacing)},
    {"QuarnEngine.GUIText::get_tabSize", Fn(get_tabSize)},
    {"QuarnEngine.GUIText::set_tabSize", Fn(set_tabSize)},
    {"QuarnEngine.GUIText::get_fontSize", Fn(get_fontSize)},
    {"QuarnEngine.GUIText::set_fontSize", Fn(set_fontSize)},
    {"QuarnEngine.GUIText::get_fontStyle", Fn(get_fontStyle)},
    {"QuarnEngine.GUIText::set_fontStyle", Fn(set_fontStyle)},
    {"QuarnEngine.GUIText::get_richText", Fn(get_richText)},
    {"QuarnEngine.GUIText::set_richText", Fn(set_richText)},
    {"QuarnEngine.GUIText::INTERNAL_get_color", Fn(INTERNAL_get_color)},
    {"QuarnEngine.GUIText::INTERNAL_set_color", Fn(INTERNAL_set_color)},
};
} // namespace GUITextCalls

namespace TextMeshCalls
{
// Same contract as G in GUITextCalls: the reference is valid on return, and a missing native
// object raises.
TextMesh& T(ManagedObjectPtr self)
{
    return Self<TextMesh>(self);
}
ManagedStringPtr get_text(ManagedObjectPtr self) { return String(T(self).GetText()); }
void set_text(ManagedObjectPtr self, ManagedStringPtr text)
{
    // Resolved before the conversion for the reason given by the unwinding rule in set_text of
    // GUIText.
    TextMesh& mesh = T(self);
    mesh.SetText(UTF8(text, kMemFont));
}
ManagedObjectPtr get_font(ManagedObjectPtr self) { return Wrap(T(self).GetFont()); }
void set_font(ManagedObjectPtr self, ManagedObjectPtr font)
{
    TextMesh& mesh = T(self);
    // An instance ID is stored here too, so the mesh is not handed a raw Font pointer.
    mesh.SetFont(WrapperInstanceID(font));
}
int32_t get_fontSize(ManagedObjectPtr self) { return T(self).GetFontSize(); }
void set_fontSize(ManagedObjectPtr self, int32_t value) { T(self).SetFontSize(value); }
int32_t get_fontStyle(ManagedObjectPtr self) { return T(self).GetFontStyle(); }
void set_fontStyle(ManagedObjectPtr self, int32_t value) { T(self).SetFontStyle(value); }
float get_offsetZ(ManagedObjectPtr self) { return T(self).GetOffsetZ(); }
void set_offsetZ(ManagedObjectPtr self, float value) { T(self).SetOffsetZ(value); }
int32_t get_alignment(ManagedObjectPtr self) { return T(self).GetAlignment(); }
void set_alignment(ManagedObjectPtr self, int32_t value) { T(self).SetAlignment(int16_t(value)); }
int32_t get_anchor(ManagedObjectPtr self) { return T(self).GetAnchor(); }
void set_anchor(ManagedObjectPtr self, int32_t value) { T(self).SetAnchor(int16_t(value)); }
float get_characterSize(ManagedObjectPtr self) { return T(self).GetCharacterSize(); }
void set_characterSize(ManagedObjectPtr self, float value) { T(self).SetCharacterSize(value); }
float get_lineSpacing(ManagedObjectPtr self) { return T(self).GetLineSpacing(); }
void set_lineSpacing(ManagedObjectPtr self, float value) { T(self).SetLineSpacing(value); }
float get_tabSize(ManagedObjectPtr self) { return T(self).GetTabSize(); }
void set_tabSize(ManagedObjectPtr self, float value) { T(self).SetTabSize(value); }
ManagedBool get_richText(ManagedObjectPtr self) { return T(self).GetRichText() ? 1 : 0; }
void set_richText(ManagedObjectPtr self, ManagedBool value) { T(self).SetRichText(value != 0); }
void INTERNAL_get_color(ManagedObjectPtr self, ManagedColor* out) { *out = ToManaged(T(self).GetColor()); }
// The colour is rounded to 8 bits per channel on the way in, so the getter above returns multiples
// of 1/255.
void INTERNAL_set_color(ManagedObjectPtr self, const ManagedColor* color) { T(self).SetColor(PackScriptColor(color->r, color->g, color->b, color->a)); }

// The function names repeat those of GUITextCalls; the enclosing namespace makes each entry pick
// the TextMesh version.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.TextMesh::get_text", Fn(get_text)},
    {"QuarnEngine.TextMesh::set_text", Fn(set_text)},
    {"QuarnEngine.TextMesh::get_font", Fn(get_font)},
    {"QuarnEngine.TextMesh::set_font", Fn(set_font)},
    {"QuarnEngine.TextMesh::get_fontSize", Fn(get_fontSize)},
    {"QuarnEngine.TextMesh::set_fontSize", Fn(set_fontSize)},
    {"QuarnEngine.TextMesh::get_fontStyle", Fn(get_fontStyle)},
    {"QuarnEngine.TextMesh::set_fontStyle", Fn(set_fontStyle)},
    {"QuarnEngine.TextMesh::get_offsetZ", Fn(get_offsetZ)},
    {"QuarnEngine.TextMesh::set_offsetZ", Fn(set_offsetZ)},
    {"QuarnEngine.TextMesh::get_alignment", Fn(get_alignment)},
    {"QuarnEngine.TextMesh::set_alignment", Fn(set_alignment)},
    {"QuarnEngine.TextMesh::get_anchor", Fn(get_anchor)},
    {"QuarnEngine.TextMesh::set_anchor", Fn(set_anchor)},
    {"QuarnEngine.TextMesh::get_characterSize", Fn(get_characterSize)},
    {"QuarnEngine.TextMesh::set_characterSize", Fn(set_characterSize)},
    {"QuarnEngine.TextMesh::get_lineSpacing", Fn(get_lineSpacing)},
    {"QuarnEngine.TextMesh::set_lineSpacing", Fn(set_lineSpacing)},
    {"QuarnEngine.TextMesh::get_tabSize", Fn(get_tabSize)},
    {"QuarnEngine.TextMesh::set_tabSize", Fn(set_tabSize)},
    {"QuarnEngine.TextMesh::get_richText", Fn(get_richText)},
    {"QuarnEngine.TextMesh::set_richText", Fn(set_richText)},
    {"QuarnEngine.TextMesh::INTERNAL_get_color", Fn(INTERNAL_get_color)},
    {"QuarnEngine.TextMesh::INTERNAL_set_color", Fn(INTERNAL_set_color)},
};
} // namespace TextMeshCalls

namespace FontCalls
{
// Resolves the wrapper to a Font or raises, as G and T do for their types.
Font& F(ManagedObjectPtr self)
{
    return Self<Font>(self);
}

// The managed form of a font character: the native one without scale and frame.
struct ManagedCharacterInfo
{
    // The offsets run index 0, uv 4, vert 20, advance 36, size 40, style 44 and flipped 48. uv
    // stands before vert, which matters for the positional initialisation in get_characterInfo.
    int32_t index;
    Rectf uv;
    Rectf vert;
    float advance;
    int32_t size;
    int32_t style;
    ManagedBool flipped;
};
// Records are read and written straight in managed array memory with sizeof as the stride. A
// changed field would shift every later element, so a layout difference has to stop the build
// here.
static_assert(offsetof(ManagedCharacterInfo, flipped) == 48 && sizeof(ManagedCharacterInfo) == 52, "the managed CharacterInfo layout");

ManagedArrayPtr GetOSInstalledFontNames()
{
    // The leading :: on the call below selects the engine's global function. Without it the name
    // would resolve to this wrapper, which takes no arguments.
    dynamic_array<EngineString> names(kMemTempAlloc);
    ::GetOSInstalledFontNames(names);
    return StringArray(names);
}
// The native font is brought to its default state, woken and named before the wrapper is bound to
// it, so the managed object does not refer to a half-prepared font.
void Internal_CreateFont(ManagedObjectPtr self, ManagedStringPtr name)
{
    Font* font = static_cast<Font*>(Object::Produce(&Font::s_TypeRecord, &Font::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    font->Reset();
    font->Awake(0);
    font->SetName(UTF8(name).c_str());
    scripting::BindManagedWrapper(self, font);
}
// There is no native object behind self yet, so nothing is resolved here: the names are converted,
// the font is made from them and the result is bound to the wrapper.
void Internal_CreateDynamicFont(ManagedObjectPtr self, ManagedArrayPtr names, int32_t size)
{
    const dynamic_array<EngineString> list = Names(names);
    scripting::BindManagedWrapper(self, Font::CreateDynamicFontFromOSFont(list, size));
}
// The stored reference is resolved through a PPtr and wrapped as it is. Unlike GUIText's
// get_material this makes no instance, so a script that edits the result edits the font's default
// material itself.
ManagedObjectPtr get_material(ManagedObjectPtr self) { return Wrap(PPtr<Material>(F(self).GetDefaultMaterial()).Get()); }
void set_material(ManagedObjectPtr self, ManagedObjectPtr material)
{
    Font& font = F(self);
    font.SetDefaultMaterial(WrapperInstanceID(material));
}
// This asks about the character without a requested size or style. Whether a particular size and
// style is present in the texture is the separate question GetCharacterInfo asks.
ManagedBool HasCharacter(ManagedObjectPtr self, uint16_t c) { return F(self).GetCore().HasCharacter(c, 0, 0) ? 1 : 0; }
ManagedArrayPtr get_fontNames(ManagedObjectPtr self) { return StringArray(F(self).GetCore().m_FontNames); }
void set_fontNames(ManagedObjectPtr self, ManagedArrayPtr names)
{
    // The font is resolved first so that a raise can't leave the converted name list behind.
    Font& font = F(self);
    const dynamic_array<EngineString> list = Names(names);
    font.GetCore().SetFontNames(list);
}
// Scripts get a copy of the character table, so changing an element has no effect on the font
// until the array is passed to set_characterInfo.
ManagedArrayPtr get_characterInfo(ManagedObjectPtr self)
{
    const dynamic_array<CharacterInfo>& rects = F(self).GetCore().m_CharacterRects;
    ManagedArrayPtr array = scripting::CreateArray(GetTextRenderingScriptingClasses().characterInfo, sizeof(ManagedCharacterInfo), int32_t(rects.size()));
    for (size_t i = 0; i < rects.size(); i++)
    {
        const CharacterInfo& from = rects[i];
        ManagedCharacterInfo& to = *static_cast<ManagedCharacterInfo*>(scripting::GetArrayElementAddress(array, int32_t(i), int64_t(sizeof(ManagedCharacterInfo))));
        // The initialisers are positional and must follow the order of ManagedCharacterInfo. Scale
        // and last-used frame have no managed counterpart and are dropped.
        to = ManagedCharacterInfo{from.index, from.uv, from.vert, from.advance, from.size, int32_t(from.style), ManagedBool(from.flipped ? 1 : 0)};
    }
    return array;
}
// Replaces the whole character table instead of merging into it; an empty array leaves the font
// without characters. The entries are collected in a separate array first and then assigned in one
// step.
void set_characterInfo(ManagedObjectPtr self, ManagedArrayPtr array)
{
    Font& font = F(self);
    dynamic_array<CharacterInfo> entries(kMemDynamicArray);
    const int32_t count = scripting::GetArrayLength(array);
    for (int32_t i = 0; i < count; i++)
    {
        const ManagedCharacterInfo& from = *static_cast<const ManagedCharacterInfo*>(scripting::GetArrayElementAddress(array, i, int64_t(sizeof(ManagedCharacterInfo))));
        CharacterInfo to;
        to.index = from.index;
        to.uv = from.uv;
        to.vert = from.vert;
        to.advance = from.advance;
        to.size = from.size;
        to.style = uint32_t(from.style);
        // The managed record carries neither of these two fields, so they get fixed values.
        // Reading the table and writing it straight back therefore resets scale to 1 and the
        // last-used frame to 0.
        to.scale = 1.0f;
        to.lastUsedFrame = 0;
        to.flipped = from.flipped != 0;
        entries.push_back(to);
    }
    FontCore& core = font.GetCore();
    core.m_CharacterRects.assign(entries.begin(), entries.end());
    // This must follow the assignment, because what the core caches from the rects has to reflect
    // the new entries and not the replaced ones.
    core.CacheRects();
}
// Characters are requested at scale 1, the same scale GetCharacterInfo looks them up with. A
// script that asks here with a size and style should query with the same pair.
void RequestCharactersInTexture(ManagedObjectPtr self, ManagedStringPtr characters, int32_t size, int32_t style)
{
    Font& font = F(self);
    const UTF16String text(characters);
    font.GetCore().CacheFontForText(text.GetText(), text.GetLength(), size, 1.0f, uint32_t(style));
}
ManagedBool GetCharacterInfo(ManagedObjectPtr self, uint16_t c, ManagedCharacterInfo* info, int32_t size, int32_t style)
{
    FontCore& core = F(self).GetCore();
    // For a character not in the texture the result is false and the caller's record stays
    // untouched, so scripts must test the result before reading it.
    if (!core.HasCharacterInTexture(c, size, style, 1.0f))
        return 0;
    // Index, size and style repeat the request instead of coming from a stored entry: a query with
    // size 0 reports size 0.
    info->index = c;
    info->size = size;
    info->style = style;
    // The core fills a native bool, which is then converted, since ManagedBool is a separate type.
    // Note that the call takes vert before uv, the reverse of the record's field order.
    bool flipped = false;
    core.GetCharacterRenderInfo(c, size, style, 1.0f, info->vert, info->uv, flipped);
    info->flipped = flipped ? 1 : 0;
    info->advance = core.GetCharacterAdvance(c, size, style);
    return 1;
}
ManagedBool get_dynamic(ManagedObjectPtr self) { return F(self).GetCore().IsDynamic() ? 1 : 0; }
float get_ascent(ManagedObjectPtr self) { return F(self).GetAscent(); }
// What scripts call lineHeight is the font's line spacing.
float get_lineHeight(ManagedObjectPtr self) { return F(self).GetLineSpacing(); }
int32_t get_fontSize(ManagedObjectPtr self) { return F(self).GetFontSize(); }

// GetOSInstalledFontNames is the one entry here whose function takes no object, because it
// concerns the machine and not a font.
const InternalCallEntry kCalls[] = {
    {"QuarnEngine.Font::GetOSInstalledFontNames", Fn(GetOSInstalledFontNames)},
    {"QuarnEngine.Font::Internal_CreateFont", Fn(Internal_CreateFont)},
    {"QuarnEngine.Font::Internal_CreateDynamicFont", Fn(Internal_CreateDynamicFont)},
    {"QuarnEngine.Font::get_material", Fn(get_material)},
    {"QuarnEngine.Font::set_material", Fn(set_material)},
    {"QuarnEngine.Font::HasCharacter", Fn(HasCharacter)},
    {"QuarnEngine.Font::get_fontNames", Fn(get_fontNames)},
    {"QuarnEngine.Font::set_fontNames", Fn(set_fontNames)},
    {"QuarnEngine.Font::get_characterInfo", Fn(get_characterInfo)},
    {"QuarnEngine.Font::set_characterInfo", Fn(set_characterInfo)},
    {"QuarnEngine.Font::RequestCharactersInTexture", Fn(RequestCharactersInTexture)},
    {"QuarnEngine.Font::GetCharacterInfo", Fn(GetCharacterInfo)},
    {"QuarnEngine.Font::get_dynamic", Fn(get_dynamic)},
    {"QuarnEngine.Font::get_ascent", Fn(get_ascent)},
    {"QuarnEngine.Font::get_lineHeight", Fn(get_lineHeight)},
    {"QuarnEngine.Font::get_fontSize", Fn(get_fontSize)},
};
} // namespace FontCalls

namespace TextGeneratorCalls
{
// Generator data is reached through this check by every call except Init and Dispose_cpp. The
// raise does not return, so the dereference below sees a non-null pointer.
TextGeneratorData& Data(ManagedObjectPtr self)
{
    TextGeneratorData* data = NativeOrNull<TextGeneratorData>(self);
    if (data == nullptr)
        scripting::RaiseNullReferenceException("GetRef");
    return *data;
}

// The data is a plain heap object whose address is kept in the wrapper. The wrapper owns it from
// here on, and Dispose_cpp is what deletes it.
void Init(ManagedObjectPtr self)
{
    scripting::SetWrapperNativePointer(self, new TextGeneratorData());
}
// The data field is cleared before the data goes, so a second Dispose does nothing
// and every later call raises "GetRef" instead of reaching freed memory.
void Dispose_cpp(ManagedObjectPtr self)
{
    // Goes through NativeOrNull and not Data, because disposing of a generator that has no data
    // must return quietly instead of raising.
    TextGeneratorData* data = NativeOrNull<TextGeneratorData>(self);
    if (data == nullptr)
        return;
    scripting::SetWrapperNativePointer(self, nullptr);
    data->lines.clear();
    data->characters.clear();
    data->vertices.clear();
    delete data;
}
ManagedBool INTERNAL_CALL_Populate_Internal_cpp(ManagedObjectPtr self, ManagedStringPtr text, ManagedObjectPtr font, const ManagedColor* color,
    int32_t fontSize, int32_t fontStyle, float scaleFactor, float lineSpacing, ManagedBool richText, ManagedBool bestFit, int32_t minSize,
    int32_t maxSize, int32_t verticalOverflow, int32_t horizontalOverflow, ManagedBool updateBounds, int32_t anchor, float extentsX,
    float extentsY, float pivotX, float pivotY, ManagedBool keepOverflow, ManagedBool alignByGeometry, uint32_t* errorWord)
{
    // Packing the colour before the checks is harmless: the settings hold plain values at this
    // point, and nothing has been allocated that a raise could strand.
    TextGenerationSettings settings;
    settings.color = PackScriptColor(color->r, color->g, color->b, color->a);
    Font& native = Self<Font>(font);
    // The generator is checked before the text is converted: a raise unwinds past the
    // converted text without freeing it.
    TextGeneratorData& data = Data(self);
    // The converted text is temporary and ends with this call, hence the temporary label.
    const EngineString utf8 = UTF8(text, kMemTempAlloc);
    settings.fontSize = fontSize;
    settings.fontStyle = fontStyle;
    settings.scaleFactor = scaleFactor;
    settings.lineSpacing = lineSpacing;
    settings.richText = richText != 0;
    settings.bestFit = bestFit != 0;
    settings.minSize = minSize;
    settings.maxSize = maxSize;
    settings.verticalOverflow = verticalOverflow;
    settings.horizontalOverflow = horizontalOverflow;
    settings.updateBounds = updateBounds != 0;
    settings.anchor = anchor;
    settings.extents = Vector2f(extentsX, extentsY);
    settings.pivot = Vector2f(pivotX, pivotY);
    settings.keepOverflow = keepOverflow != 0;
    settings.alignByGeometry = alignByGeometry != 0;
    // Populate works on the font's core, writes its results into data and reports errors through
    // the caller's errorWord. The returned flag is the same data.valid that the count and array
    // calls below consult.
    TextGenerator::Populate(data, utf8, &native.GetCore(), settings, errorWord);
    return data.valid ? 1 : 0;
}
void INTERNAL_get_rectExtents(ManagedObjectPtr self, Rectf* out)
{
    // The rectangle starts at the origin, and the extents used by the last layout give its width
    // and height. data.valid is not consulted.
    const TextGeneratorData& data = Data(self);
    *out = Rectf{0.0f, 0.0f, data.extentsUsed.x, data.extentsUsed.y};
}

// Copies count native records into a new managed array. The bytes are taken over as they are, so
// Record must have the same layout as the managed struct behind elementClass. With a count of 0
// records is not read.
template<class Record>
ManagedArrayPtr ArrayOf(ManagedClassPtr elementClass, const Record* records, int32_t count)
{
    ManagedArrayPtr array = scripting::CreateArray(elementClass, sizeof(Record), count);
    for (int32_t i = 0; i < count; i++)
        *static_cast<Record*>(scripting::GetArrayElementAddress(array, i, int64_t(sizeof(Record)))) = records[i];
    return array;
}

// Fills a list supplied by the script from one of the data's arrays, chosen by a pointer to
// member. The record layout must match the managed struct here as well.
template<class Record>
void FillList(ManagedObjectPtr self, ManagedObjectPtr list, ManagedClassPtr elementClass, const dynamic_array<Record> TextGeneratorData::*records)
{
    // The list is checked before the generator, so a null list raises the argument exception even
    // when the generator has no data.
    if (list == nullptr)
        scripting::RaiseArgumentException("The results list cannot be null");
    // The length is that of the native array itself; neither data.valid nor vertexCount enters
    // into it.
    const dynamic_array<Record>& source = Data(self).*records;
    FillManagedList(list, elementClass, sizeof(Record), int32_t(source.size()), [&](ManagedArrayPtr array, int32_t i) {
        *static_cast<Record*>(scripting::GetArrayElementAddress(array, i, int64_t(sizeof(Record)))) = source[size_t(i)];
    });
}

int32_t get_vertexCount(ManagedObjectPtr self)
{
    const TextGeneratorData& data = Data(self);
    // Results of a failed or not yet valid layout are reported as 0 rather than as the stored
    // count.
    return data.valid ? data.vertexCount : 0;
}
void GetVerticesInternal(ManagedObjectPtr self, ManagedObjectPtr list)
{
    FillList(self, list, GetTextRenderingScriptingClasses().uiVertex, &TextGeneratorData::vertices);
}
ManagedArrayPtr GetVerticesArray(ManagedObjectPtr self)
{
    const TextGeneratorData& data = Data(self);
    // The smaller of the two numbers bounds the copy, so it can't read past the array: a
    // vertexCount of 400 with 396 stored vertices yields 396 elements.
    const int32_t count = data.valid ? std::min(data.vertexCount, int32_t(data.vertices.size())) : 0;
    return ArrayOf(GetTextRenderingScriptingClasses().uiVertex, data.vertices.data(), count);
}
int32_t get_characterCount(ManagedObjectPtr self)
{
    const TextGeneratorData& data = Data(self);
    return data.valid ? int32_t(data.characters.size()) : 0;
}
void GetCharactersInternal(ManagedObjectPtr self, ManagedObjectPtr list)
{
    FillList(self, list, GetTextRenderingScriptingClasses().uiCharInfo, &TextGeneratorData::characters);
}
ManagedArrayPtr GetCharactersArray(ManagedObjectPtr self)
{
    const TextGeneratorData& data = Data(self);
    // Data that isn't valid yields an empty array, matching get_characterCount. GetLinesArray
    // follows the same rule with get_lineCount.
    return ArrayOf(GetTextRenderingScriptingClasses().uiCharInfo, data.characters.data(), data.valid ? int32_t(data.characters.size()) : 0);
}
int32_t get_lineCount(ManagedObjectPtr self)
{
    const TextGeneratorData& data = Data(self);
    return data.valid ? int32_t(data.lines.size()) : 0;
}
void GetLinesInternal(ManagedObjectPtr self, ManagedObjectPtr list)
{
    FillList(self, list, GetTextRenderingScriptingClasses().uiLineInfo, &TextGeneratorData::lines);
}
ManagedArrayPtr GetLinesArray(ManagedObjectPtr self)
{
    const TextGeneratorData& data = Data(self);
    return ArrayOf(GetTextRenderingScriptingClasses().uiLineInfo, data.lines.data(), data.valid ? int32_t(data.lines.size()) : 0);
}
// Returns the stored size whether or not the data is valid.
int32_t get_fontSizeUsedForBestFit(ManagedObjectPtr self) { return Data(self).fontSizeUsed; }

const InternalCallEntry kCalls[] = {
    {"QuarnEngine.TextGenerator::Init", Fn(Init)},
    {"QuarnEngine.TextGenerator::Dispose_cpp", Fn(Dispose_cpp)},
    {"QuarnEngine.TextGenerator::INTERNAL_CALL_Populate_Internal_cpp", Fn(INTERNAL_CALL_Populate_Internal_cpp)},
    {"QuarnEngine.TextGenerator::INTERNAL_get_rectExtents", Fn(INTERNAL_get_rectExtents)},
    {"QuarnEngine.TextGenerator::get_vertexCount", Fn(get_vertexCount)},
    {"QuarnEngine.TextGenerator::GetVerticesInternal", Fn(GetVerticesInternal)},
    {"QuarnEngine.TextGenerator::GetVerticesArray", Fn(GetVerticesArray)},
    {"QuarnEngine.TextGenerator::get_characterCount", Fn(get_characterCount)},
    {"QuarnEngine.TextGenerator::GetCharactersInternal", Fn(GetCharactersInternal)},
    {"QuarnEngine.TextGenerator::GetCharactersArray", Fn(GetCharactersArray)},
    {"QuarnEngine.TextGenerator::get_lineCount", Fn(get_lineCount)},
    {"QuarnEngine.TextGenerator::GetLinesInternal", Fn(GetLinesInternal)},
    {"QuarnEngine.TextGenerator::GetLinesArray", Fn(GetLinesArray)},
    {"QuarnEngine.TextGenerator::get_fontSizeUsedForBestFit", Fn(get_fontSizeUsedForBestFit)},
};
} // namespace TextGeneratorCalls
} // namespace

// Unlike the helpers above, this stands outside the unnamed namespace, so code in other source
// files can pack script colours with the same rounding: (1, 0.5, 0, 1) becomes (255, 128, 0, 255).
ColorRGBA32 PackScriptColor(float r, float g, float b, float a)
{
    return ColorRGBA32(ChannelByte(r), ChannelByte(g), ChannelByte(b), ChannelByte(a));
}

TextRenderingScriptingClasses& GetTextRenderingScriptingClasses()
{
    // The table is built on first use, which requires a current domain. It is also rebuilt here if
    // ForgetScriptingClasses has run since the last call.
    if (s_Classes == nullptr)
    {
        MakeScriptingClasses();
        // The null test above can succeed several times in one run, as each forgotten table leads
        // back here. The static flag outlives the table and keeps the callbacks from being
        // registered more than once.
        static bool s_DomainCallbacks = false;
        if (!s_DomainCallbacks)
        {
            s_DomainCallbacks = true;
            scripting::RegisterDomainCallbacks(MakeScriptingClasses, ForgetScriptingClasses);
        }
    }
    return *s_Classes;
}

// The call functions have internal linkage, so these tables are how scripts reach them.
// Registering looks up no managed classes; that waits for the first
// GetTextRenderingScriptingClasses call.
void RegisterTextRenderingInternalCalls()
{
    RegisterTable(GUITextCalls::kCalls);
    RegisterTable(TextMeshCalls::kCalls);
    RegisterTable(FontCalls::kCalls);
    RegisterTable(TextGeneratorCalls::kCalls);
    // Connects the font code to the script event: from here on a rebuilt font texture leads to
    // NotifyTextureRebuilt, which checks for itself whether managed code can be called.
    SetFontTextureRebuiltCallback(NotifyTextureRebuilt);
}
