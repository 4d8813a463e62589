#include "ini/ProfileFile.h"
namespace ini {
QString ProfileError::message() const { return path + QLatin1String(": ") + reason; }
ProfileFile::ProfileFile(QString path) : m_path(std::move(path)) {}
ProfileResult ProfileFile::setKey(QStringView, QStringView, const std::optional<QString> &, int) const { return {ProfileError{m_path, QStringLiteral("not written yet")}}; }
ProfileResult ProfileFile::appendRecord(QStringView, QStringView, const QString &) const { return {ProfileError{m_path, QStringLiteral("not written yet")}}; }
}
