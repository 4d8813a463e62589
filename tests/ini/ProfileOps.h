#pragma once

// The three writes that the permission and path-fault tests try on each file
// they prepare, and the file they start from.
#include "ini/ProfileFile.h"

#include <QByteArray>
#include <QString>

namespace profileops {

enum class Op { Set, Remove, Append };

const QByteArray kInitial("[Good]\r\nnickname=x\r\nprice=1\r\n");

// Set writes nickname=abc into the first [Good], Remove removes `removedKey`
// from it, Append adds a [Good] record holding nickname=abc.
inline ini::ProfileResult apply(const ini::ProfileFile &file, Op op, QStringView removedKey)
{
    switch (op) {
    case Op::Set:
        return file.setKey(u"Good", u"nickname", QStringLiteral("abc"));
    case Op::Remove:
        return file.setKey(u"Good", removedKey, std::nullopt);
    case Op::Append:
        return file.appendRecord(u"Good", u"nickname", QStringLiteral("abc"));
    }
    return {};
}

} // namespace profileops
