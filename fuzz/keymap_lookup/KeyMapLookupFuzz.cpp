// A ".kmap" file of any bytes loaded as the key map, then every key press the terminal may look up:
// each of the 23 keys and other key codes under every modifier set. No crash; a key outside the 23
// sends nothing; a mapped key sends the decoded stored text and only a mapped key sends anything;
// a map saved and loaded again answers every look-up the same.
#include "../FuzzRequire.h"
#include "terminal/MapKeys.h"

#include <cstddef>
#include <cstdint>

using namespace kestra;
using kestra::fuzz::require;

namespace {

// The key codes tried: every mappable key and the codes on either side of their ranges.
const int kOtherCodes[] = {0, 8, 13, 32, 34, 41, 44, 47, 111, 124, 255, -1, 0x10000};

void lookUpEverything(const TTermKeyMap& map, QStringList* answers)
{
    for (TKeyShiftState shift = 0; shift < 16; ++shift) {
        for (const TMappableKey& key : MappableKeys) {
            const QString sent = map.MappKey(key.KeyCode, shift);
            const QString stored = map.StoredMapping(KeyMapStateOf(shift), MappableKeyIndex(key.KeyCode));
            require(sent == DecodeKeyMapString(stored), "a key sends its decoded mapping");
            require(map.IsKeyMapped(key.KeyCode, shift) == !stored.isEmpty(), "mapped when something is stored");
            if (answers)
                *answers << sent;
        }
        for (int code : kOtherCodes) {
            if (MappableKeyIndex(code) >= 0)
                continue;
            require(map.MappKey(code, shift).isEmpty(), "another key sends nothing");
            require(!map.IsKeyMapped(code, shift), "another key is not mapped");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TTermKeyMap map;
    map.Settings.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    QStringList answers;
    lookUpEverything(map, &answers);

    TTermKeyMap again;
    again.Settings.LoadFromBytes(map.Settings.SaveToBytes());
    QStringList answersAgain;
    lookUpEverything(again, &answersAgain);
    require(answers == answersAgain, "a saved map answers the same");
    return 0;
}
