// What the code editor and the Block Manager offer each other, without either knowing the other's
// class: the window finds a module by name ("CodeEditor", "BlockManager") and casts it to the
// interface it needs; a placeholder implements neither, so a program without the feature gets null
// and the caller does nothing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestra {

// The code editor page as a source of Forth text for the conversion to blocks.
class TCodeEditorSource {
public:
    virtual ~TCodeEditorSource() = default;
    // True when the page holds a document (named or not) that can be converted.
    virtual bool HasSource() const = 0;
    // The document's text as it would be written to its file (code page 1252, CR LF).
    virtual QByteArray SourceBytes() const = 0;
    // The document's file name with its folder, or empty for an unnamed document.
    virtual QString SourceFileName() const = 0;
    // The document's paired words (its ".pairs" list).
    virtual QStringList PairedWords() const = 0;
};

// The Block Manager as the target of "Transform To Block Editor" and the sync options.
class TBlockEditorTarget {
public:
    virtual ~TBlockEditorTarget() = default;
    // Converts the source to blocks and shows them as the Block Manager's document, named
    // blockFileName (the source's name + ".blk"), after the discard question; like opening a file,
    // it empties the undo list, so the new document is not modified.
    virtual void TransformFromSource(const QByteArray& source, const QString& blockFileName,
                                     const QStringList& pairedWords) = 0;
};

} // namespace kestra
