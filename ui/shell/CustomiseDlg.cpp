/*
 * Builds the Customise dialog's body from the toolbars it was given. Each toolbar gets a group
 * with a check box for its visibility and a checkable list of the commands named in its
 * "kestraDefaultActions" property. The body is torn down and rebuilt on every showing, so it
 * matches the toolbars as they are now. Checking or unchecking a command rebuilds that toolbar at
 * once from its default list, keeping the default order and separators. Commands are found by name
 * through the function given to the constructor.
 */
#include "CustomiseDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestra {

TCustomiseDlg::TCustomiseDlg(const QList<QToolBar*>& toolBars,
                             std::function<QAction*(const QString&)> actionByName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), fToolBars(toolBars),
      fActionByName(std::move(actionByName))
{
    setWindowTitle(QStringLiteral("Customise"));
    setObjectName(QStringLiteral("CustomiseDlg"));
    // Not modal, so the main window stays usable while commands are toggled, and each change shows
    // on the toolbar at once.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The scroll area owns fBody; rebuild replaces only fBody's layout and children, never fBody
    // itself.
    fBody = new QWidget;
    scroll->setWidget(fBody);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(460, 520);
}

void TCustomiseDlg::showEvent(QShowEvent* e)
{
    // Rebuilt before the base class shows the dialog, so toolbars shown, hidden or changed
    // elsewhere since the last showing are reflected.
    rebuild();
    QDialog::showEvent(e);
}

void TCustomiseDlg::rebuild()
{
    // The old layout goes first: it is one of fBody's children, so deleting it here keeps the loop
    // from deleting it twice, and fBody must have no layout before a new one is set.
    delete fBody->layout();
    for (QObject* child : fBody->children())
        delete child;
    auto* layout = new QVBoxLayout(fBody);
    for (QToolBar* bar : fToolBars) {
        auto* box = new QGroupBox(bar->objectName(), fBody);
        auto* boxLayout = new QVBoxLayout(box);
        auto* shown = new QCheckBox(QStringLiteral("Show this toolbar"), box);
        // isHidden, not isVisible, so the box follows the toolbar's own setting even when its
        // window is not on screen.
        shown->setChecked(!bar->isHidden());
        connect(shown, &QCheckBox::toggled, bar, &QToolBar::setVisible);
        boxLayout->addWidget(shown);
        auto* list = new QListWidget(box);
        // The pool is the toolbar's full default list of action names, with "-" marking a
        // separator; every command in it is listed, whether the toolbar shows it or not.
        const QStringList pool = bar->property("kestraDefaultActions").toStringList();
        for (const QString& name : pool) {
            // Separators and names that find no action get no list item.
            QAction* a = name == QLatin1String("-") ? nullptr : fActionByName(name);
            if (!a)
                continue;
            // Mnemonic markers are removed for display: "&Open" is listed as "Open".
            auto* item = new QListWidgetItem(a->icon(), QString(a->text()).remove(QLatin1Char('&')), list);
            // The item keeps the action name so the change handler can go back from item to
            // command.
            item->setData(Qt::UserRole, name);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(bar->actions().contains(a) ? Qt::Checked : Qt::Unchecked);
        }
        // Caps the list at one row more than it holds, plus 8 pixels: rows 20 high and 5 items
        // give 20 * 6 + 8 = 128.
        list->setMaximumHeight(list->sizeHintForRow(0) * (list->count() + 1) + 8);
        // The toolbar shows the checked commands in their default order, with the default separators.
        connect(list, &QListWidget::itemChanged, this, [this, bar, list, pool] {
            QSet<QString> on;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->checkState() == Qt::Checked)
                    on.insert(list->item(i)->data(Qt::UserRole).toString());
            bar->clear();
            bool pendingSeparator = false;
            for (const QString& name : pool) {
                if (name == QLatin1String("-")) {
                    // A separator is only pending when the bar already has something, so none
                    // leads. Pool {A, -, B, -, C} with A and C checked gives A | C. With only C
                    // checked it gives C alone.
                    pendingSeparator = !bar->actions().isEmpty();
                } else if (on.contains(name)) {
                    if (pendingSeparator)
                        bar->addSeparator();
                    // Cleared after each command, so one separator at most goes between the
                    // commands that end up next to each other.
                    pendingSeparator = false;
                    bar->addAction(fActionByName(name));
                }
            }
        });
        boxLayout->addWidget(list);
        layout->addWidget(box);
    }
    // The stretch keeps the groups at the top when they are shorter than the scroll area.
    layout->addStretch(1);
}

} // namespace kestra
