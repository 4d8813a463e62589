// Helper of tst_ini_crashsafety: rewrites the first [Good] record's nickname
// again and again, alternating between a short and a long value, and prints
// one line after each finished write ("written", or "unchanged" when the file
// already held the value) so the parent can follow its progress.
// usage: ini_rewrite_helper FILE SHORT_LENGTH LONG_LENGTH [WRITES]
#include "ini/ProfileFile.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE SHORT_LENGTH LONG_LENGTH [WRITES]\n", argv[0]);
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
