// Placeholders for the window's features: for each, a module of the feature's name whose commands
// are stubs (disabled) and whose page, if any, shows its caption greyed out. The window uses the
// placeholder of every name in PlaceholderNames() that it is given no module for, so that menus,
// tool bars and pages stay in their places whichever modules a program links.
#pragma once

#include "FeatureModule.h"

#include <QStringList>

#include <memory>

namespace kestra {

QStringList PlaceholderNames();
std::unique_ptr<TFeatureModule> MakePlaceholder(const QString& name);

} // namespace kestra
