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
};

// Asks for the mod folder, starting at the one chosen last time (kept in
// `settings`), else at the Freelancer installation in the user's Wine prefix,
// else at the home folder, and remembers the answer. Nothing when the user
// cancels; the settings are then left as they were.
std::optional<QString> chooseModFolder(FolderChooser &chooser, QSettings &settings);

} // namespace app
