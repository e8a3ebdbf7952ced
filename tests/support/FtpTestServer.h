// A real FTP server for tests and benchmarks: pyftpdlib (tests/support/ftp_server.py, run with
// /usr/bin/python3) on 127.0.0.1, a free port and a temporary root folder. Three forms: with
// MLSD, LIST only, and explicit FTPS with a certificate made on the spot. The server is killed
// when the object goes (and by the kernel when the test process dies).
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdint>


namespace kestra::test {

class FtpTestServer {
public:
    enum Mode { Mlsd, ListOnly, Ftps };
    static constexpr const char* kUser = "tester";
    static constexpr const char* kPassword = "secret";

    explicit FtpTestServer(Mode mode = Mlsd, const QStringList& extraArgs = {})
    {
        const char* modeName = mode == Mlsd ? "mlsd" : mode == ListOnly ? "list" : "ftps";
        QStringList args{sourcePath(QStringLiteral("tests/support/ftp_server.py")),
                         "--root", fRoot.path(), "--mode", modeName, "--cert-dir", fCertDir.path(),
                         "--user", kUser, "--password", kPassword};
        args += extraArgs;
        fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fProcess.start(QStringLiteral("/usr/bin/python3"), args);
        if (!fProcess.waitForStarted(5000))
            return;
        while (fPort == 0 || (mode == Ftps && fCertFile.isEmpty())) {
            if (!fProcess.canReadLine() && !fProcess.waitForReadyRead(10000))
                return;
            while (fProcess.canReadLine()) {
                const QString line = QString::fromUtf8(fProcess.readLine()).trimmed();
                if (line.startsWith("PORT "))
                    fPort = static_cast<uint16_t>(line.mid(5).toUInt());
                else if (line.startsWith("CERT "))
                    fCertFile = line.mid(5);
            }
        }
    }
    ~FtpTestServer() { stop(); }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    bool running() const { return fPort != 0 && fProcess.state() == QProcess::Running; }
    uint16_t port() const { return fPort; }
    QString root() const { return fRoot.path(); }
    QString path(const QString& relative) const { return fRoot.filePath(relative); }
    QString certFile() const { return fCertFile; }

    void stop()
    {
        if (fProcess.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(fProcess.processId()), SIGCONT);
            fProcess.kill();
            fProcess.waitForFinished(5000);
        }
    }
    // The server stops answering (SIGSTOP) and comes back (SIGCONT).
    void freeze() { ::kill(static_cast<pid_t>(fProcess.processId()), SIGSTOP); }
    void thaw() { ::kill(static_cast<pid_t>(fProcess.processId()), SIGCONT); }

    bool writeFile(const QString& relative, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QByteArray readFile(const QString& relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir fRoot;
    QTemporaryDir fCertDir;
    QProcess fProcess;
    uint16_t fPort = 0;
    QString fCertFile;
};

} // namespace kestra::test
