// Visual styles by name: the toolkit's own (QStyleFactory's names) and "Glow", the program's own
// look: Fusion with a dark slate palette and a warm highlight.
#pragma once

#include <QProxyStyle>
#include <QString>
#include <QStringList>

namespace kestra {

inline constexpr char kGlowStyleName[] = "Glow";

class TGlowStyle : public QProxyStyle {
    Q_OBJECT
public:
    TGlowStyle();
    QPalette standardPalette() const override;
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
};

// "Glow" and the toolkit's style names.
QStringList AvailableStyleNames();
// Switches the application to the named style (case-insensitive); false, with the look unchanged,
// when no style has that name.
bool SetApplicationStyle(const QString& name);
// The name of the style in use ("Glow" for ours).
QString ActiveStyleName();

} // namespace kestra
