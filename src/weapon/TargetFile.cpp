/*
 * Resolves the run's file on demand: the first call asks `spellings`, and only when it names
 * several paths is the choice asked, once. The answer, chosen or refused, then holds for every
 * later call, and otherwise `file` is asked afresh each time.
 */
#include "weapon/TargetFile.h"

namespace weapon {

TargetFile::TargetFile(FileChoice &choice, std::function<QStringList()> spellings, std::function<QString()> file)
    : m_choice(choice)
    , m_spellings(std::move(spellings))
    , m_file(std::move(file))
{
}

std::optional<QString> TargetFile::operator()()
{
    if (!m_looked) {
        m_looked = true;
        const QStringList paths = m_spellings();
        if (paths.size() > 1) {
            const std::optional<qsizetype> chosen = m_choice.choose(paths);
            // An index outside the list counts as a refusal.
            if (chosen && *chosen >= 0 && *chosen < paths.size())
                m_chosen = paths[*chosen];
            else
                m_refused = true;
        }
    }
    if (m_refused)
        return std::nullopt;
    if (m_chosen)
        return m_chosen;
    return m_file();
}

} // namespace weapon
