#pragma once

#include <QString>

// What the program checks before it lets the web engine start. The engine
// does not report a missing helper program: it ends the whole program. So the
// browser windows look for the helper first and refuse with a message instead.
namespace about {

// Readies the web engine for this process; call it before the QApplication
// exists, as the engine reads its settings when it starts. As root, it turns
// the engine's sandbox off (it cannot run as root) and says so on standard
// error.
void prepareWebEngine();

// The web engine's helper program, where the engine will look for it: the file
// that QTWEBENGINEPROCESS_PATH names when it is set; otherwise the first that
// exists of the helper in Qt's program folder, in Qt's binaries folder and
// beside this program, or the first of them when none exists.
QString webEngineHelper();

// Why a new browser window cannot start the engine now, as a sentence for the
// user that names the page; empty when nothing stands in the way.
QString webEngineRefusal(const QString &page);

} // namespace about
