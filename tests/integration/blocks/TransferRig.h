// A block transfer on the real link to the simulated board: the connection manager, the session
// and a user who answers the question and presses the action button as each case says.
#pragma once

#include "SimBoard.h"

#include "blocks/BlockTransferSession.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace kestra::test {

struct TransferResult {
    TTransferEnd kind = tre_Cancelled;
    QString text;
    bool finished = false;
    QByteArray data;       // the download's file
    bool gaveBack = false; // OnRxByte is the terminal's again
};

// socat's pty in front of the board's TCP port: the serial path with a real tty in between.
class SocatBridge {
public:
    explicit SocatBridge(int port)
    {
        path = dir.filePath("board");
        proc.start("socat", {QStringLiteral("pty,raw,echo=0,link=") + path,
                             QStringLiteral("tcp:127.0.0.1:%1").arg(port)});
        proc.waitForStarted(10000);
        waitUntil([&] { return QFile::exists(path); }, 10000);
    }
    ~SocatBridge()
    {
        proc.terminate();
        proc.waitForFinished(5000);
    }
    QTemporaryDir dir;
    QString path;
    QProcess proc;
};

struct TransferUser {
    bool upload = true;
    QByteArray source;        // upload
    int first = 0, count = 1; // count: download
    std::uint8_t pad = ' ';
    bool answerOk = true;
    QString software; // the transfer software file ("" for the installed one)
};

class TransferRig {
public:
    // Connects to the board over TCP, or through a socat pty when viaPty.
    explicit TransferRig(int port, bool viaPty = false)
    {
        connection.OnRxByte = [this](void*, std::uint8_t b) { terminal.append(char(b)); };
        if (viaPty) {
            bridge = std::make_unique<SocatBridge>(port);
            TComOptions o;
            o.SetBaudRate(Com_br115200);
            connection.OpenComPort(bridge->path, o);
        } else {
            connection.OpenTcpPort("127.0.0.1", QString::number(port));
            waitUntil([&] { return connection.IsConnected(); }, 10000);
        }
    }

    TransferResult run(const TransferUser& u)
    {
        TransferResult r;
        QByteArray bytes = u.source;
        QBuffer stream(&bytes);
        stream.open(u.upload ? QIODevice::ReadOnly : QIODevice::WriteOnly);
        {
            TBlockTransferSession session(connection);
            TBlockTransfer& t = session.Engine();
            bool pressed = false;
            session.OnViewChanged = [&] {
                if (t.State() != trs_Ready || pressed)
                    return;
                pressed = true;
                QTimer::singleShot(0, [&] {
                    t.SetPadByte(u.pad);
                    t.SetFirstBlock(u.first);
                    t.SetSourceBlocks(u.count);
                    t.Action();
                });
            };
            session.OnQuestion = [&](const QString&) {
                QTimer::singleShot(0, [&] { t.AnswerQuestion(u.answerOk); });
            };
            session.OnFinished = [&](TTransferEnd k, const QString& text) {
                r.finished = true;
                r.kind = k;
                r.text = text;
            };
            const QString software = !u.software.isEmpty() ? u.software
                                     : u.upload            ? UploadSoftwareFile()
                                                           : DownloadSoftwareFile();
            if (u.upload)
                t.InitializeForUpload(&stream, software);
            else
                t.InitializeForDownload(&stream, software);
            waitUntil([&] { return r.finished; }, 30000);
            r.gaveBack = !session.HoldsLink();
        }
        // The terminal's handler is back: whatever the link delivers now reaches it.
        terminal.clear();
        if (connection.OnRxByte)
            connection.OnRxByte(nullptr, '!');
        r.gaveBack = r.gaveBack && terminal == "!";
        terminal.clear();
        r.data = bytes;
        return r;
    }

    std::unique_ptr<SocatBridge> bridge;
    TConnectionMod connection;
    QByteArray terminal;
};

// The transfer software files of the source tree, where the session looks for them.
inline void installTransferSoftware()
{
    const QString folder = sharedDataHome() + "/Orvalin/";
    QDir().mkpath(folder);
    for (const char* name : {"UploadBlock.txt", "SaveBlock.txt"}) {
        QFile::remove(folder + name);
        QFile::copy(sourcePath(QStringLiteral("data/Orvalin/") + name), folder + name);
    }
}

inline QByteArray randomBlocks(int blocks, unsigned seed)
{
    QByteArray b(blocks * 1024, 0);
    for (qsizetype i = 0; i < b.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = char(seed >> 16);
    }
    return b;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files of a round trip: the transfer software installed, a block file of random blocks to
// upload, where it comes back to, and the simulated board's block store.
struct RoundTripFiles {
    explicit RoundTripFiles(unsigned seed, int blocks = 64) : image(randomBlocks(blocks, seed))
    {
        installTransferSoftware();
        written = writeFile(source, image);
    }
    QTemporaryDir dir;
    const QString source = dir.filePath("source.blk"), back = dir.filePath("back.blk"),
                  store = dir.filePath("board.blk");
    const QByteArray image;
    bool written = false;
};

} // namespace kestra::test
