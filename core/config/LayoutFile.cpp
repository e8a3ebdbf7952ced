/*
 * Serialises a TLayoutFile with QDataStream in a fixed order: magic, version, geometry, state,
 * tool-bar count, then each bar's name, visibility and commands. parseLayout reads that order back
 * and checks the stream status after each group. It holds every count against a fixed cap, and
 * each command count also against the bytes left. It fills a local copy and assigns it to the
 * caller only after the last bar has been read.
 */
#include "LayoutFile.h"

#include <QDataStream>
#include <QIODevice>

namespace kestra {

namespace {

constexpr quint32 kLayoutMagic = 0x4B4C4159; // "KLAY"
constexpr quint32 kLayoutVersion = 1;

// A string list the way QDataStream writes one, read with the count checked against what is left
// of the input, so that a forged count cannot ask for an allocation of gigabytes.
bool readStringList(QDataStream& in, qint64 bytesLeft, QStringList* list)
{
    quint32 count = 0;
    in >> count;
    // Every serialised QString takes at least its 4-byte length prefix, so a count above a quarter
    // of the remaining bytes cannot be genuine. With 40 bytes left, a count of 11 is refused
    // before anything is reserved.
    if (in.status() != QDataStream::Ok || count > kMaxLayoutActions || qint64(count) * 4 > bytesLeft)
        return false;
    QStringList out;
    out.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        QString s;
        in >> s;
        if (in.status() != QDataStream::Ok)
            return false;
        out << s;
    }
    *list = out;
    return true;
}

} // namespace

QByteArray layoutBytes(const TLayoutFile& layout)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Both sides pin the stream format, so a file written by one Qt 6 runtime reads the same under
    // another.
    out.setVersion(QDataStream::Qt_6_0);
    out << kLayoutMagic << kLayoutVersion << layout.geometry << layout.state << qint32(layout.toolBars.size());
    for (const TLayoutToolBar& bar : layout.toolBars)
        out << bar.name << bar.visible << bar.actions;
    return data;
}

bool parseLayout(const QByteArray& bytes, TLayoutFile* layout)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kLayoutMagic || version != kLayoutVersion)
        return false;
    TLayoutFile read;
    qint32 count = 0;
    in >> read.geometry >> read.state >> count;
    // A negative count is refused along with one above kMaxLayoutToolBars, since the loop would
    // otherwise run zero or an unbounded number of times.
    if (in.status() != QDataStream::Ok || count < 0 || count > kMaxLayoutToolBars)
        return false;
    for (qint32 i = 0; i < count; ++i) {
        TLayoutToolBar bar;
        in >> bar.name >> bar.visible;
        if (in.status() != QDataStream::Ok ||
            !readStringList(in, bytes.size() - in.device()->pos(), &bar.actions))
            return false;
        read.toolBars << bar;
    }
    *layout = read;
    return true;
}

} // namespace kestra
