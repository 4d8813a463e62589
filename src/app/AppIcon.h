#pragma once

#include <QIcon>

namespace app {

// The program's 32x32 icon, shared by all its windows.
QIcon appIcon();

} // namespace app
