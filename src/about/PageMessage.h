#pragma once

#include <QString>
#include <QStringList>

// The one sentence the program and its browser program use when a page of the
// maker's site cannot be shown: "The page PAGE cannot be shown, because WHY.",
// with every page that is lost named in it.
namespace about {

// `why` is the end of the sentence, without its full stop.
QString pageCannotBeShown(const QStringList &pages, const QString &why);

inline QString pageCannotBeShown(const QString &page, const QString &why)
{
    return pageCannotBeShown(QStringList{page}, why);
}

} // namespace about
