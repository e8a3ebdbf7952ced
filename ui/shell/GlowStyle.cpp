/*
 * Provides "Glow": a proxy over Fusion whose standard palette is a fixed dark set of colours with
 * one accent colour for highlight, bright text and links. Alongside it are functions that list
 * style names, switch the application's style by name and name the style in use. "Glow" is handled
 * here; every other name goes to QStyleFactory.
 */
#include "GlowStyle.h"

#include <QApplication>
#include <QStyleFactory>

namespace kestra {

// QProxyStyle takes ownership of the Fusion style it is built on.
TGlowStyle::TGlowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QString::fromLatin1(kGlowStyleName));
}

QPalette TGlowStyle::standardPalette() const
{
    const QColor window(0x2b, 0x30, 0x3a), base(0x1f, 0x23, 0x2b), text(0xe6, 0xe9, 0xef);
    const QColor button(0x37, 0x3d, 0x49), glow(0xff, 0xb3, 0x47), disabled(0x7a, 0x80, 0x8c);
    // Colours set without a group apply to every group; the Disabled group is overridden after
    // them.
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, glow);
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(120));
    p.setColor(QPalette::Dark, base.darker(120));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, glow);
    p.setColor(QPalette::HighlightedText, QColor(0x1f, 0x1a, 0x10));
    p.setColor(QPalette::Link, glow);
    // Disabled text of every kind turns grey, and a disabled selection shows the button colour
    // instead of the accent.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, button);
    return p;
}

void TGlowStyle::polish(QPalette& palette)
{
    // Whatever palette it is given is replaced whole, so the look does not depend on the palette
    // in use before.
    palette = standardPalette();
}

QStringList AvailableStyleNames()
{
    QStringList names{QString::fromLatin1(kGlowStyleName)};
    names += QStyleFactory::keys();
    return names;
}

bool SetApplicationStyle(const QString& name)
{
    // Checked before the factory, so "glow" in any case selects this style.
    if (name.compare(QLatin1String(kGlowStyleName), Qt::CaseInsensitive) == 0) {
        auto* style = new TGlowStyle;
        // The application takes ownership of the style; its palette is set as well so every widget
        // gets the dark colours.
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
        return true;
    }
    QStyle* style = QStyleFactory::create(name);
    // An unknown name returns false before anything is changed.
    if (!style)
        return false;
    QApplication::setStyle(style);
    // Each style's own palette replaces the previous one, so leaving Glow does not keep its dark
    // colours.
    QApplication::setPalette(style->standardPalette());
    return true;
}

QString ActiveStyleName()
{
    QStyle* s = QApplication::style();
    if (!s)
        return {};
    // Glow is recognised by its type rather than by name().
    if (qobject_cast<TGlowStyle*>(s))
        return QString::fromLatin1(kGlowStyleName);
    const QString n = s->name();
    // Matching the factory keys case-insensitively returns the factory's spelling ("fusion" gives
    // "Fusion"), the spelling AvailableStyleNames lists.
    for (const QString& key : QStyleFactory::keys())
        if (key.compare(n, Qt::CaseInsensitive) == 0)
            return key;
    return n;
}

} // namespace kestra
