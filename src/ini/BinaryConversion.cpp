#include "ini/ProfileFile.h"

#include "ini/BinaryIni.h"

#include <QCoreApplication>

// The one write that changes every byte of the file, and only with the user's
// consent: a file in the game's binary form becomes text in the game's style.
// Its promise: the original's bytes are complete on disk under a name of
// their own, which never was another file's, before the text takes the
// file's name; a kill at any moment leaves the binary file or the text, and
// the binary bytes always somewhere.
namespace ini {

std::optional<BinaryForm> ProfileFile::binaryForm() const
{
    AtomicFile target(m_path);
    LoadedFile file;
    if (target.linkError() || target.load(file) || checkFormat(file.content, Binary::Allowed)
        || !isBinaryIni(file.content)) {
        return std::nullopt;
    }
    BinaryForm form;
    form.error = binaryIniToText(file.content).error;
    form.keptPath = m_path + QStringLiteral(".bini");
    for (int n = 1; !AtomicFile::nameIsFree(form.keptPath); ++n)
        form.keptPath = m_path + QStringLiteral(".bini.%1").arg(n);
    return form;
}

ProfileResult ProfileFile::convertFromBinary(const QString &keptPath) const
{
    AtomicFile target(m_path);
    if (target.linkError())
        return failure(*target.linkError());
    target.lockFolder();

    LoadedFile file;
    if (std::optional<QString> r = target.load(file))
        return failure(*r);
    if (std::optional<QString> r = checkFormat(file.content, Binary::Allowed))
        return failure(*r);
    if (!file.status || !isBinaryIni(file.content))
        return {std::nullopt, false, -1};
    const BinaryIniText decoded = binaryIniToText(file.content);
    if (!decoded)
        return failure(*decoded.error);
    if (std::optional<QString> r = target.checkWritable(file))
        return failure(*r);
    if (std::optional<QString> r = target.keepCopy(keptPath, file))
        return {ProfileError{keptPath, *r}, false, -1};

    const AtomicFile::Replaced replaced = target.replace(file, {decoded.text});
    if (replaced.error)
        return failure(*replaced.error);
    if (replaced.raced)
        return failure(QCoreApplication::translate("ini", "another program changed it during the conversion; the "
                                                          "original as it was read is kept in \"%1\"")
                           .arg(keptPath));
    return {std::nullopt, true, -1};
}

} // namespace ini
