// Machine-bound keys for the stored FTP sites. The file key is derived from the sites file's
// path, this machine's identifier and the name of the program file, so that a sites file copied
// to another machine (or moved elsewhere) does not give up its passwords there. Each site's
// password is scrambled with a site key derived from the file key and the site's name. Keys are
// built afresh each time they are needed and are never written anywhere.
#pragma once

#include <QString>

namespace kestra {

// The machine identifier: /etc/machine-id, else /var/lib/dbus/machine-id (surrounding white
// space removed); an empty string when neither can be read. An unreadable identifier keeps
// giving the same (empty) value, so the keys stay stable on that machine.
QString ReadMachineId();

// The name, without folder, of the program file that is running (/proc/self/exe).
QString applicationFileName();

// 32 lower-case hex digits: MD5 of "F:N:H" where H is the lower-case hex SHA-256 of "F:M:N",
// F the sites file path, M the machine identifier and N the program file name, all as UTF-8.
QString MakeFileKey(const QString& sitesFilePath);
QString MakeFileKey(const QString& sitesFilePath, const QString& machineId, const QString& appFileName);

// 32 lower-case hex digits: MD5 of "fileKey:keyName" as UTF-8.
QString MakeSiteKey(const QString& fileKey, const QString& keyName);

} // namespace kestra
