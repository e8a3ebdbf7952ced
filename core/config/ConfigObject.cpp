/*
 * Implements the sectioned key/value store. TNrKeyValueSections owns TNrKeyValueList sections,
 * each owning TNrKeyValuePair entries, and each level keeps a vector for order beside a QHash from
 * upper-cased name to vector position. Lookups fold the name and go through the hash; an append
 * adds one hash entry, while a delete rebuilds the hash because later positions shift. All writes
 * from the loaders, Assign and the typed writers go through TNrKeyValueSections::fSetKeyValue,
 * which first creates a missing section. Text becomes bytes and back through encodeLines,
 * decodeText and splitLines.
 */
#include "ConfigObject.h"

#include "CGIStringEncode.h"
#include "CryptString.h"
#include "platform/AtomicFile.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>

namespace kestra {

namespace {

// Names are compared by their full Unicode upper-case form.
QString fold(const QString& name)
{
    // toUpper can change the length (ß becomes SS), so the folded form serves only as the hash key
    // and the original name is kept for output.
    return name.toUpper();
}

} // namespace

QString trimSettingText(const QString& text)
{
    // Trims by code value, not QChar::isSpace: control characters go, a no-break space (160)
    // stays. "\t a=b \r" gives "a=b"; a text with nothing to trim is returned unchanged.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return (first == 0 && last == text.size()) ? text : text.mid(first, last - first);
}

// --- TNrKeyValuePair ---

TNrKeyValuePair::TNrKeyValuePair(const QString& keyName, const QString& keyValue) : fKeyValue(keyValue)
{
    SetKeyName(keyName);
}

void TNrKeyValuePair::SetKeyName(const QString& name)
{
    // Ignoring an empty name keeps fKeyName and fKeySearchName in step, so a named entry never
    // loses its hash key.
    if (name.isEmpty())
        return;
    fKeyName = name;
    fKeySearchName = fold(name);
}

QString TNrKeyValuePair::Text() const
{
    return fKeyName + u'=' + fKeyValue;
}

void TNrKeyValuePair::SetText(const QString& line)
{
    const QString s = trimSettingText(line);
    const qsizetype eq = s.indexOf(u'=');
    // eq <= 0 covers a line without "=" and one that starts with it: "=x" becomes the key "=x" and
    // "Width" the key "Width", both with empty values. In the other branch the key part is never
    // empty after trimming, since characters of code 32 and below before the "=" would already
    // have been trimmed off the line.
    if (eq <= 0) {
        SetKeyName(s);
        fKeyValue.clear();
    } else {
        SetKeyName(trimSettingText(s.left(eq)));
        fKeyValue = trimSettingText(s.mid(eq + 1));
    }
}

// --- TNrKeyValueList ---

TNrKeyValueList::TNrKeyValueList(const QString& name)
{
    SetName(name);
}

void TNrKeyValueList::SetName(const QString& name)
{
    if (name.isEmpty())
        return;
    fName = name;
    fSearchName = fold(name);
}

void TNrKeyValueList::Clear()
{
    fKeys.clear();
    fIndex.clear();
}

// Entries after a removed one move down a place, so the whole hash is rebuilt, and Delete costs
// time in proportion to the list's length.
void TNrKeyValueList::reindex()
{
    fIndex.clear();
    for (int i = 0; i < Count(); ++i)
        fIndex.insert(fKeys[i]->SearchName(), i);
}

void TNrKeyValueList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    fKeys.erase(fKeys.begin() + index);
    reindex();
}

void TNrKeyValueList::DeleteKey(const QString& key)
{
    Delete(fGetKeyIndex(key));
}

int TNrKeyValueList::fGetKeyIndex(const QString& key) const
{
    if (key.isEmpty())
        return -1;
    return fIndex.value(fold(key), -1);
}

QString TNrKeyValueList::fGetKeyValue(const QString& key) const
{
    const int i = fGetKeyIndex(key);
    return i < 0 ? QString() : fKeys[i]->KeyValue();
}

void TNrKeyValueList::fSetKeyValue(const QString& key, const QString& newValue)
{
    if (key.isEmpty())
        return;
    const int i = fGetKeyIndex(key);
    // An existing key keeps its place and first spelling: setting "WIDTH" on a key written "Width"
    // changes only the value.
    if (i >= 0) {
        fKeys[i]->SetKeyValue(newValue);
        return;
    }
    fKeys.push_back(std::make_unique<TNrKeyValuePair>(key, newValue));
    // Count() - 1 is the new pair's position only because push_back has already grown the vector.
    fIndex.insert(fKeys.back()->SearchName(), Count() - 1);
}

QString TNrKeyValueList::fGetKeyByIndex(int index) const
{
    const TNrKeyValuePair* p = fGetPair(index);
    return p ? p->KeyName() : QString();
}

QString TNrKeyValueList::fGetValueByIndex(int index) const
{
    const TNrKeyValuePair* p = fGetPair(index);
    return p ? p->KeyValue() : QString();
}

TNrKeyValuePair* TNrKeyValueList::fGetPair(int index)
{
    return (index < 0 || index >= Count()) ? nullptr : fKeys[index].get();
}

const TNrKeyValuePair* TNrKeyValueList::fGetPair(int index) const
{
    return (index < 0 || index >= Count()) ? nullptr : fKeys[index].get();
}

bool TNrKeyValueList::CompareTo(const TNrKeyValueList* other) const
{
    if (!other)
        return false;
    for (const auto& pair : fKeys) {
        // An absent key in other reads as empty, so a section holding a= equals one without a, and
        // A.CompareTo(B) can differ from B.CompareTo(A).
        if (other->fGetKeyValue(pair->KeyName()) != pair->KeyValue())
            return false;
    }
    return true;
}

// --- TNrKeyValueSections ---

TNrKeyValueList* TNrKeyValueSections::fGetSectionByIndex(int index)
{
    return (index < 0 || index >= Count()) ? nullptr : fSections[index].get();
}

const TNrKeyValueList* TNrKeyValueSections::fGetSectionByIndex(int index) const
{
    return (index < 0 || index >= Count()) ? nullptr : fSections[index].get();
}

void TNrKeyValueSections::Clear()
{
    fSections.clear();
    fIndex.clear();
}

void TNrKeyValueSections::reindex()
{
    fIndex.clear();
    for (int i = 0; i < Count(); ++i)
        fIndex.insert(fSections[i]->SearchName(), i);
}

void TNrKeyValueSections::AddSection(const QString& section)
{
    // A duplicate by folded name is ignored, so the first spelling of a section name stays.
    if (section.isEmpty() || IndexOf(section) >= 0)
        return;
    fSections.push_back(std::make_unique<TNrKeyValueList>(section));
    fIndex.insert(fSections.back()->SearchName(), Count() - 1);
}

void TNrKeyValueSections::DeleteSection(const QString& section)
{
    Delete(IndexOf(section));
}

void TNrKeyValueSections::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    fSections.erase(fSections.begin() + index);
    reindex();
}

int TNrKeyValueSections::IndexOf(const QString& section) const
{
    if (section.isEmpty())
        return -1;
    return fIndex.value(fold(section), -1);
}

TNrKeyValueList* TNrKeyValueSections::findSection(const QString& section) const
{
    const int i = IndexOf(section);
    return i < 0 ? nullptr : fSections[i].get();
}

bool TNrKeyValueSections::KeyExists(const QString& section, const QString& key) const
{
    const TNrKeyValueList* s = findSection(section);
    return s && s->fGetKeyIndex(key) >= 0;
}

QString TNrKeyValueSections::fGetKeyValue(const QString& section, const QString& key) const
{
    const TNrKeyValueList* s = findSection(section);
    return s ? s->fGetKeyValue(key) : QString();
}

void TNrKeyValueSections::fSetKeyValue(const QString& section, const QString& key, const QString& newValue)
{
    if (section.isEmpty() || key.isEmpty())
        return;
    AddSection(section);
    // AddSection has made the section present, and both names were checked non-empty, so
    // findSection cannot give null here.
    findSection(section)->fSetKeyValue(key, newValue);
}

void TNrKeyValueSections::GetSectionNames(QStringList& list) const
{
    list.clear();
    for (const auto& s : fSections)
        list.append(s->Name());
}

void TNrKeyValueSections::GetKeyNames(const QString& section, QStringList& list) const
{
    list.clear();
    if (const TNrKeyValueList* s = findSection(section)) {
        for (int i = 0; i < s->Count(); ++i)
            list.append(s->Keys(i));
    }
}

void TNrKeyValueSections::GetKeyValues(const QString& section, QStringList& list) const
{
    list.clear();
    if (const TNrKeyValueList* s = findSection(section)) {
        for (int i = 0; i < s->Count(); ++i)
            list.append(s->Values(i));
    }
}

void TNrKeyValueSections::Assign(const TNrKeyValueSections& from)
{
    // Without this check Clear would empty the source before it is copied.
    if (&from == this)
        return;
    Clear();
    // Copying pair by pair through fSetKeyValue creates a section only when a key is written into
    // it, so a source section without keys is not copied.
    for (const auto& s : from.fSections) {
        for (int i = 0; i < s->Count(); ++i)
            fSetKeyValue(s->Name(), s->Keys(i), s->Values(i));
    }
}

bool TNrKeyValueSections::CompareTo(const TNrKeyValueSections* other) const
{
    if (!other)
        return false;
    for (const auto& s : fSections) {
        // findSection gives null for a section other lacks, and the list's CompareTo answers false
        // to null, so even an empty section missing from other makes the stores differ.
        if (!s->CompareTo(other->findSection(s->Name())))
            return false;
    }
    return true;
}

// --- the text format ---

void TNrKeyValueSections::SaveToStrings(QStringList& list) const
{
    list.clear();
    for (const auto& s : fSections) {
        // The header and Text join the stored names and values unchanged, so nothing is escaped
        // here.
        list.append(u'[' + s->Name() + u']');
        for (int i = 0; i < s->Count(); ++i)
            list.append(s->fGetPair(i)->Text());
    }
}

void TNrKeyValueSections::LoadFromStrings(const QStringList& list)
{
    Clear();
    QString current;
    for (const QString& raw : list) {
        const QString line = trimSettingText(raw);
        if (line.isEmpty())
            continue;
        // A header needs both brackets after trimming: "[" alone or "[x" is read as a pair, and "[
        // ]" trims to an empty name that keeps the current section.
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            const QString name = trimSettingText(line.mid(1, line.size() - 2));
            if (!name.isEmpty())
                current = name;
            continue;
        }
        if (current.isEmpty())
            continue; // lines before the first header belong nowhere
        TNrKeyValuePair pair;
        pair.SetText(line);
        // A repeated key only replaces the value: "[A]", "w=1", "w=2" leaves one pair w=2, and a
        // later "[a]" header adds to section A.
        fSetKeyValue(current, pair.KeyName(), pair.KeyValue());
    }
}

QByteArray TNrKeyValueSections::SaveToBytes() const
{
    QStringList lines;
    SaveToStrings(lines);
    return encodeLines(lines);
}

void TNrKeyValueSections::LoadFromBytes(const QByteArray& bytes)
{
    QString text = decodeText(bytes);
    // The text is cut at its first NUL before it is split into lines, so everything after the NUL
    // is ignored.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    LoadFromStrings(splitLines(text));
}

bool TNrKeyValueSections::SaveToStream(QIODevice* stream) const
{
    if (!stream)
        return false;
    const QByteArray bytes = SaveToBytes();
    // A short write counts as failure; the device is neither flushed nor closed here.
    return stream->write(bytes) == bytes.size();
}

bool TNrKeyValueSections::LoadFromStream(QIODevice* stream)
{
    if (!stream || !stream->isReadable())
        return false;
    // LoadFromBytes clears the store first, so a device with nothing left to read leaves the store
    // empty and still gives true.
    LoadFromBytes(stream->readAll());
    return true;
}

bool TNrKeyValueSections::SaveToFile(const QString& fileName, unsigned permissions, QString* error) const
{
    return writeFileAtomic(fileName, SaveToBytes(), permissions, error);
}

bool TNrKeyValueSections::LoadFromFile(const QString& fileName, QString* error)
{
    QFile f(fileName);
    // The type check comes before open, so a missing path or a folder gets its own reason; the
    // store changes only after a complete read, at LoadFromBytes.
    if (!QFileInfo(f).isFile()) {
        if (error)
            *error = QFileInfo::exists(fileName) ? QStringLiteral("it is not a file")
                                                 : QStringLiteral("it does not exist");
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    LoadFromBytes(bytes);
    return true;
}

// --- typed accessors ---

QString TNrKeyValueSections::ReadString(const QString& section, const QString& key,
                                        const QString& defaultValue) const
{
    const TNrKeyValueList* s = findSection(section);
    // A single lookup lets an existing empty value come back as empty instead of as the default.
    const int i = s ? s->fGetKeyIndex(key) : -1;
    return i < 0 ? defaultValue : s->Values(i);
}

void TNrKeyValueSections::WriteString(const QString& section, const QString& key, const QString& value)
{
    fSetKeyValue(section, key, value);
}

QString TNrKeyValueSections::ReadText(const QString& section, const QString& key,
                                      const QString& defaultValue) const
{
    // The default is given back as passed; only stored text goes through UnescapeValue.
    return KeyExists(section, key) ? UnescapeValue(fGetKeyValue(section, key)) : defaultValue;
}

void TNrKeyValueSections::WriteText(const QString& section, const QString& key, const QString& value)
{
    fSetKeyValue(section, key, EscapeValue(value));
}

QString TNrKeyValueSections::ReadCrypt(const QString& section, const QString& key,
                                       const QString& keyText) const
{
    // An absent key passes the empty text to UnscrambleText.
    return UnscrambleText(keyText, fGetKeyValue(section, key));
}

void TNrKeyValueSections::WriteCrypt(const QString& section, const QString& key, const QString& value,
                                     const QString& keyText)
{
    fSetKeyValue(section, key, ScrambleText(keyText, value));
}

int32_t TNrKeyValueSections::ReadInteger(const QString& section, const QString& key,
                                         int32_t defaultValue) const
{
    if (!KeyExists(section, key))
        return defaultValue;
    bool ok = false;
    // toInt fails on extra text or a value outside int, e.g. "12px" or "3000000000", and the
    // default is given then.
    const int v = fGetKeyValue(section, key).toInt(&ok, 10);
    return ok ? v : defaultValue;
}

void TNrKeyValueSections::WriteInteger(const QString& section, const QString& key, int32_t value)
{
    fSetKeyValue(section, key, QString::number(value));
}

int64_t TNrKeyValueSections::ReadInt64(const QString& section, const QString& key, int64_t defaultValue) const
{
    if (!KeyExists(section, key))
        return defaultValue;
    bool ok = false;
    const qlonglong v = fGetKeyValue(section, key).toLongLong(&ok, 10);
    return ok ? v : defaultValue;
}

void TNrKeyValueSections::WriteInt64(const QString& section, const QString& key, int64_t value)
{
    // The cast selects QString::number's qlonglong overload, whatever type int64_t is on the
    // platform.
    fSetKeyValue(section, key, QString::number(static_cast<qlonglong>(value)));
}

double TNrKeyValueSections::ReadFloat(const QString& section, const QString& key, double defaultValue) const
{
    if (!KeyExists(section, key))
        return defaultValue;
    bool ok = false;
    // Parsed with the default locale's separators, the same locale that WriteFloat uses; e.g.
    // under a decimal-comma locale "1,5" reads as 1.5.
    const double v = QLocale().toDouble(fGetKeyValue(section, key), &ok);
    return ok ? v : defaultValue;
}

void TNrKeyValueSections::WriteFloat(const QString& section, const QString& key, double value)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // FloatingPointShortest writes the fewest digits that read back as the same double, e.g. 0.1
    // as "0.1", and OmitGroupSeparator writes 1234567 without grouping.
    fSetKeyValue(section, key, locale.toString(value, 'g', QLocale::FloatingPointShortest));
}

bool TNrKeyValueSections::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    if (!KeyExists(section, key))
        return defaultValue;
    bool ok = false;
    const int v = fGetKeyValue(section, key).toInt(&ok, 10);
    // Only the integer 1 reads true: "2" and "0" give false, while "yes" does not convert and
    // gives the default.
    return ok ? v == 1 : defaultValue;
}

void TNrKeyValueSections::WriteBool(const QString& section, const QString& key, bool value)
{
    fSetKeyValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace kestra
