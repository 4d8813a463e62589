#include "ini/Cp1252.h"
namespace ini {
QByteArray toCp1252(QStringView text) { return text.toLatin1(); }
QString fromCp1252(QByteArrayView bytes) { return QString::fromLatin1(bytes); }
}
