// "Customise": shows and hides the toolbars and, for each toolbar, the commands it shows. Changes
// take effect at once and are kept in the layout file at close. The dialog stays on top of the
// main window and does not block it.
#pragma once

#include <QDialog>
#include <QList>

#include <functional>

class QAction;
class QToolBar;

namespace kestra {

class TCustomiseDlg : public QDialog {
    Q_OBJECT
public:
    // actionByName finds a command by its action name (the toolbars' default lists hold names).
    TCustomiseDlg(const QList<QToolBar*>& toolBars, std::function<QAction*(const QString&)> actionByName,
                  QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void rebuild();

    QList<QToolBar*> fToolBars;
    std::function<QAction*(const QString&)> fActionByName;
    QWidget* fBody = nullptr;
};

} // namespace kestra
