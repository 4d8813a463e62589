#include "about/WebEngine.h"

#include "about/PageMessage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace about {

void prepareWebEngine()
{
    // Chromium, inside the engine, ends the program when it runs as root with
    // its sandbox on; a user starts the program as root after all.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fputs("Quorvik runs as root: the web engine's sandbox cannot run as root, so it is off "
                   "for this program.\n",
                   stderr);
    }
}

QString webEngineHelper()
{
    // The engine's own search, in its order.
    const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString name = QStringLiteral("/QtWebEngineProcess");
    const QStringList candidates{
        QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + name,
        QLibraryInfo::path(QLibraryInfo::BinariesPath) + name,
        QCoreApplication::applicationDirPath() + name,
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return candidates.first();
}

QString webEngineRefusal(const QString &page)
{
    const QString helper = webEngineHelper();
    if (!QFileInfo::exists(helper)) {
        return pageCannotBeShown(
            page, QStringLiteral("the web engine's helper program %1 does not exist").arg(helper));
    }
    return {};
}

} // namespace about
