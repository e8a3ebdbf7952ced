/*
 * Builds the fixed-pitch font chooser: a face list filtered to monospaced scalable fonts, a size
 * list whose items carry their size as data, and a sample label redrawn whenever either list
 * changes. Choose builds the dialog on the caller's face and size, runs it modally and writes Face
 * and Size back through the references only on OK. The constructor sets face and size before the
 * first updateSample, so the sample is right from the start.
 */
#include "config/FontChooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestra {

TFixedFontDialog::TFixedFontDialog(const QString& face, int size, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Font"));
    fFace = new QFontComboBox(this);
    fFace->setFontFilters(QFontComboBox::MonospacedFonts | QFontComboBox::ScalableFonts);
    fFace->setEditable(false); // existing fonts only
    fSize = new QComboBox(this);
    // Item i holds size kMinSize + i, which SetSize relies on to turn a size into an index: 8 is
    // item 0, 22 is item 14.
    for (int s = kMinSize; s <= kMaxSize; ++s)
        fSize->addItem(QString::number(s), s);
    fSample = new QLabel(QStringLiteral("AaBbYyZz 0123 : WORDS ;"), this);
    fSample->setMinimumHeight(48);
    fSample->setFrameShape(QFrame::StyledPanel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Font:"), fFace);
    form->addRow(QStringLiteral("Size:"), fSize);
    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addWidget(fSample);
    all->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(fFace, &QFontComboBox::currentFontChanged, this, &TFixedFontDialog::updateSample);
    connect(fSize, &QComboBox::currentIndexChanged, this, &TFixedFontDialog::updateSample);
    SetFace(face);
    SetSize(size);
    updateSample();
}

QString TFixedFontDialog::Face() const
{
    return fFace->currentFont().family();
}

int TFixedFontDialog::Size() const
{
    return fSize->currentData().toInt();
}

void TFixedFontDialog::SetFace(const QString& face)
{
    // A face that is not installed (or not fixed-pitch) starts the list at the system's own
    // fixed font.
    const int i = fFace->findText(face, Qt::MatchFixedString);
    // findText with MatchFixedString ignores case, so a stored "courier new" still finds "Courier
    // New".
    if (i >= 0)
        fFace->setCurrentIndex(i);
    else
        fFace->setCurrentFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void TFixedFontDialog::SetSize(int size)
{
    // Sizes outside the list are pulled to its ends: 30 becomes 22 (index 14) and 0 becomes 8
    // (index 0).
    fSize->setCurrentIndex(std::clamp(size, kMinSize, kMaxSize) - kMinSize);
}

void TFixedFontDialog::updateSample()
{
    QFont f(Face());
    f.setPointSize(Size());
    fSample->setFont(f);
}

bool TFixedFontDialog::Choose(QWidget* parent, QString& face, int& size)
{
    TFixedFontDialog dlg(face, size, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    face = dlg.Face();
    size = dlg.Size();
    return true;
}

} // namespace kestra
