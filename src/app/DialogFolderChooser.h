#pragma once

#include "app/ModFolderChooser.h"

namespace app {

// The desktop's folder chooser.
class DialogFolderChooser : public FolderChooser {
public:
    QString chooseFolder(const QString &title, const QString &startFolder) override;
    void tell(const QString &message) override;
};

} // namespace app
