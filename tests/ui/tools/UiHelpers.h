// Small helpers of the terminal tools' window tests: answering the message boxes that the code
// under test opens modally, and typing into widgets.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace kestra::test {

// While it lives, answers every message box that shows up with the given button and records
// the texts, in order. The answer can be changed between steps.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer) : fAnswer(answer)
    {
        fTimer.setInterval(20);
        QObject::connect(&fTimer, &QTimer::timeout, [this] { poll(); });
        fTimer.start();
    }
    void setAnswer(QMessageBox::StandardButton answer) { fAnswer = answer; }
    const QStringList& texts() const { return fTexts; }
    int count() const { return int(fTexts.size()); }

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box == fLast)
                continue;
            if (QAbstractButton* b = box->button(fAnswer)) {
                fLast = box;
                fTexts.append(box->text());
                b->click();
            }
        }
    }

    QMessageBox::StandardButton fAnswer;
    QStringList fTexts;
    QPointer<QMessageBox> fLast;
    QTimer fTimer;
};

} // namespace kestra::test
