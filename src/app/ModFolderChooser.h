#pragma once

#include <QString>

#include <optional>

class QSettings;

namespace app {

// Asks the user for a folder; an empty result means the user cancelled.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual QString chooseFolder(const QString &title, const QString &startFolder) = 0;
    // Tells the user why the folder chosen cannot be used.
    virtual void tell(const QString &message) = 0;
};

// Asks for the mod folder, starting at the one chosen last time (kept in
// `settings`), else at the Freelancer installation in the user's Wine prefix,
// else at the home folder, and remembers the answer. Nothing when the user
// cancels; the settings are then left as they were. A folder whose name the
// chooser cannot give exactly (a byte that is not UTF-8, which it shows as
// U+FFFD) is neither used nor remembered: the user is told to give it on the
// command line, and asked again.
std::optional<QString> chooseModFolder(FolderChooser &chooser, QSettings &settings);

} // namespace app
