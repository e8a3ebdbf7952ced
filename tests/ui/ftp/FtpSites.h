// A site of the FTP sites list as the window tests fill it in.
#pragma once

#include "ftp/FtpConnections.h"

#include <QString>

namespace kestra::test {

inline TFtpConnectionSettings site(const QString& host, const QString& port, const QString& user,
                                   const QString& path = "/")
{
    TFtpConnectionSettings s;
    s.fHostAddress = host;
    s.fHostPort = port;
    s.fUserId = user;
    s.fInitialPath = path;
    return s;
}

} // namespace kestra::test
