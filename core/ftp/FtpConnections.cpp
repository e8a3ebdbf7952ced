/*
 * Keeps the remembered FTP sites in memory as an ordered list of owned TFtpConnectionSettings,
 * most recently used at index 0, and moves them to and from a sectioned key/value store. A site is
 * identified by host, port and user, and searches compare those three texts exactly. The section
 * name and the password's key come from GenerateSettingsKeyName, which fills empty parts with
 * defaults. AddConnection and KeepEdit bring the changed site to the front through MoveToFront,
 * which emits nothing, so each caller that changes the list emits listChanged itself. The default
 * site password is process-wide state guarded by one mutex.
 */
#include "FtpConnections.h"

#include "config/ConfigObject.h"
#include "config/ConfigUnit.h"
#include "config/EncrypConfig.h"

#include <QFileInfo>
#include <QMutex>

namespace kestra {

namespace {

constexpr char kDefaultHost[] = "127.0.0.1";
constexpr char kDefaultPort[] = "21";

// Guards every read and write of gDefaultPassword, which may be set from one thread while new
// sites are initialised on another.
QMutex gDefaultPasswordLock;
// Null until setFtpDefaultSitePassword first runs, and null means the option's default applies.
// Once allocated, the string is reused for later sets.
QString* gDefaultPassword = nullptr;

// Looks up the FtpDefaultPassword row of the FTP section in the option table. With no such row the
// result is an empty string.
QString optionDefaultPassword()
{
    const TOptionKey* row = findOptionKey(QString::fromLatin1(kFtpSection), QStringLiteral("FtpDefaultPassword"));
    return row ? QString::fromLatin1(row->defaultText) : QString();
}

} // namespace

QString ftpDefaultSitePassword()
{
    QMutexLocker lock(&gDefaultPasswordLock);
    // Returns a copy taken under the lock, so the caller never holds a reference into the shared
    // string.
    return gDefaultPassword ? *gDefaultPassword : optionDefaultPassword();
}

void setFtpDefaultSitePassword(const QString& password)
{
    QMutexLocker lock(&gDefaultPasswordLock);
    // The first set allocates the string, and later sets overwrite it in place.
    if (!gDefaultPassword)
        gDefaultPassword = new QString;
    *gDefaultPassword = password;
}

// The password is read at call time, so a site built before setFtpDefaultSitePassword runs starts
// with the option's default. The pinned key is cleared, so a reset site must verify its
// certificate normally.
void TFtpConnectionSettings::InitSettings()
{
    fHostAddress = QString::fromLatin1(kDefaultHost);
    fHostPort = QString::fromLatin1(kDefaultPort);
    fUserId = QStringLiteral("admin");
    fPassword = ftpDefaultSitePassword();
    fInitialPath = QStringLiteral("/");
    fOptions = kFtpDefaultSiteOptions;
    fTlsPinnedKey.clear();
}

QString TFtpConnectionSettings::GenerateSettingsKeyName() const
{
    // Empty parts are replaced by defaults. For example, user "", host "board" and port "" give
    // "anonymous@board:21". FindExistingKeyEntry compares the raw texts, so a site with port ""
    // and one with port "21" are different entries that share this name.
    QString name = fUserId.isEmpty() ? QStringLiteral("anonymous") : fUserId;
    name += u'@';
    name += fHostAddress.isEmpty() ? QString::fromLatin1(kDefaultHost) : fHostAddress;
    name += u':';
    name += fHostPort.isEmpty() ? QString::fromLatin1(kDefaultPort) : fHostPort;
    return name;
}

bool TFtpConnectionSettings::IsEqual(const TFtpConnectionSettings& Other) const
{
    // Compares all seven fields, password and pinned key included, whereas KeyMatches looks only
    // at the three identity fields.
    return fHostAddress == Other.fHostAddress && fHostPort == Other.fHostPort && fUserId == Other.fUserId &&
           fPassword == Other.fPassword && fInitialPath == Other.fInitialPath && fOptions == Other.fOptions &&
           fTlsPinnedKey == Other.fTlsPinnedKey;
}

bool TFtpConnectionSettings::KeyMatches(const TFtpConnectionSettings& Other) const
{
    return fHostAddress == Other.fHostAddress && fHostPort == Other.fHostPort && fUserId == Other.fUserId;
}

uint16_t TFtpConnectionSettings::PortNumber() const
{
    bool ok = false;
    const int port = fHostPort.trimmed().toInt(&ok);
    // Examples: " 2121 " is trimmed to 2121, while "0", "70000" and "abc" all give 21.
    return ok && port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 21;
}

void TFtpConnectionSettings::SaveToConfig(TNrKeyValueSections& aConfigObject, const QString& fileKey) const
{
    // The section is named by the key name, and the password is scrambled under a key that
    // MakeSiteKey builds from the file key and that same name.
    const QString sec = GenerateSettingsKeyName();
    aConfigObject.WriteString(sec, QStringLiteral("HostAddress"), fHostAddress);
    aConfigObject.WriteString(sec, QStringLiteral("HostPort"), fHostPort);
    aConfigObject.WriteString(sec, QStringLiteral("UserId"), fUserId);
    aConfigObject.WriteCrypt(sec, QStringLiteral("Password"), fPassword, MakeSiteKey(fileKey, sec));
    aConfigObject.WriteString(sec, QStringLiteral("InitialPath"), fInitialPath);
    aConfigObject.WriteInteger(sec, QStringLiteral("Options"), fOptions);
    // An empty pinned key writes nothing, so a later load falls back to an empty string and the
    // site is read as unpinned.
    if (!fTlsPinnedKey.isEmpty())
        aConfigObject.WriteString(sec, QStringLiteral("TlsPublicKey"), fTlsPinnedKey);
}

bool TFtpConnectionSettings::LoadFromConfig(const QString& SecName, const TNrKeyValueSections* aConfigObject,
                                            const QString& fileKey)
{
    // Returns false without touching any field. Otherwise each missing key keeps the field's
    // current value, which is the constructor's default for a fresh object.
    if (!aConfigObject || aConfigObject->IndexOf(SecName) < 0)
        return false;
    const TNrKeyValueSections& c = *aConfigObject;
    fHostAddress = c.ReadString(SecName, QStringLiteral("HostAddress"), fHostAddress);
    fHostPort = c.ReadString(SecName, QStringLiteral("HostPort"), fHostPort);
    fUserId = c.ReadString(SecName, QStringLiteral("UserId"), fUserId);
    // The key name is built from the host, port and user just read. This is the same name
    // SaveToConfig used when it wrote this section from those fields.
    fPassword = c.ReadCrypt(SecName, QStringLiteral("Password"), MakeSiteKey(fileKey, GenerateSettingsKeyName()));
    fInitialPath = c.ReadString(SecName, QStringLiteral("InitialPath"), fInitialPath);
    // Only the low byte is kept. For example, a stored 261 becomes 5.
    fOptions = static_cast<uint8_t>(c.ReadInteger(SecName, QStringLiteral("Options"), kFtpDefaultSiteOptions) & 0xFF);
    // Falls back to empty rather than the current value, so a section without the key always loads
    // unpinned.
    fTlsPinnedKey = c.ReadString(SecName, QStringLiteral("TlsPublicKey"), QString());
    return true;
}

QString ftpDeleteSiteQuestion(const QString& keyName)
{
    return QStringLiteral("Delete settings for \"") + keyName + QStringLiteral("\"?");
}

QString ftpReplaceSiteQuestion(const QString& keyName)
{
    return QStringLiteral("Connection settings for \"") + keyName +
           QStringLiteral("\" already exist, replace existing settings?");
}

TFtpConnectionList::TFtpConnectionList(QObject* parent) : QObject(parent) {}

TFtpConnectionList::~TFtpConnectionList() = default;

TFtpConnectionSettings* TFtpConnectionList::fGerEntry(int Index)
{
    // Bounds-checked, so any index outside 0..Count()-1 gives null instead of indexing the vector.
    return Index >= 0 && Index < Count() ? fSites[Index].get() : nullptr;
}

const TFtpConnectionSettings* TFtpConnectionList::fGerEntry(int Index) const
{
    return Index >= 0 && Index < Count() ? fSites[Index].get() : nullptr;
}

bool TFtpConnectionList::LoadFromFile(const QString& aFileName)
{
    return LoadFromFile(aFileName, MakeFileKey(aFileName));
}

bool TFtpConnectionList::LoadFromFile(const QString& aFileName, const QString& fileKey)
{
    bool anyRead = false;
    TNrKeyValueSections store;
    // The list is cleared only after the store has loaded, so a missing or unreadable file leaves
    // the old sites in place. listChanged is still emitted in every case.
    if (QFileInfo::exists(aFileName) && store.LoadFromFile(aFileName)) {
        fSites.clear();
        for (int i = 0; i < store.Count(); ++i) {
            auto site = std::make_unique<TFtpConnectionSettings>();
            // Sites keep the file's section order. A section that fails to load is skipped and
            // does not count toward the result.
            if (site->LoadFromConfig(store.Sections(i)->Name(), &store, fileKey)) {
                fSites.push_back(std::move(site));
                anyRead = true;
            }
        }
    }
    emit listChanged();
    return anyRead;
}

bool TFtpConnectionList::SaveToFile(const QString& aFileName) const
{
    return SaveToFile(aFileName, MakeFileKey(aFileName));
}

bool TFtpConnectionList::SaveToFile(const QString& aFileName, const QString& fileKey) const
{
    // A fresh store is built from the current list, so a site deleted from the list also
    // disappears from the file. 0600 is passed as the file mode.
    TNrKeyValueSections store;
    for (const auto& site : fSites)
        site->SaveToConfig(store, fileKey);
    return store.SaveToFile(aFileName, 0600);
}

void TFtpConnectionList::AddConnection(const TFtpConnectionSettings& CopyFrom)
{
    const int found = FindExistingKeyEntry(CopyFrom);
    if (found < 0) {
        // A new site goes in front, matching the most-recently-used order.
        fSites.insert(fSites.begin(), std::make_unique<TFtpConnectionSettings>(CopyFrom));
    } else {
        TFtpConnectionSettings& site = *fSites[found];
        const QString keptPath = site.fInitialPath;
        // Assign copies every field, including the pinned key. The initial path is then put back,
        // so only that one field survives from the old entry.
        site.Assign(CopyFrom);
        site.fInitialPath = keptPath;
        MoveToFront(found);
    }
    emit listChanged();
}

void TFtpConnectionList::AddConnection(const QString& aHostAdr, const QString& aHostPort, const QString& aUserId,
                                       const QString& aPassword, const QString& aInitialPath, uint8_t aOptions)
{
    TFtpConnectionSettings site;
    site.fHostAddress = aHostAdr;
    site.fHostPort = aHostPort;
    site.fUserId = aUserId;
    site.fPassword = aPassword;
    site.fInitialPath = aInitialPath;
    site.fOptions = aOptions;
    // A known site keeps the public key its user accepted; the browser does not know it.
    const int found = FindExistingKeyEntry(site);
    if (found >= 0)
        site.fTlsPinnedKey = fSites[found]->fTlsPinnedKey;
    AddConnection(site);
}

void TFtpConnectionList::GetConnectionKeys(QStringList& aList, int MaxEntries) const
{
    aList.clear();
    for (const auto& site : fSites) {
        // A MaxEntries of 0 or less means no limit. With kFtpConnectionsMenuMax (24) and 30 sites,
        // the first 24 names are returned.
        if (MaxEntries > 0 && aList.size() >= MaxEntries)
            break;
        aList.append(site->GenerateSettingsKeyName());
    }
}

int TFtpConnectionList::FindExistingKeyEntry(const QString& aHostAdr, const QString& aHostPort,
                                             const QString& aUserId) const
{
    for (int i = 0; i < Count(); ++i) {
        const TFtpConnectionSettings& s = *fSites[i];
        // A linear, case-sensitive search that returns the first match. "Board" and "board" are
        // therefore different sites.
        if (s.fHostAddress == aHostAdr && s.fHostPort == aHostPort && s.fUserId == aUserId)
            return i;
    }
    return -1;
}

int TFtpConnectionList::FindExistingKeyEntry(const TFtpConnectionSettings& site) const
{
    return FindExistingKeyEntry(site.fHostAddress, site.fHostPort, site.fUserId);
}

int TFtpConnectionList::DeleteConnection(int index)
{
    if (index < 0 || index >= Count())
        return -1;
    fSites.erase(fSites.begin() + index);
    emit listChanged();
    // With 3 sites, deleting index 0 returns 0 (the next site moved up). Deleting index 2 returns
    // -1, because nothing stands there any more.
    return index < Count() ? index : -1;
}

void TFtpConnectionList::MoveToFront(int index)
{
    // Index 0 or an out-of-range index does nothing. No signal is emitted, because callers emit
    // after their own changes.
    if (index <= 0 || index >= Count())
        return;
    auto site = std::move(fSites[index]);
    fSites.erase(fSites.begin() + index);
    fSites.insert(fSites.begin(), std::move(site));
}

QString TFtpConnectionList::AddUpdateCaption(const TFtpConnectionSettings& fields) const
{
    return FindExistingKeyEntry(fields) >= 0 ? QStringLiteral("Update") : QStringLiteral("Add");
}

bool TFtpConnectionList::KeepEdit(int editingIndex, const TFtpConnectionSettings& fields,
                                  const std::function<bool(const QString&)>& confirmReplace, int* selectIndex)
{
    // finish emits only on a change and then looks the fields' key up again, because erasing and
    // moving may have shifted indexes.
    auto finish = [&](bool changed) {
        if (changed)
            emit listChanged();
        if (selectIndex)
            *selectIndex = FindExistingKeyEntry(fields);
        return changed;
    };
    // A null confirmReplace counts as Cancel.
    auto ask = [&] { return confirmReplace && confirmReplace(fields.GenerateSettingsKeyName()); };

    if (editingIndex >= 0 && editingIndex < Count()) {
        TFtpConnectionSettings& edited = *fSites[editingIndex];
        // An unchanged key, or a new key that no other site holds, falls through to a plain assign
        // and move to the front.
        if (!edited.KeyMatches(fields)) {
            // Another site already holding the new key is replaced only on the user's word.
            int other = -1;
            for (int i = 0; i < Count(); ++i) {
                if (i != editingIndex && fSites[i]->KeyMatches(fields)) {
                    other = i;
                    break;
                }
            }
            if (other >= 0) {
                if (!ask())
                    return finish(false);
                edited.Assign(fields);
                // The other site is erased after the edited one has taken the fields.
                fSites.erase(fSites.begin() + other);
                // Erasing before the edited site shifts it down by one. For example, with
                // editingIndex 3 and other 1, the edited site ends at 2, and 2 is what gets moved
                // to the front.
                if (other < editingIndex)
                    --editingIndex;
                MoveToFront(editingIndex);
                return finish(true);
            }
        }
        edited.Assign(fields);
        MoveToFront(editingIndex);
        return finish(true);
    }
    // Count() marks a new site. It goes in front unless its key already exists, in which case the
    // existing entry is overwritten only after confirmation.
    if (editingIndex == Count()) {
        const int existing = FindExistingKeyEntry(fields);
        if (existing < 0) {
            fSites.insert(fSites.begin(), std::make_unique<TFtpConnectionSettings>(fields));
            return finish(true);
        }
        if (!ask())
            return finish(false);
        fSites[existing]->Assign(fields);
        MoveToFront(existing);
        return finish(true);
    }
    // Any other index changes nothing and returns false.
    return finish(false);
}

void TFtpConnectionList::Clear()
{
    fSites.clear();
    emit listChanged();
}

} // namespace kestra
