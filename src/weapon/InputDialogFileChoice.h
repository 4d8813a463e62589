#pragma once

#include "weapon/TargetFile.h"

class QWidget;

namespace weapon {

// The choice among several spellings of the goods file as the desktop's
// modal list dialog, titled with the program's name: each file's full path
// on a line, the first one selected; the arrow keys and Return choose, Escape
// or Cancel chooses none.
class InputDialogFileChoice : public FileChoice {
public:
    explicit InputDialogFileChoice(QWidget *parent);
    std::optional<qsizetype> choose(const QStringList &paths) override;

private:
    QWidget *m_parent;
};

} // namespace weapon
