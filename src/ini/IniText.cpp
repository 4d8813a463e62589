#include "ini/IniText.h"
namespace ini::text {
Edit setKey(QByteArrayView c, QByteArrayView, Occurrence, QByteArrayView, std::optional<QByteArrayView>) { return {c.toByteArray(), false, -1}; }
Edit appendSection(QByteArrayView c, QByteArrayView, QByteArrayView, QByteArrayView) { return {c.toByteArray(), false, -1}; }
std::optional<QByteArray> value(QByteArrayView, QByteArrayView, Occurrence, QByteArrayView) { return {}; }
int countSections(QByteArrayView, QByteArrayView) { return 0; }
}
