// Helper of tst_ini_crashsafety and tst_ini_flushorder: rewrites the first
// [Good] record's nickname again and again, alternating between a short and a
// long value, or (with --append) appends one new record after another, and
// prints one line after each finished write ("written", or "unchanged" when the
// file already held the value) so the parent can follow its progress. With
// --records it adds whole records the way a New Weapon run does, one key at a
// time, and prints nothing: tst_ini_record runs several at once. With
// --convert it turns a binary file into text once, keeping the original as
// FILE.bini, and prints "written".
// usage: ini_rewrite_helper FILE SHORT_LENGTH LONG_LENGTH [WRITES]
//        ini_rewrite_helper --append FILE [WRITES]
//        ini_rewrite_helper --records FILE TAG RECORDS
//        ini_rewrite_helper --convert FILE
#include "ini/ProfileFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int appendRecords(const char *path, long writes)
{
    const ini::ProfileFile file(QString::fromLocal8Bit(path));
    for (long i = 0; writes < 0 || i < writes; ++i) {
        const ini::ProfileResult result = file.appendRecord(u"Good", u"nickname", QStringLiteral("li_kill"));
        if (!result) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error->message()));
            return 1;
        }
        std::printf("written\n");
        std::fflush(stdout);
    }
    return 0;
}

// Records TAG_0 ... TAG_<count-1>, each with nickname, equipment, category
// and price.
int fillRecords(const char *path, const char *tag, long count)
{
    const ini::ProfileFile file(QString::fromLocal8Bit(path));
    for (long n = 0; n < count; ++n) {
        const QString nickname = QStringLiteral("%1_%2").arg(QString::fromLocal8Bit(tag)).arg(n);
        ini::Record record;
        ini::ProfileResult result = file.appendRecord(u"Good", u"nickname", nickname, &record);
        for (const auto &[key, value] : {std::pair(u"equipment", nickname),
                                         std::pair(u"category", QStringLiteral("equipment")),
                                         std::pair(u"price", QString::number(n))}) {
            if (result)
                result = file.setRecordKey(u"Good", record, key, value);
        }
        if (!result) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error->message()));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--append") == 0)
        return appendRecords(argv[2], argc > 3 ? std::atol(argv[3]) : -1);
    if (argc == 3 && std::strcmp(argv[1], "--convert") == 0) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        const ini::ProfileResult result = ini::ProfileFile(path).convertFromBinary(path + QStringLiteral(".bini"));
        if (!result) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error->message()));
            return 1;
        }
        std::printf("written\n");
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--records") == 0)
        return fillRecords(argv[2], argv[3], std::atol(argv[4]));
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE SHORT_LENGTH LONG_LENGTH [WRITES]\n"
                             "       %s --append FILE [WRITES]\n"
                             "       %s --records FILE TAG RECORDS\n"
                             "       %s --convert FILE\n", argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    const ini::ProfileFile file(QString::fromLocal8Bit(argv[1]));
    const QString shortValue(std::atoi(argv[2]), u's');
    const QString longValue(std::atoi(argv[3]), u'L');
    const long writes = argc > 4 ? std::atol(argv[4]) : -1;

    for (long i = 0; writes < 0 || i < writes; ++i) {
        const ini::ProfileResult result =
            file.setKey(u"Good", u"nickname", i % 2 == 0 ? longValue : shortValue);
        if (!result) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error->message()));
            return 1;
        }
        std::printf("%s\n", result.changed ? "written" : "unchanged");
        std::fflush(stdout);
    }
    return 0;
}
