/*
 * Converts between editor lines and block images: BuildBlockImage writes each line through the
 * code-page mapping into its own 64-byte slot prefilled with spaces, BlockImageRecords cuts an
 * image back into space-padded 64-character records, and LoadBlockImage passes those records
 * through NormalizeBlockLines.
 */
#include "BlockImage.h"

#include "BlockFile.h"
#include "platform/CodePage.h"

namespace kestra {

QByteArray BuildBlockImage(const QStringList& Lines)
{
    QByteArray image(Lines.size() * BlockLineLength, ' ');
    char* out = image.data();
    for (const QString& line : Lines) {
        // Characters past the 64th are dropped; a shorter line leaves the rest of its slot as
        // spaces.
        const qsizetype n = std::min<qsizetype>(line.size(), BlockLineLength);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(unicodeToCp1252(line.at(i).unicode()));
        out += BlockLineLength;
    }
    return image;
}

QStringList BlockImageRecords(const QByteArray& Image)
{
    QStringList records;
    records.reserve(Image.size() / BlockLineLength + 1);
    for (qsizetype off = 0; off < Image.size(); off += BlockLineLength) {
        QByteArray record = Image.mid(off, BlockLineLength);
        // Only the last record can be short. For example, a 650-byte image ends in a 10-byte
        // record, which gets 54 spaces; full records get none.
        record.append(QByteArray(BlockLineLength - record.size(), ' '));
        records.append(fromCp1252(record));
    }
    return records;
}

QStringList LoadBlockImage(const QByteArray& Image)
{
    QStringList lines = BlockImageRecords(Image);
    NormalizeBlockLines(lines);
    return lines;
}

} // namespace kestra
