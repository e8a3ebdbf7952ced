// The sectioned key/value store behind every settings file of the system (the main settings,
// the FTP sites, the key maps), and its text format.
//
// A store holds named sections in the order they were added; a section holds key/value pairs in
// the order they were added. Section and key names are matched without regard to case, with the
// full Unicode upper-case mapping (so "straße" and "STRASSE" are the same key); values are kept
// exactly. Setting an existing key changes only its value: its place and the name as first
// written stay.
//
// The text format, written: "[Section]" for each section, then "Key=Value" for each of its pairs;
// no blank lines, no comments; as bytes in the 8-bit code page with CR LF after every line.
// Read: a UTF-8 or UTF-16 byte-order mark selects that encoding, otherwise the 8-bit code page;
// lines end at CR, LF or CR LF; a NUL ends the text. Each line is trimmed of characters of code
// 32 and below; a trimmed "[...]" is a header (an empty name keeps the current section); any
// other line is a pair split at its first "=" ("=x" is a key with an empty value) and belongs to
// the current section, so lines before the first header are dropped. There is no escaping:
// values that may hold line breaks or edge spaces go through WriteText (value escaping) or
// WriteCrypt (scrambling).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

namespace kestra {

// Removes leading and trailing characters of code 32 and below, as the file format does.
QString trimSettingText(const QString& text);

// One entry of a section.
class TNrKeyValuePair {
public:
    TNrKeyValuePair() = default;
    TNrKeyValuePair(const QString& keyName, const QString& keyValue);

    const QString& KeyName() const { return fKeyName; }
    void SetKeyName(const QString& name); // an empty name is ignored
    const QString& SearchName() const { return fKeySearchName; }
    const QString& KeyValue() const { return fKeyValue; }
    void SetKeyValue(const QString& value) { fKeyValue = value; }

    // KeyName + "=" + KeyValue.
    QString Text() const;
    // Parses one line of the file format (see the header comment).
    void SetText(const QString& line);

private:
    QString fKeyName;
    QString fKeySearchName;
    QString fKeyValue;
};

// One section: an ordered list of pairs with distinct (folded) key names.
class TNrKeyValueList {
public:
    explicit TNrKeyValueList(const QString& name = QString());
    TNrKeyValueList(const TNrKeyValueList&) = delete;
    TNrKeyValueList& operator=(const TNrKeyValueList&) = delete;

    const QString& Name() const { return fName; }
    void SetName(const QString& name); // an empty name is ignored
    const QString& SearchName() const { return fSearchName; }
    int Count() const { return static_cast<int>(fKeys.size()); }

    void Clear();
    void Delete(int index); // out of range: nothing
    void DeleteKey(const QString& key);

    int fGetKeyIndex(const QString& key) const;                     // -1 when absent
    QString fGetKeyValue(const QString& key) const;                 // empty when absent
    void fSetKeyValue(const QString& key, const QString& newValue); // empty key: nothing
    QString fGetKeyByIndex(int index) const;                        // empty out of range
    QString fGetValueByIndex(int index) const;                      // empty out of range
    TNrKeyValuePair* fGetPair(int index);                           // null out of range
    const TNrKeyValuePair* fGetPair(int index) const;

    // True when every pair of this section has the same value (case-sensitive) in other, a key
    // that other lacks counting as an empty value there. Keys only other has are not looked at.
    bool CompareTo(const TNrKeyValueList* other) const;

    // Property-style names for the above.
    int KeyIndex(const QString& key) const { return fGetKeyIndex(key); }
    QString Value(const QString& key) const { return fGetKeyValue(key); }
    void SetValue(const QString& key, const QString& value) { fSetKeyValue(key, value); }
    QString Keys(int index) const { return fGetKeyByIndex(index); }
    QString Values(int index) const { return fGetValueByIndex(index); }
    const TNrKeyValuePair* Pairs(int index) const { return fGetPair(index); }

private:
    void reindex();

    std::vector<std::unique_ptr<TNrKeyValuePair>> fKeys;
    QHash<QString, int> fIndex; // search name -> position in fKeys
    QString fName;
    QString fSearchName;
};

// The store.
class TNrKeyValueSections {
public:
    TNrKeyValueSections() = default;
    TNrKeyValueSections(const TNrKeyValueSections&) = delete;
    TNrKeyValueSections& operator=(const TNrKeyValueSections&) = delete;

    int Count() const { return static_cast<int>(fSections.size()); }
    TNrKeyValueList* fGetSectionByIndex(int index); // null out of range
    const TNrKeyValueList* fGetSectionByIndex(int index) const;
    TNrKeyValueList* Sections(int index) { return fGetSectionByIndex(index); }
    const TNrKeyValueList* Sections(int index) const { return fGetSectionByIndex(index); }

    void Clear();
    void AddSection(const QString& section); // appends an empty section unless empty/present
    void DeleteSection(const QString& section);
    void Delete(int index);                    // out of range: nothing
    int IndexOf(const QString& section) const; // -1 when absent or empty
    bool KeyExists(const QString& section, const QString& key) const;

    QString fGetKeyValue(const QString& section, const QString& key) const; // empty when absent
    // Creates the section (at the end) when absent, then sets the key. Empty names: nothing.
    void fSetKeyValue(const QString& section, const QString& key, const QString& newValue);
    QString Value(const QString& section, const QString& key) const { return fGetKeyValue(section, key); }
    void SetValue(const QString& section, const QString& key, const QString& value)
    {
        fSetKeyValue(section, key, value);
    }

    void GetSectionNames(QStringList& list) const;
    void GetKeyNames(const QString& section, QStringList& list) const;
    void GetKeyValues(const QString& section, QStringList& list) const;

    // Clear, then copy every pair of every section of from (sections without keys are not copied).
    void Assign(const TNrKeyValueSections& from);
    // True when every section of this store is in other and compares equal there.
    bool CompareTo(const TNrKeyValueSections* other) const;

    // The text format as lines (SaveToStrings clears the list first), as bytes, on a device and
    // in a file. Loading always clears the store first.
    void SaveToStrings(QStringList& list) const;
    void LoadFromStrings(const QStringList& list);
    QByteArray SaveToBytes() const;
    void LoadFromBytes(const QByteArray& bytes);
    bool SaveToStream(QIODevice* stream) const; // false when missing or the write fails
    bool LoadFromStream(QIODevice* stream);     // false when missing or unreadable

    // Writes through a temporary file that is renamed over the old one, so a failed write
    // (disk full, no permission) leaves the old file exactly as it was and returns false.
    // permissions: 0 keeps the old file's mode; 0600 for files that hold passwords.
    // error, when given, receives the system's reason for a failure.
    bool SaveToFile(const QString& fileName, unsigned permissions = 0, QString* error = nullptr) const;
    // False when the file does not exist or cannot be read; the store is then left as it was.
    bool LoadFromFile(const QString& fileName, QString* error = nullptr);

    // Typed accessors. Readers give the default when the key is absent or its text does not
    // convert; writers store through fSetKeyValue.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    QString ReadText(const QString& section, const QString& key, const QString& defaultValue) const;
    void WriteText(const QString& section, const QString& key, const QString& value);
    // No default: an absent key unscrambles the empty text, which gives an empty result.
    QString ReadCrypt(const QString& section, const QString& key, const QString& keyText) const;
    void WriteCrypt(const QString& section, const QString& key, const QString& value, const QString& keyText);
    int32_t ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const;
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    int64_t ReadInt64(const QString& section, const QString& key, int64_t defaultValue) const;
    void WriteInt64(const QString& section, const QString& key, int64_t value);
    // In the user's number format (QLocale(): its decimal separator), without group separators.
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;
    void WriteFloat(const QString& section, const QString& key, double value);
    // "1" and "0"; reads true exactly for the integer 1, false for any other integer.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    TNrKeyValueList* findSection(const QString& section) const;
    void reindex();

    std::vector<std::unique_ptr<TNrKeyValueList>> fSections;
    QHash<QString, int> fIndex; // search name -> position in fSections
};

} // namespace kestra
