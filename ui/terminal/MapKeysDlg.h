// "Map Terminal Keys": the dialog that holds the application's key map and edits it. The map
// (core TTermKeyMap) lives as long as the application; the terminal's key handler asks MappKey
// of this dialog for every key, so a change applies at once. Every close writes the map to the
// user's "default.kmap", which therefore always holds the map last used.
//
// Also here: the translation of Qt key events to the 23 key identities and the modifier set.
#pragma once

#include "terminal/MapKeys.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kestra {

// The Windows virtual-key code of a Qt key for the 23 mappable keys (keypad keys included), or 0.
int KeyWordFromQtKey(int qtKey);
// The modifiers of a key event as a TKeyShiftState (the keypad flag is not a modifier).
TKeyShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers);

class TMapTermKeys : public QDialog {
    Q_OBJECT
public:
    // Loads the user's map (key map folder + "default.kmap"), or the installation's one from the
    // defaults folder when the user has none. Empty folders: the folders of the settings.
    explicit TMapTermKeys(QWidget* parent = nullptr, const QString& keyMapFolder = QString(),
                          const QString& defaultsFolder = QString());

    TTermKeyMap& KeyMap() { return fKeyMap; }
    TNrKeyValueSections& Settings() { return fKeyMap.Settings; }
    const QString& SettingsFileName() const { return fKeyMap.SettingsFileName; }
    int MaxLableWidth() const { return fMaxLableWidth; }

    QString MappKey(int KeyWord, TKeyShiftState Shift) const { return fKeyMap.MappKey(KeyWord, Shift); }
    bool IsKeyMapped(int KeyWord, TKeyShiftState Shift) const { return fKeyMap.IsKeyMapped(KeyWord, Shift); }
    // The same for a Qt key event; empty for any key that is not one of the 23.
    QString MappKey(const QKeyEvent* event) const;

    // The state shown (kms_Normal, kms_Shift, kms_Ctrl) and the selected key row (-1: none).
    int SelectedState() const;
    void SetSelectedState(int state);
    int SelectedKey() const;
    void SetSelectedKey(int keyIndex);

    void UpdateAct();
    // "Load"/"Save" with a file already chosen (the buttons ask for one first).
    bool LoadKeyMapFile(const QString& path);
    bool SaveKeyMapFile(const QString& path);

    // How the buttons choose a file; replaced by tests. Gets true for saving.
    std::function<QString(bool save)> ChooseFile;

    QListWidget* List() const { return fList; }
    QLineEdit* MappingField() const { return fMapping; }
    QPushButton* UpdateButton() const { return fUpdate; }
    QPushButton* DoneButton() const { return fDone; }

    void done(int r) override;

private:
    void fillList();
    QString chooseFileWithDialog(bool save);

    TTermKeyMap fKeyMap;
    int fMaxLableWidth = 0;
    QString fLastFolder;
    QListWidget* fList;
    QButtonGroup* fStates;
    QLineEdit* fMapping;
    QPushButton* fUpdate;
    QPushButton* fLoad;
    QPushButton* fSave;
    QPushButton* fDone;
};

} // namespace kestra
