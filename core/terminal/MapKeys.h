// The key map: the navigation, editing and function keys can send strings to the board instead
// of themselves. There are three key states, one per modifier (Normal, Shift, Ctrl), each with its
// own mapping for the same 23 keys. The map is a TNrKeyValueSections store: section "State_" +
// state name, key = key name, value = the mapping in its stored (caret-encoded) form; a ".kmap"
// file is that store saved as a file.
//
// Key identities are the Windows virtual-key codes of the 23 keys (Up Arrow = 38 ... F12 = 123);
// the window side turns its own key events into these codes and a modifier set.
//
// The caret codec: in a mapping string "^" introduces a control character ("^M" = 13, "^[" =
// 27, "^^" = "^"). Decoding drops a caret followed by anything else, and a caret at the very end;
// encoding writes every character below 32 as a caret pair and a caret as two carets. What the
// user types is stored as encode(decode(text)), so the store always holds the canonical form.
#pragma once

#include "config/ConfigObject.h"

#include <QString>
#include <array>

namespace kestra {

// ---- The caret codec ----

// Mapping text to the characters it sends.
QString DecodeKeyMapString(const QString& text);
// Characters to the stored form.
QString EncodeKeyMapString(const QString& chars);
// What the store keeps for a typed text: EncodeKeyMapString(DecodeKeyMapString(text)).
QString CanonicalKeyMapString(const QString& text);

// ---- Key identities and states ----

struct TMappableKey {
    int KeyCode;      // Windows virtual-key code
    const char* Name; // the key's name in the store and in the dialog
};

inline constexpr int MappableKeyCount = 23;
extern const std::array<TMappableKey, MappableKeyCount> MappableKeys;

// Index 0..22 of a key code in MappableKeys, -1 for any other key.
int MappableKeyIndex(int keyCode);

enum TKeyMapState { kms_Normal = 0, kms_Shift = 1, kms_Ctrl = 2 };
inline constexpr int KeyMapStateCount = 3;

// The modifiers held with a key (any combination).
enum TKeyShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssMeta = 8 };
using TKeyShiftState = unsigned;

// Shift alone gives Shift, Ctrl alone gives Ctrl, anything else (nothing, Alt, two or more
// modifiers) gives Normal.
TKeyMapState KeyMapStateOf(TKeyShiftState shift);

// "", "Shift", "Ctrl"; the store's section is "State_" + that.
QString KeyMapStateName(int state);
QString KeyMapSectionName(int state);

// The dialog's row label: "Up Arrow" in the Normal state, "Shift-Up Arrow", "Ctrl-F12" otherwise.
QString KeyMapLabel(int state, int keyIndex);

// ---- The map itself ----

// The one key map of the application: the store, where it is kept for the user, and the
// look-ups the terminal's key handler makes for every key.
class TTermKeyMap {
public:
    TNrKeyValueSections Settings;
    QString SettingsFileName; // key map folder + "default.kmap"

    // Start-up: remember keyMapFolder + "default.kmap" as the user's file and load it; when the
    // user has none, load defaultsFolder + "default.kmap" instead (the installation's map). A
    // missing file leaves the map empty.
    void LoadStartupMap(const QString& keyMapFolder, const QString& defaultsFolder);

    // The user's map file, written on every close of the dialog. False when it cannot be written.
    bool SaveSettingsFile() const;

    // A ".kmap" file replaces the whole map; false (and an unchanged map) when it cannot be read.
    bool LoadFromFile(const QString& path);
    bool SaveToFile(const QString& path) const;

    // The stored form for a state and key index (empty when unmapped).
    QString StoredMapping(int state, int keyIndex) const;
    // Stores the canonical form of what the user typed and returns it; an empty result unmaps.
    QString SetMapping(int state, int keyIndex, const QString& typed);

    // The characters to send for a key press, or empty when the key is not one of the 23, or
    // has no mapping in the state the modifiers give.
    QString MappKey(int keyWord, TKeyShiftState shift) const;
    bool IsKeyMapped(int keyWord, TKeyShiftState shift) const;
};

inline constexpr const char* DefaultKeyMapFileName = "default.kmap";

} // namespace kestra
