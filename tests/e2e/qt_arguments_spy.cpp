// Loaded into the real program with LD_PRELOAD: writes the arguments that the
// program hands to QApplication, one to a line, into the file named by
// QUORVIK_QT_ARGUMENTS_FILE (whole once it has that name), then builds the
// application object as asked.
// The test then knows what reached Qt, not only where the record landed.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Constructor = void (*)(void *self, int &argc, char **argv, int flags);

} // namespace

// QApplication::QApplication(int &, char **, int), as the program calls it.
extern "C" void _ZN12QApplicationC1ERiPPci(void *self, int &argc, char **argv, int flags)
{
    static const auto real = reinterpret_cast<Constructor>(dlsym(RTLD_NEXT, "_ZN12QApplicationC1ERiPPci"));
    if (const char *path = std::getenv("QUORVIK_QT_ARGUMENTS_FILE")) {
        char part[4096];
        std::snprintf(part, sizeof part, "%s.part", path);
        if (std::FILE *file = std::fopen(part, "w")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(file, "%s\n", argv[i]);
            if (std::fclose(file) == 0)
                std::rename(part, path);
        }
    }
    real(self, argc, argv, flags);
}
