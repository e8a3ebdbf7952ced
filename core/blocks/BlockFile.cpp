#include "BlockFile.h"

#include "BlockImage.h"

#include <QFile>

namespace kestra {

namespace {

QString trimRight(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).unicode() <= 32)
        --end;
    return s.left(end);
}

// Splits s (longer than 64 characters) at the last space among its first 64; false when there is
// none. The head loses its trailing white space; the tail starts right after that space.
bool SplitAtLastSpace(const QString& s, QString& head, QString& tail)
{
    qsizetype p = s.left(BlockLineLength).lastIndexOf(QLatin1Char(' '));
    if (p < 0)
        return false;
    head = trimRight(s.left(p + 1));
    tail = s.mid(p + 1);
    return true;
}

} // namespace

bool IsBlockFileName(const QString& FileName)
{
    return FileName.endsWith(QLatin1String(".blk"), Qt::CaseInsensitive);
}

bool LoadBlockFile(const QString& path, QStringList& lines, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFile::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    lines = BlockImageRecords(bytes);
    return true;
}

void NormalizeBlockLines(QStringList& lines)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString rest = trimRight(lines.at(i));
        qsizetype at = i;
        QString head, tail;
        while (rest.size() > BlockLineLength && SplitAtLastSpace(rest, head, tail)) {
            lines[at] = head;
            lines.insert(at + 1, QString());
            ++at;
            rest = tail;
        }
        lines[at] = rest;
    }
}

} // namespace kestra
