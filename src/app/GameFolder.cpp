#include "app/GameFolder.h"

#include "ini/FileNames.h"

#include <QDir>
#include <QFileInfo>

#include <set>
#include <utility>

#include <sys/stat.h>

namespace app {

namespace {

const QString weaponFile = QStringLiteral("weapon_good.ini");

// The entries of `folder` named `name` without regard to case: the exact
// spelling first, the others in name order, so that the answer does not
// depend on the order in which the file system lists them. (Every file
// query here goes through ini/FileNames.h, which keeps a folder's name
// whose bytes are not UTF-8.)
QStringList entriesIgnoringCase(const QString &folder, const QString &name)
{
    QStringList matches;
    const QStringList entries = ini::folderEntries(folder);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            matches.append(entry);
    }
    if (matches.removeOne(name))
        matches.prepend(name);
    return matches;
}

// `folder`/`names`, each name matched without regard to case, every one but
// the last a folder and the last a file or a folder as asked; spelt as on
// disk, or empty when there is no such path.
QString findIgnoringCase(const QString &folder, const QStringList &names, bool lastIsFile)
{
    if (names.isEmpty())
        return folder;
    const QStringList rest = names.mid(1);
    const bool wantsFile = rest.isEmpty() && lastIsFile;
    for (const QString &match : entriesIgnoringCase(folder, names.first())) {
        const QString path = folder + QLatin1Char('/') + match;
        if (wantsFile ? !ini::isFileAt(path) : !ini::isFolderAt(path))
            continue;
        const QString found = findIgnoringCase(path, rest, lastIsFile);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void collectSpellings(const QString &folder, const QStringList &names, QStringList &found)
{
    const QStringList rest = names.mid(1);
    for (const QString &match : entriesIgnoringCase(folder, names.first())) {
        const QString path = folder + QLatin1Char('/') + match;
        if (rest.isEmpty()) {
            if (!ini::isFolderAt(path))
                found.append(path);
        } else if (ini::isFolderAt(path)) {
            collectSpellings(path, rest, found);
        }
    }
}

} // namespace

QString entryIgnoringCase(const QString &folder, const QString &name)
{
    // Spelt as asked: the common case, without reading the folder.
    if (ini::anythingAt(folder + QLatin1Char('/') + name))
        return name;
    return entriesIgnoringCase(folder, name).value(0);
}

QString weaponFileFolder(const QString &folder)
{
    // Whatever stands there (a folder, which the writer then refuses, or a
    // link whose target the writer creates), the folder holds the file.
    if (!entryIgnoringCase(folder, weaponFile).isEmpty())
        return folder;
    const QString below =
        findIgnoringCase(folder, {QStringLiteral("DATA"), QStringLiteral("EQUIPMENT"), weaponFile}, true);
    if (below.isEmpty())
        return folder;
    return QFileInfo(below).path();
}

QStringList spellingsIgnoringCase(const QString &folder, const QStringList &names)
{
    QStringList found;
    if (names.isEmpty())
        return found;
    collectSpellings(folder, names, found);
    // A link whose target is not there yet is a file of its own.
    std::set<std::pair<dev_t, ino_t>> files;
    QStringList distinct;
    for (const QString &path : std::as_const(found)) {
        struct stat status {};
        if (::stat(ini::fileNameBytes(path).constData(), &status) == 0
            && !files.insert({status.st_dev, status.st_ino}).second)
            continue;
        distinct.append(path);
    }
    return distinct;
}

QString wineFreelancerFolder()
{
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    for (const QString &programFiles : {QStringLiteral("Program Files"), QStringLiteral("Program Files (x86)")}) {
        const QString found = findIgnoringCase(QDir::cleanPath(prefix),
            {QStringLiteral("drive_c"), programFiles, QStringLiteral("Microsoft Games"), QStringLiteral("Freelancer")},
            false);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace app
