/*
 * Each call makes a new QIcon from one fixed Qt resource path.
 */
#include "app/AppIcon.h"

namespace app {

QIcon appIcon()
{
    return QIcon(QStringLiteral(":/quorvik/quorvik.png"));
}

} // namespace app
