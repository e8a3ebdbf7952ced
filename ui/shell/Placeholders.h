// Placeholders for the features of the window that are not built yet: a module of the feature's
// name whose commands are stubs (disabled) and whose page, if any, shows its caption greyed out.
// The window uses a placeholder for every name in PlaceholderNames() that it is not given a real
// module for.
#pragma once

#include "FeatureModule.h"

#include <QStringList>

#include <memory>

namespace kestra {

QStringList PlaceholderNames();
std::unique_ptr<TFeatureModule> MakePlaceholder(const QString& name);

} // namespace kestra
