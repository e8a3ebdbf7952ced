// kestra ftp: list, fetch, store, delete, rename and make or remove folders on an FTP server,
// through the same engine and the same sites file ("Orvalin.Ftp.sites") as the window.
#pragma once

#include <QStringList>

namespace kestra {

int runFtpCommand(const QStringList& args);

} // namespace kestra
