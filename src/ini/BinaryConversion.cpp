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

Lookup<BinaryForm> ProfileFile::binaryForm() const
{
    Lookup<BinaryForm> lookup;
    AtomicFile target(m_path);
    LoadedFile file;
    if (!read(target, file, lookup.error, lookup.notices) || checkFormat(file.content, Binary::Allowed)
        || !isBinaryIni(file.content)) {
        return lookup;
    }
    BinaryForm form;
    form.error = binaryIniToText(file.content).error;
    form.keptPath = keptName(0);
    for (int n = 1; !AtomicFile::nameIsFree(form.keptPath); ++n)
        form.keptPath = keptName(n);
    lookup.found = form;
    return lookup;
}

// <file>.bini, then <file>.bini.1, <file>.bini.2, ...
QString ProfileFile::keptName(int n) const
{
    return n == 0 ? m_path + QStringLiteral(".bini") : m_path + QStringLiteral(".bini.%1").arg(n);
}

ProfileResult ProfileFile::convertFromBinary(const QString &keptPath, QString *keptAs) const
{
    AtomicFile target(m_path);
    if (target.linkError())
        return failure(*target.linkError());
    if (std::optional<QString> r = target.lockFolder(m_lockWait))
        return failure(*r);

    LoadedFile file;
    const std::optional<QString> loaded = target.load(file, m_lockWait, AtomicFile::Access::Write);
    report(file.notices);
    if (loaded) {
        ProfileResult result = failure(*loaded);
        result.notices = file.notices;
        return result;
    }
    if (std::optional<QString> r = checkFormat(file.content, Binary::Allowed))
        return failure(*r);
    if (!file.status || !isBinaryIni(file.content))
        return {std::nullopt, false, -1};
    const BinaryIniText decoded = binaryIniToText(file.content);
    if (!decoded)
        return {ProfileError{m_path, *decoded.error, ProfileError::Action::Convert}, false, -1};
    if (std::optional<QString> r = target.checkWritable(file))
        return failure(*r);
    // The name was free when the user was asked; another program may have
    // taken it since, and its file is never overwritten.
    QString kept = keptPath;
    for (int n = 0; !AtomicFile::nameIsFree(kept); ++n)
        kept = keptName(n);
    if (std::optional<QString> r = target.keepCopy(kept, file))
        return {ProfileError{kept, *r}, false, -1};
    if (keptAs)
        *keptAs = kept;
    const FileStamp copy = AtomicFile::stampAt(kept);

    const AtomicFile::Replaced replaced = target.replace(file, {decoded.text});
    if (replaced.error) {
        // The binary file is still whole: a copy of it would only pile up
        // with each try.
        AtomicFile::discardCopy(kept, copy);
        if (keptAs)
            keptAs->clear();
        return failure(*replaced.error);
    }
    if (replaced.raced)
        return failure(QCoreApplication::translate("ini", "another program changed it during the conversion; the "
                                                          "original as it was read is kept in \"%1\"")
                           .arg(keptPath));
    return {std::nullopt, true, -1};
}

} // namespace ini
