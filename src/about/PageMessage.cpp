/*
 * Builds the sentence for lost pages, naming a single page alone or joining several into one list.
 */
#include "about/PageMessage.h"

namespace about {

QString pageCannotBeShown(const QStringList &pages, const QString &why)
{
    if (pages.size() == 1)
        return QStringLiteral("The page %1 cannot be shown, because %2.").arg(pages.first(), why);
    // Pages {a, b, c} give "a, b", then " and c": "The pages a, b and c cannot be shown".
    const QString all = pages.mid(0, pages.size() - 1).join(QStringLiteral(", "))
        + QStringLiteral(" and ") + pages.last();
    return QStringLiteral("The pages %1 cannot be shown, because %2.").arg(all, why);
}

} // namespace about
