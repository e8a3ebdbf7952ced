/*
 * Converts between the caret form the user types and stores and the characters a key sends, and
 * finds the 23 mappable keys by virtual-key code. The map itself lives in a sections store keyed
 * by state name and key name. Mappings are written in canonical caret form and decoded only when a
 * key is pressed. LoadStartupMap sets the file that SaveSettingsFile later writes, so it has to
 * run first.
 */
#include "terminal/MapKeys.h"

#include "platform/FileProblems.h"

#include <QDir>
#include <QFileInfo>

namespace kestra {

// ---- The caret codec ----

QString DecodeKeyMapString(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'^') {
            out += c;
            continue;
        }
        if (++i >= text.size())
            break; // a lone caret at the end gives nothing
        char16_t next = text.at(i).unicode();
        if (next == u'^') {
            out += u'^';
        } else {
            // Lower case folds to upper case, so "^m" and "^M" both give 13.
            if (next >= u'a' && next <= u'z')
                next = next - u'a' + u'A';
            // '@', 'A'..'Z', '[', '\', ']' give the control characters 0..29
            if (next >= u'@' && next <= u']')
                out += QChar(char16_t(next - 64));
            // any other character after a caret is dropped together with it
        }
    }
    return out;
}

QString EncodeKeyMapString(const QString& chars)
{
    QString out;
    out.reserve(chars.size() * 2);
    for (QChar c : chars) {
        // A code below 32 becomes a caret followed by the character 64 above it, e.g. 13 gives
        // "^M" and 27 gives "^[".
        if (c.unicode() < 32) {
            out += u'^';
            out += QChar(char16_t(c.unicode() + 64));
        } else if (c == u'^') {
            out += u"^^";
        } else {
            out += c;
        }
    }
    return out;
}

// For example, typing "^mx^" stores "^Mx": "^m" decodes to 13, the trailing caret is dropped, and
// 13 is encoded again as "^M".
QString CanonicalKeyMapString(const QString& text)
{
    return EncodeKeyMapString(DecodeKeyMapString(text));
}

// ---- Key identities and states ----

const std::array<TMappableKey, MappableKeyCount> MappableKeys = {{
    {38, "Up Arrow"}, {40, "Down Arrow"}, {37, "Left Arrow"}, {39, "Right Arrow"}, {34, "Page Down"},
    {33, "Page Up"},  {36, "Home"},       {35, "End"},        {8, "Backspace"},    {46, "Delete"},
    {45, "Insert"},   {112, "F1"},        {113, "F2"},        {114, "F3"},         {115, "F4"},
    {116, "F5"},      {117, "F6"},        {118, "F7"},        {119, "F8"},         {120, "F9"},
    {121, "F10"},     {122, "F11"},       {123, "F12"},
}};

int MappableKeyIndex(int keyCode)
{
    for (int i = 0; i < MappableKeyCount; ++i)
        if (MappableKeys[i].KeyCode == keyCode)
            return i;
    return -1;
}

TKeyMapState KeyMapStateOf(TKeyShiftState shift)
{
    // Compares the whole modifier set, so Shift together with Ctrl or Alt matches neither test and
    // gives Normal.
    if (shift == ssShift)
        return kms_Shift;
    if (shift == ssCtrl)
        return kms_Ctrl;
    return kms_Normal;
}

QString KeyMapStateName(int state)
{
    switch (state) {
    case kms_Shift:
        return QStringLiteral("Shift");
    case kms_Ctrl:
        return QStringLiteral("Ctrl");
    default:
        // Normal and any out-of-range state get an empty name, so their section is plain "State_".
        return QString();
    }
}

QString KeyMapSectionName(int state)
{
    return QStringLiteral("State_") + KeyMapStateName(state);
}

QString KeyMapLabel(int state, int keyIndex)
{
    // An index outside 0..22 makes at() throw std::out_of_range.
    const QString name = QString::fromLatin1(MappableKeys.at(keyIndex).Name);
    if (state == kms_Normal)
        return name;
    return KeyMapStateName(state) + u'-' + name;
}

} // namespace kestra

namespace kestra {

// ---- The map itself ----

namespace {
QString joinPath(const QString& folder, const QString& name)
{
    // An empty folder leaves the bare file name, which is then resolved against the current
    // directory.
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}
} // namespace

void TTermKeyMap::LoadStartupMap(const QString& keyMapFolder, const QString& defaultsFolder)
{
    // The user's path is kept even when that file is missing, so a later SaveSettingsFile creates
    // it there.
    SettingsFileName = joinPath(keyMapFolder, QString::fromLatin1(DefaultKeyMapFileName));
    QString toRead = SettingsFileName;
    if (!QFileInfo::exists(toRead))
        toRead = joinPath(defaultsFolder, QString::fromLatin1(DefaultKeyMapFileName));
    // The store is cleared before reading, so a missing or unreadable file leaves an empty map; a
    // read failure is reported here but not returned.
    Settings.Clear();
    QString error;
    if (QFileInfo::exists(toRead) && !Settings.LoadFromFile(toRead, &error))
        noteFileProblem(TFileAccess::Read, toRead, error);
}

bool TTermKeyMap::SaveSettingsFile() const
{
    QString error;
    if (Settings.SaveToFile(SettingsFileName, 0, &error))
        return true;
    noteFileProblem(TFileAccess::Write, SettingsFileName, error);
    return false;
}

bool TTermKeyMap::LoadFromFile(const QString& path)
{
    return Settings.LoadFromFile(path);
}

bool TTermKeyMap::SaveToFile(const QString& path) const
{
    return Settings.SaveToFile(path);
}

QString TTermKeyMap::StoredMapping(int state, int keyIndex) const
{
    if (keyIndex < 0 || keyIndex >= MappableKeyCount)
        return QString();
    return Settings.ReadString(KeyMapSectionName(state), QString::fromLatin1(MappableKeys[keyIndex].Name),
                               QString());
}

QString TTermKeyMap::SetMapping(int state, int keyIndex, const QString& typed)
{
    if (keyIndex < 0 || keyIndex >= MappableKeyCount)
        return QString();
    const QString stored = CanonicalKeyMapString(typed);
    // An empty canonical text is written too; it reads back as empty, which the look-ups treat as
    // unmapped.
    Settings.WriteString(KeyMapSectionName(state), QString::fromLatin1(MappableKeys[keyIndex].Name), stored);
    return stored;
}

QString TTermKeyMap::MappKey(int keyWord, TKeyShiftState shift) const
{
    const int index = MappableKeyIndex(keyWord);
    if (index < 0)
        return QString();
    // The stored caret form is decoded on each key press; an unmapped key gives an empty string.
    return DecodeKeyMapString(StoredMapping(KeyMapStateOf(shift), index));
}

bool TTermKeyMap::IsKeyMapped(int keyWord, TKeyShiftState shift) const
{
    const int index = MappableKeyIndex(keyWord);
    // Only the stored text is checked; it is not decoded.
    return index >= 0 && !StoredMapping(KeyMapStateOf(shift), index).isEmpty();
}

} // namespace kestra
