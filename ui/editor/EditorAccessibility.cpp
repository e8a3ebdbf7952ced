/*
 * Keeps a process-wide list of attached editors, each watched through a QPointer, and one flag for
 * whether a screen reader listens. The first attach installs two things. One is a factory that
 * hands out plain interfaces while the flag is off. The other is an observer that, on each
 * activation change, sets the flag, resets every live editor's report mask and drops the plain
 * interfaces once a reader starts. Each attach sets its editor's mask from the flag and forwards
 * change reports to onChange.
 */
#include "EditorAccessibility.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <vector>

namespace kestra {

namespace {

struct Attached {
    QPointer<QsciScintilla> editor;
    bool plainInterface = false; // answered by our factory while accessibility was off
};

std::vector<Attached>& attached()
{
    static std::vector<Attached> list;
    return list;
}

// What the last activation change said (a platform without an accessibility bridge tells its
// observers but keeps QAccessible::isActive() false).
bool& screenReaderListens()
{
    // Starts from the platform's state when it is first read.
    static bool listens = QAccessible::isActive();
    return listens;
}

void askForReports(QsciScintilla* editor, bool screenReader)
{
    editor->SendScintilla(QsciScintilla::SCI_SETMODEVENTMASK,
                          screenReader ? (unsigned long)(QsciScintilla::SC_MODEVENTMASKALL)
                                       : (unsigned long)(QsciScintilla::SC_MOD_BEFOREINSERT |
                                                  QsciScintilla::SC_MOD_BEFOREDELETE));
}

QAccessibleInterface* plainWhileNobodyListens(const QString&, QObject* object)
{
    // Returning null leaves the query to Qt's other factories and its default handling.
    if (screenReaderListens())
        return nullptr;
    for (Attached& a : attached())
        if (a.editor && a.editor == object) {
            a.plainInterface = true;
            return new QAccessibleWidget(a.editor, QAccessible::EditableText);
        }
    return nullptr;
}

class ScreenReaderWatch : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        screenReaderListens() = active;
        for (Attached& a : attached()) {
            if (!a.editor)
                continue;
            askForReports(a.editor, active);
            if (active && a.plainInterface) {
                a.plainInterface = false;
                // The cached interface is deleted by its id, so the next query asks the factories
                // again.
                if (QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(a.editor))
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(plain));
            }
        }
    }
};

} // namespace

void AttachEditorAccessibility(QsciScintilla* editor, std::function<void()> onChange)
{
    // Runs once per process, on the first editor attached.
    static const bool installed = [] {
        QAccessible::installFactory(plainWhileNobodyListens);
        QAccessible::installActivationObserver(new ScreenReaderWatch);
        return true;
    }();
    (void)installed;
    // Drops entries whose editor has been destroyed before this one is added.
    std::erase_if(attached(), [](const Attached& a) { return !a.editor; });
    attached().push_back({editor});
    askForReports(editor, screenReaderListens());
    QObject::connect(editor, &QsciScintillaBase::SCN_MODIFIED, editor,
                     [onChange = std::move(onChange)](int, int type) {
                         // With every report on, one insertion sends both a before and an after
                         // notice, so onChange can run twice for it.
                         if (type & (QsciScintilla::SC_MOD_BEFOREINSERT | QsciScintilla::SC_MOD_BEFOREDELETE |
                                     QsciScintilla::SC_MOD_INSERTTEXT | QsciScintilla::SC_MOD_DELETETEXT))
                             onChange();
                     });
}

} // namespace kestra
