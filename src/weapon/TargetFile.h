#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace weapon {

// A choice among files, each named by its full path. Returns the index of
// the one chosen, or nullopt when the user chose none.
class FileChoice {
public:
    virtual ~FileChoice() = default;
    virtual std::optional<qsizetype> choose(const QStringList &paths) = 0;
};

// The file one run writes, as WeaponSequence asks for it before each write.
// Where the file is on disk under one name or none, it is `file`, asked
// afresh each time, so a file that another program renamed is followed.
// Where `spellings` names several files (weapon_good.ini beside
// WEAPON_GOOD.INI, or DATA beside Data), the game reads only one of them, and
// the program cannot tell which: the user chooses, once, at the run's first
// need, and the answer holds for the run. A choice refused gives no file.
// A new run is a new TargetFile, which looks again.
class TargetFile {
public:
    TargetFile(FileChoice &choice, std::function<QStringList()> spellings, std::function<QString()> file);

    std::optional<QString> operator()();

private:
    FileChoice &m_choice;
    std::function<QStringList()> m_spellings;
    std::function<QString()> m_file;
    bool m_looked = false;
    bool m_refused = false;
    std::optional<QString> m_chosen;
};

} // namespace weapon
