// The font chooser of the settings dialog: fixed-pitch scalable fonts that exist on this machine,
// in sizes 8 to 22 points.
#pragma once

#include <QDialog>
#include <QFont>

class QComboBox;
class QFontComboBox;
class QLabel;

namespace kestra {

class TFixedFontDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinSize = 8;
    static constexpr int kMaxSize = 22;

    TFixedFontDialog(const QString& face, int size, QWidget* parent = nullptr);

    QString Face() const;
    int Size() const;
    void SetFace(const QString& face);
    void SetSize(int size);

    QFontComboBox* FaceBox() const { return fFace; }
    QComboBox* SizeBox() const { return fSize; }

    // Opens the chooser on face and size; true (and the new ones) on OK.
    static bool Choose(QWidget* parent, QString& face, int& size);

private:
    void updateSample();
    QFontComboBox* fFace;
    QComboBox* fSize;
    QLabel* fSample;
};

} // namespace kestra
