// Block images in memory: the ".blk" format without the file. An image is a headerless run of
// 64-byte space-padded line records in the 8-bit code page, 16 records to a block; its length is
// 64 × lines and is not rounded up to whole blocks.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace kestra {

// The lines as an image: each line in the code page, cut to 64 bytes or padded with spaces.
QByteArray BuildBlockImage(const QStringList& Lines);

// The records of an image as 64-character lines (a short last record padded with spaces), the
// rule a block file is read by. Untrimmed: NormalizeBlockLines makes them editor lines.
QStringList BlockImageRecords(const QByteArray& Image);

// The records of an image, trimmed and split as the block editor shows them.
QStringList LoadBlockImage(const QByteArray& Image);

} // namespace kestra
