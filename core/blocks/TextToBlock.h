// Forth source to blocks. The source is cut into tokens (comments dropped, each token followed by
// one space) and the tokens are laid into 1024-byte blocks of 16 lines of 64 characters, so that a
// word is never split between two blocks: a token that does not fit into the rest of a block moves
// to the next one. Options keep a token on one screen line (word wrap), start every definition at a
// line start, and put a caption comment on line 0 of the first or of every block.
//
// Tokens: a parsing word (":", "CREATE", "VARIABLE", "[']", ...) or a paired word takes the next word
// with it; a string word (".\"", "S\"", ...) takes its string body through the closing quote (at most
// 255 bytes; the byte after the 255th stays in the input). A colon definition that contains
// "CREATE " (upper case only) defines a defining word: its name becomes a paired word for the rest
// of the conversion. Words are compared without regard to ASCII case.
//
// Placement never lets a token byte reach the last two bytes of a block (offsets 1022 and 1023).
// A token too long for even an empty block (over 1022 bytes, or over 958 after a caption line)
// would otherwise move on forever: it is cut at the block boundary instead. The block takes as many
// of its bytes as fit (through offset 1021) and the rest continues at the start of the next block,
// and so on, so the conversion ends and no byte of the token is lost.
//
// The caption name is cut to 54 characters, and further when a long block number would push the
// caption past its 64-character line (a caption cut short would lose its closing ")").
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

namespace kestra {

class TConfigTermOptions;

// Bytes in one block.
constexpr int BlockBytes = 1024;

struct TTextToBlockFlags {
    bool CompileStartsLine = false;          // a definition start begins a screen line
    bool WordWrap = false;                   // a token that would reach column 64 moves down a line
    bool CaptionsAllBlocks = false;          // a caption on every block, not only the first
    bool PrintableCaptionsAllBlocks = false; // ".( ... )" rather than "( ... )" from block 2 on
};

// The whole conversion in memory: the result is a run of whole 1024-byte blocks (empty when the
// source holds no token). An empty CaptionName means no captions.
QByteArray ConvertTextToBlocks(const QString& CaptionName, const QByteArray& Source,
                               const TTextToBlockFlags& Flags, const QStringList& PairedWords);

// The stream form: reads Source from its current position to its end, writes the blocks into Dest
// from position 0 and truncates Dest to what was written (Dest must be a QFile or a QBuffer).
// False when a stream cannot be read or written.
bool ConvertTextToBlocks(const QString& CaptionName, QIODevice& Source, QIODevice& Dest,
                         const TTextToBlockFlags& Flags, const QStringList& PairedWords);

// The flags the options ask for (EditCompileStartsLine, EditWordWrapBlockFile, and
// EditorCaptionBlocks above 1 and above 2).
TTextToBlockFlags TextToBlockFlags(const TConfigTermOptions& Options);

// The caption name for a source file: its name without folder when EditorCaptionBlocks is above
// 0, else empty (no captions).
QString TextToBlockCaptionName(const QString& SourceFileName, int EditorCaptionBlocks);

// The block file named after a source file: the source's name with ".blk" appended (just ".blk"
// for an unnamed document), as the code editor names it.
QString BlockFileNameForSource(const QString& SourceFileName);

// The conversion step of "Transform To Block Editor": the source converted with the options'
// flags and caption, as block lines ready for the block document (records trimmed and split as a
// loaded block file is), and the document's new file name.
struct TBlockTransform {
    QStringList Lines;
    QString FileName;
};
TBlockTransform TransformToBlockEditor(const QByteArray& Source, const QString& SourceFileName,
                                       const QStringList& PairedWords, const TConfigTermOptions& Options);

} // namespace kestra
