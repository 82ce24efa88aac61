// Presets of procedural materials: the text snapshot of every input's value that scripts
// read, and the tolerant line-based reader that applies one.
#include "Runtime/shaders/Material.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The text of one input's value: components joined by commas, a string as it is.
void AppendPresetValue(EngineString& text, const SubstanceInput& input)
{
    // A string is written as it stands, because it has no numeric components to join.
    if (input.internalType == kSubstanceInternalString)
    {
        text += input.value.stringvalue;
        return;
    }
    // A three-component float input holding 0.5, 0.25 and 1 comes out as
    // "0.500000,0.250000,1.000000". Integer types are truncated first, so their text has no
    // decimal point.
    const int32_t count = SubstanceComponentCount(input.internalType);
    const bool integer = IsSubstanceIntegerType(input.internalType);
    for (int32_t i = 0; i < count; ++i)
    {
        char number[256];
        if (integer)
            std::snprintf(number, sizeof(number), "%d", SubstanceTruncate(input.value.scalar[i]));
        else
            std::snprintf(number, sizeof(number), "%f", double(input.value.scalar[i]));
        if (i > 0)
            text += ",";
        text += number;
    }
}

bool Contains(const EngineString& line, const char* fragment) { return std::strstr(line.c_str(), fragment) != nullptr; }
} // namespace

// Splits the quoted value of the named attribute at its commas and returns the number of parts.
// value="1,2,3" gives 3, an empty value gives 0, and "1,,2" keeps the empty middle part while "1,"
// gives just one. SetPreset compares this count with the number of components it expects.
size_t ExtractPresetAttribute(std::vector<EngineString>& parts, const char* attribute, const EngineString& line)
{
    parts.clear();
    const size_t length = std::strlen(attribute);
    const char* text = line.c_str();
    const char* found = length != 0 ? std::strstr(text, attribute) : nullptr;
    // The name counts only when =" follows directly; other occurrences are stepped over. Testing
    // '=' first keeps the second index from passing the terminator.
    while (found != nullptr && !(found[length] == '=' && found[length + 1] == '"'))
        found = std::strstr(found + length, attribute);
    if (found == nullptr)
        return 0;
    EngineString current;
    for (const char* c = found + length + 2;; ++c)
    {
        if (*c == ',')
        {
            parts.push_back(current);
            current = EngineString();
            continue;
        }
        if (*c == '"' || *c == '\0')
            break;
        current += *c;
    }
    if (!current.empty())
        parts.push_back(current);
    return parts.size();
}

// Writes one input per line, since SetPreset reads line by line, and puts the format version on
// the first line, where SetPreset demands it.
EngineString ProceduralMaterial::GetPreset() const
{
    EngineString text(kMemString);
    text += "<sbspresets formatversion=\"1.0\" count=\"1\">\n";
    text += " <sbspreset pkgurl=\"pkg://";
    text += GetName();
    text += "/";
    text += GetName();
    text += "\" description=\"Exported from Quarn\" label=\"quarn\">\n";
    for (const SubstanceInput& input : m_Inputs)
    {
        char number[256];
        text += " <presetinput identifier=\"";
        text += input.name;
        text += "\" uid=\"";
        std::snprintf(number, sizeof(number), "%u", input.internalIdentifier);
        text += number;
        text += "\" type=\"";
        std::snprintf(number, sizeof(number), "%d", input.internalType);
        text += number;
        text += "\" value=\"";
        AppendPresetValue(text, input);
        text += "\"/>\n";
    }
    text += " </sbspreset>\n";
    text += "</sbspresets>\n";
    return text;
}

// Returns false, with nothing changed, only when the first line lacks the format version. After
// that, a line that does not fit is skipped and the result is still true.
bool ProceduralMaterial::SetPreset(const EngineString& preset)
{
    const char* text = preset.c_str();
    const char* lineEnd = std::strchr(text, '\n');
    const EngineString first(text, lineEnd != nullptr ? size_t(lineEnd - text) : std::strlen(text));
    if (!Contains(first, "formatversion=\"1.0\""))
        return false;
    std::vector<EngineString> parts;
    const char* cursor = lineEnd != nullptr ? lineEnd + 1 : text + std::strlen(text);
    while (*cursor != '\0')
    {
        const char* end = std::strchr(cursor, '\n');
        const size_t length = end != nullptr ? size_t(end - cursor) : std::strlen(cursor);
        const EngineString line(cursor, length);
        // The cursor moves on before the checks, so each continue below goes to the next line.
        cursor = end != nullptr ? end + 1 : cursor + length;
        if (line.size() >= 10 && Contains(line, "/sbspreset"))
            break;
        if (line.size() < 11 || !Contains(line, "presetinput"))
            continue;
        if (ExtractPresetAttribute(parts, "identifier", line) != 1)
            continue;
        const SubstanceInput* input = FindInput(parts[0].c_str());
        // These two inputs keep their current values even when the preset lists them.
        if (input == nullptr || input->name == "$normalformat" || input->name == "$outputsize")
            continue;
        const EngineString name = input->name;
        const int32_t internalType = input->internalType;
        // The stored type must equal the input's current one, so a preset from a differently typed
        // input leaves it alone.
        if (ExtractPresetAttribute(parts, "type", line) != 1 || std::atoi(parts[0].c_str()) != internalType || internalType == kSubstanceInternalImage)
            continue;
        const int32_t count = SubstanceComponentCount(internalType);
        if (count <= 0 || ExtractPresetAttribute(parts, "value", line) != size_t(count))
            continue;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t i = 0; i < count; ++i)
            value[i] = float(std::strtod(parts[size_t(i)].c_str(), nullptr));
        // The value is set under the input's own name rather than the text that was looked up.
        // Components the type does not have stay 0.
        SetProceduralVector(name.c_str(), value);
    }
    // One rebuild covers all the values set above.
    RebuildTextures();
    return true;
}
