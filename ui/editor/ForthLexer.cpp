/*
 * A QScintilla custom lexer for Forth text. styleText widens each request to whole lines and hands
 * every line to fHighlighter. It then turns the tokens, counted in UTF-16 units, into styles over
 * byte runs, the unit the editor counts in. ApplyOptions sets fonts, paper and colours from the
 * options. It then calls Restyle, as does any change the highlighter reports through OnChanged, so
 * the editor styles the text again as it paints.
 */
#include "ForthLexer.h"

#include "config/ConfigUnit.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QPalette>

namespace kestra {

namespace {

// The UTF-8 length of a piece of text: QScintilla counts positions in bytes.
int utf8Length(const QChar* p, int n)
{
    int bytes = 0;
    for (int i = 0; i < n; ++i) {
        // A unit below 0x80 is one byte, below 0x800 two, a surrogate pair four, and anything
        // else, a lone surrogate included, three: "é" counts 2 and "€" 3.
        const char16_t u = p[i].unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

} // namespace

QColor ColorFromOption(uint32_t value)
{
    // The lowest byte is red, then green, then blue, and the top byte is ignored: 0x00336699 gives
    // red 0x99, green 0x66, blue 0x33.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

TForthLexer::TForthLexer(QObject* parent) : QsciLexerCustom(parent)
{
    fHighlighter.OnChanged = [this] { Restyle(); };
    // Base words are bold until the options are applied.
    QFont f(QStringLiteral("Courier New"), 10);
    setDefaultFont(f);
    for (int s = 0; s < StyleCount; ++s)
        setFont(f, s);
    QFont bold = f;
    bold.setBold(true);
    setFont(bold, KeyStyle);
    QFont italic = f;
    italic.setItalic(true);
    setFont(italic, CommentStyle);
}

QString TForthLexer::description(int style) const
{
    switch (style) {
    case DefaultStyle: return QStringLiteral("Space");
    case KeyStyle: return QStringLiteral("ReservedWord");
    case SymbolStyle: return QStringLiteral("Symbol");
    case NumberStyle: return QStringLiteral("Number");
    case StringStyle: return QStringLiteral("String");
    case CommentStyle: return QStringLiteral("Comment");
    case IdentifierStyle: return QStringLiteral("Identifier");
    // Any other number gets no description, which QScintilla takes as a style this lexer does not
    // use.
    default: return QString();
    }
}

const char* TForthLexer::wordCharacters() const
{
    // Everything above code 32 belongs to a word (bytes of multi-byte characters count as word
    // characters in Scintilla already).
    static const QByteArray chars = [] {
        QByteArray a;
        for (int c = 33; c < 127; ++c)
            a.append(char(c));
        return a;
    }();
    // The static array is built once and stays alive, so the returned pointer outlives each call,
    // and QByteArray keeps it zero-terminated.
    return chars.constData();
}

int TForthLexer::StyleOf(TtkTokenKind kind)
{
    switch (kind) {
    case tkKey: return KeyStyle;
    case tkSymbol: return SymbolStyle;
    case tkNumber: return NumberStyle;
    case tkString:
    case tkChar: return StringStyle;
    case tkComment: return CommentStyle;
    case tkIdentifier:
    // Tokens of kind tkNull are styled like identifiers. The return after the switch covers values
    // outside the enum.
    case tkNull: return IdentifierStyle;
    case tkSpace: return DefaultStyle;
    }
    return DefaultStyle;
}

void TForthLexer::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start)
        return;
    // Whole lines: from the start line to the end of the line that holds end - 1.
    const long lastLine = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, end - 1);
    // When end falls inside a line, it moves on to the start of the next line, so a token at the
    // range's end is styled whole.
    const int lineEnd = int(ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, lastLine + 1));
    if (lineEnd > end)
        end = lineEnd;
    end = qMin(end, int(ed->SendScintilla(QsciScintilla::SCI_GETLENGTH)));
    // bytes() hands back one terminating zero byte more than asked for.
    const QByteArray bytes = ed->bytes(start, end).left(end - start);
    startStyling(start);
    if (!fHighlighting) {
        setStyling(int(bytes.size()), DefaultStyle);
        return;
    }
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype lineStart = 0;
    while (lineStart < n) {
        qsizetype nl = bytes.indexOf('\n', lineStart);
        // Each line is taken with its newline, so the byte lengths of the lines add up to the
        // whole range.
        const qsizetype next = nl < 0 ? n : nl + 1;
        const QString line = QString::fromUtf8(p + lineStart, next - lineStart);
        // A line of plain ASCII has as many bytes as characters, so its token lengths need no
        // conversion.
        bool ascii = true;
        for (qsizetype i = lineStart; i < next && ascii; ++i)
            ascii = static_cast<unsigned char>(p[i]) < 0x80;
        int styled = 0;
        for (fHighlighter.SetLine(line); !fHighlighter.GetEol(); fHighlighter.Next()) {
            const int pos = fHighlighter.GetTokenPos();
            const int len = fHighlighter.GetTokenLength();
            if (len == 0)
                continue;
            const int byteLen = ascii ? len : utf8Length(line.constData() + pos, len);
            setStyling(byteLen, StyleOf(fHighlighter.GetTokenKind()));
            // Counts the bytes styled so far in the line, for the fill below.
            styled += byteLen;
        }
        // Bytes the decoder replaced (broken UTF-8) keep the plain style.
        if (styled < next - lineStart)
            setStyling(int(next - lineStart) - styled, DefaultStyle);
        lineStart = next;
    }
}

void TForthLexer::Restyle()
{
    // Styling restarts at the top; the editor styles again as it paints, so only what is shown
    // (and the text above it) is scanned, not the whole document at once.
    if (QsciScintilla* ed = editor()) {
        ed->SendScintilla(QsciScintilla::SCI_STARTSTYLING, 0L, 0L);
        ed->viewport()->update();
    }
}

void TForthLexer::ApplyOptions(const TConfigTermOptions& options, const QFont& font)
{
    fHighlighting = options.EditorUseSyntaxHighlighting;
    fHighlighter.SetMaxNumericBase(options.EditorMaxNumericBase);
    const TEditorColours face = editorColours(options);
    const QPalette pal = QApplication::palette();
    // With standard colours the paper and default text come from the application palette;
    // otherwise they come from the configured colours.
    const QColor paper = face.useStandardColours ? pal.color(QPalette::Base) : ColorFromOption(face.background);
    const QColor text = face.useStandardColours ? pal.color(QPalette::Text) : ColorFromOption(face.text);
    setDefaultPaper(paper);
    setDefaultColor(text);
    setDefaultFont(font);
    struct {
        int style;
        uint32_t colour;
    } rows[] = {
        {DefaultStyle, face.text},
        {KeyStyle, options.EditorBaseWordColor},
        {SymbolStyle, options.EditorCompiledWordColor},
        {NumberStyle, options.EditorNumericColor},
        {StringStyle, options.EditorStringColor},
        {CommentStyle, options.EditorCommentColor},
        {IdentifierStyle, options.EditorSymbolColor},
    };
    for (const auto& r : rows) {
        setPaper(paper, r.style);
        // Without highlighting every style takes the text colour and none is italic. The font is
        // set again for each style, which also replaces the bold that the constructor gave
        // keywords.
        setColor(fHighlighting ? ColorFromOption(r.colour) : text, r.style);
        QFont f = font;
        f.setItalic(fHighlighting && r.style == CommentStyle);
        setFont(f, r.style);
    }
    // Restyling makes the new highlighting switch and numeric base apply to text that is already
    // styled.
    Restyle();
}

} // namespace kestra
