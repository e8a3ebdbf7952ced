// The remembered FTP sites: one TFtpConnectionSettings per server (host, port, user, password,
// initial path, option flags), kept most recently used first in a TFtpConnectionList, and stored
// in "Orvalin.Ftp.sites" in the configuration folder.
//
// A site's name everywhere (list entries, the file's section names, an input of its password key)
// is its key name "user@host:port". The file is the sectioned key/value format of the settings
// store; each site's password is scrambled under a site key derived from a file key (bound to the
// file's path, this machine and the program's file name) and the site's key name, so a file copied
// to another machine reads back with unusable passwords and no error. The file is written through
// a temporary file and created readable by its owner only.
//
// The "Manage Connections" window only draws this list: the rules for recording a connection,
// deleting a site and ending an edit live here so that the command line and the tests share them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestra {

class TNrKeyValueSections;

// Option flags of a site (bits of TFtpConnectionSettings::fOptions). Bits 0-2 are what older
// sites files hold; bit 3 is new and left at 0 by those files, so plain FTP stays their default.
enum TFtpSiteOption : uint8_t {
    fso_PassiveMode = 1,         // "Use Passive FTP"
    fso_CaseSensitiveNames = 2,  // "Case Sensitive File Names"
    fso_DisconnectOnClose = 4,   // "Disconnect On Close"
    fso_UseTls = 8,              // "Use TLS": explicit FTPS on control and data connections
};

inline constexpr uint8_t kFtpDefaultSiteOptions = fso_PassiveMode | fso_DisconnectOnClose; // 5

// The password a new site starts with. It comes from the options ("FtpDefaultPassword" in the FTP
// section of the settings, whose default is what boards' FTP servers expect); the program sets it
// after loading its settings. Until then it is that option's default.
QString ftpDefaultSitePassword();
void setFtpDefaultSitePassword(const QString& password);

class TFtpConnectionSettings {
public:
    TFtpConnectionSettings() { InitSettings(); }

    void InitSettings();
    QString GenerateSettingsKeyName() const;
    void Assign(const TFtpConnectionSettings& From) { *this = From; }
    bool IsEqual(const TFtpConnectionSettings& Other) const;
    bool KeyMatches(const TFtpConnectionSettings& Other) const;

    // Writes the site's section (named by its key name). fileKey: see MakeFileKey.
    void SaveToConfig(TNrKeyValueSections& aConfigObject, const QString& fileKey) const;
    // Reads section SecName; false when the store is missing or has no such section. The password
    // is read under the key name of the host, port and user just read, not the section name.
    bool LoadFromConfig(const QString& SecName, const TNrKeyValueSections* aConfigObject,
                        const QString& fileKey);

    // Port as a number: the text when it is a number from 1 to 65535, else 21.
    uint16_t PortNumber() const;
    bool UsesTls() const { return fOptions & fso_UseTls; }

    QString fHostAddress;
    QString fHostPort;
    QString fUserId;
    QString fPassword;
    QString fInitialPath;
    uint8_t fOptions = kFtpDefaultSiteOptions;
    // With "Use TLS": the accepted server's public key as "sha256//<base64 of its SHA-256>", set
    // when the user accepted a certificate that the system's authorities do not vouch for. Empty:
    // the certificate must verify normally. Stored as "TlsPublicKey" only when set.
    QString fTlsPinnedKey;
};

// Texts of the questions the window asks.
QString ftpDeleteSiteQuestion(const QString& keyName);
QString ftpReplaceSiteQuestion(const QString& keyName);
inline constexpr char kFtpSaveChangesQuestion[] = "Save changes to connection information?";

// The most browsed connections menu shows this many sites.
inline constexpr int kFtpConnectionsMenuMax = 24;

class TFtpConnectionList : public QObject {
    Q_OBJECT
public:
    explicit TFtpConnectionList(QObject* parent = nullptr);
    ~TFtpConnectionList() override;

    int Count() const { return static_cast<int>(fSites.size()); }
    // The site at Index, or null when out of range.
    TFtpConnectionSettings* fGerEntry(int Index);
    const TFtpConnectionSettings* fGerEntry(int Index) const;

    // Replaces the list with the file's sites; true when at least one was read. A missing or
    // unreadable file leaves the list as it was. The second form takes the file key itself.
    bool LoadFromFile(const QString& aFileName);
    bool LoadFromFile(const QString& aFileName, const QString& fileKey);
    // Writes all sites (mode 0600, atomically); the store's save result.
    bool SaveToFile(const QString& aFileName) const;
    bool SaveToFile(const QString& aFileName, const QString& fileKey) const;

    // Records a connection: a known site (same key) takes all the given values but keeps its own
    // initial path, and moves to the front; a new site goes in front as given.
    void AddConnection(const TFtpConnectionSettings& CopyFrom);
    void AddConnection(const QString& aHostAdr, const QString& aHostPort, const QString& aUserId,
                       const QString& aPassword, const QString& aInitialPath, uint8_t aOptions);

    // Clears aList and adds the key names in list order, at most MaxEntries when it is above 0.
    void GetConnectionKeys(QStringList& aList, int MaxEntries) const;
    // First site with that host, port and user (exact comparison), or -1.
    int FindExistingKeyEntry(const QString& aHostAdr, const QString& aHostPort, const QString& aUserId) const;
    int FindExistingKeyEntry(const TFtpConnectionSettings& site) const;

    // Removes the site at index. Returns the index to select afterwards: the same index when a
    // site now stands there, else -1. Out of range: nothing, -1.
    int DeleteConnection(int index);
    // Moves the site at index to the front.
    void MoveToFront(int index);

    // Caption of the edit's "Add"/"Update" command for these field values.
    QString AddUpdateCaption(const TFtpConnectionSettings& fields) const;

    // Ends an edit keeping the changes. editingIndex: the edited site's index, or Count() for a new
    // site. confirmReplace(keyName) is asked when the fields' key belongs to another site; false
    // (Cancel) leaves the list as it was. Returns false when nothing changed because of Cancel or a
    // bad index. *selectIndex (optional) receives the index of the first site with the fields'
    // host, port and user, or -1.
    bool KeepEdit(int editingIndex, const TFtpConnectionSettings& fields,
                  const std::function<bool(const QString& keyName)>& confirmReplace, int* selectIndex = nullptr);

    void Clear();

signals:
    // The list's entries or order changed (the list box refreshes).
    void listChanged();

private:
    std::vector<std::unique_ptr<TFtpConnectionSettings>> fSites;
};

} // namespace kestra
