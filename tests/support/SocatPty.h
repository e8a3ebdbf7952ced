// A socat pty whose other end is a board's TCP port on loopback: a window or the connection manager
// opens the link as a serial device. kill() ends socat at once, as an unplugged adapter vanishes;
// the destructor lets it end quietly first.
#pragma once

#include "TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kestra::test {

class SocatPty {
public:
    SocatPty(const QString& link, int port)
    {
        process.start(QStringLiteral("socat"), {QStringLiteral("PTY,link=%1,raw,echo=0").arg(link),
                                                QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
        process.waitForStarted(10000);
        waitUntil([&] { return QFileInfo::exists(link); }, 15000);
    }
    ~SocatPty()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000))
            kill();
    }
    SocatPty(const SocatPty&) = delete;
    SocatPty& operator=(const SocatPty&) = delete;

    void kill()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(3000);
    }

    QProcess process;
};

} // namespace kestra::test
