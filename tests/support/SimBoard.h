// Starting kestra-board-sim from a test and talking to it over a plain socket or its pty.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace kestra::test {

// The simulated board as a child process; stopped when this object goes.
class SimBoard {
public:
    enum Log { NoLog, LogReceived };

    // Starts the board with the given options and waits for its "PORT n" or "PTY path" line; port
    // stays 0 and ptyPath empty when it did not come up. With LogReceived the board also logs every
    // byte it receives, for received() and waitReceived().
    explicit SimBoard(QStringList args = {"--no-banner"}, Log log = NoLog)
    {
        if (log == LogReceived) {
            rxLog = logDir.filePath("rx.log");
            args << "--rx-log" << rxLog;
        }
        process.setProgram(binPath("kestra-board-sim"));
        // Ends with the test even when the test dies: the board watches its standard input.
        if (!args.contains("--exit-on-stdin-eof"))
            args << "--exit-on-stdin-eof";
        process.setArguments(args);
        process.start();
        process.waitForStarted(kStartMs);
        waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, kStartMs);
        QByteArray line = process.readLine().trimmed();
        if (line.startsWith("PORT "))
            port = line.mid(5).toInt();
        else if (line.startsWith("PTY "))
            ptyPath = QString::fromLocal8Bit(line.mid(4));
    }
    // Closing its standard input ends the board; one that lingers is killed.
    ~SimBoard()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Everything the board has received so far (LogReceived only).
    QByteArray received() const
    {
        QFile f(rxLog);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool waitReceived(const QByteArray& bytes, int timeoutMs = kStartMs) const
    {
        return waitUntil([&] { return received().contains(bytes); }, timeoutMs);
    }

    // Generous: ctest runs two at a time beside other builds.
    static constexpr int kStartMs = 20000;

    QTemporaryDir logDir;
    QString rxLog;
    QProcess process;
    int port = 0;
    QString ptyPath;
};

// A blocking client end for a socket or a pty, with reads that wait for a condition.
class BoardLink {
public:
    static BoardLink tcp(int port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
            ::close(fd);
            fd = -1;
        }
        return BoardLink(fd);
    }
    static BoardLink pty(const QString& path)
    {
        int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            termios t{};
            ::tcgetattr(fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        return BoardLink(fd);
    }
    explicit BoardLink(int fd) : fd(fd) {}
    BoardLink(BoardLink&& o) noexcept : fd(o.fd), received(std::move(o.received)) { o.fd = -1; }
    ~BoardLink()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool ok() const { return fd >= 0; }
    void send(const QByteArray& bytes)
    {
        (void)!::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    }

    // Reads until `pred(received)` holds or timeoutMs passes; returns pred's last answer.
    template <typename Pred> bool readUntil(Pred pred, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred(received)) {
            int left = timeoutMs - static_cast<int>(t.elapsed());
            if (left <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0)
                continue;
            char buf[65536];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return pred(received);
            received.append(buf, n);
        }
        return true;
    }
    bool readUntilContains(const QByteArray& text, int timeoutMs = 10000)
    {
        return readUntil([&](const QByteArray& r) { return r.contains(text); }, timeoutMs);
    }
    // Everything received so far, and forget it.
    QByteArray take()
    {
        QByteArray r = received;
        received.clear();
        return r;
    }

    int fd = -1;
    QByteArray received;
};

} // namespace kestra::test
