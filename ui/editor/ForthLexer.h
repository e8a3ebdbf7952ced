// The code editor's colouring on QScintilla: a custom lexer that runs the Forth line scanner
// (core/editor SynHighlighterKestra) over exactly the lines the editor asks for. Lines carry no
// state from one to the next, so a keystroke restyles only from its own line to the end of what is
// visible, never the whole document.
#pragma once

#include "editor/SynHighlighterKestra.h"

#include <Qsci/qscilexercustom.h>

#include <QColor>
#include <QFont>

namespace kestra {

class TConfigTermOptions;

class TForthLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    // Style numbers, one per attribute.
    enum Style { DefaultStyle = 0, KeyStyle, SymbolStyle, NumberStyle, StringStyle, CommentStyle, IdentifierStyle,
                 StyleCount };

    explicit TForthLexer(QObject* parent = nullptr);

    const char* language() const override { return TSynKestraHighlighter::LanguageName; }
    QString description(int style) const override;
    const char* wordCharacters() const override;
    void styleText(int start, int end) override;

    TSynKestraHighlighter& Highlighter() { return fHighlighter; }
    static int StyleOf(TtkTokenKind kind);

    // Colours and fonts from the options: the attribute colours, the comment italic, everything
    // in the editor's font; with highlighting off every style takes the system window colours.
    void ApplyOptions(const TConfigTermOptions& options, const QFont& font);
    bool Highlighting() const { return fHighlighting; }

    // Restyles the whole document (the word lists or the colouring changed).
    void Restyle();

private:
    TSynKestraHighlighter fHighlighter;
    bool fHighlighting = true;
};

// 0x00BBGGRR as a QColor.
QColor ColorFromOption(uint32_t value);

} // namespace kestra
