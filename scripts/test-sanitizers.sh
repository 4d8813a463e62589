#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# (g++) into its own build folder and runs every test there, window tests
# included, under the same X server and sound server as scripts/test.sh. Any
# report of either sanitizer fails the test it came from.
# usage: scripts/test-sanitizers.sh [ctest options]...
# The build folder is build-asan/ unless QUORVIK_ASAN_BUILD_DIR names another.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVIK_ASAN_BUILD_DIR:-$root/build-asan}
"$root/scripts/setup.sh" build test

# Leaks are reported at exit, when a library that was loaded and unloaded again
# is gone: its leak would come from "(<unknown module>)", which no suppression
# can name, and what it leaks can depend on the machine (the graphics driver
# that Qt loads through GLX at start, for one). Every program of this build
# carries a dlclose() that keeps libraries loaded, so that each frame names its
# module; a program's own definition is the one every library calls.
mkdir -p "$build"
keep_loaded=$build/keep-libraries-loaded.o
printf 'int dlclose(void *handle) { (void)handle; return 0; }\n' | gcc -x c -c -O2 -o "$keep_loaded" -

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# -O1 keeps the instrumented tests fast enough without hiding stack frames.
# Configured on every run, so that a build folder made before a flag changed
# gets it too.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags -O1" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined $keep_loaded -Wl,--export-dynamic-symbol=dlclose" \
    >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# Leaks are reported at exit and fail the program. The suppressions name
# system libraries only, never the project's own code. The web engine's
# Chromium, which runs inside every program that opens a browser window,
# frees some objects with a size that differs from the allocated one (its own
# allocator does not mind): that one check is off, every other stays on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:new_delete_type_mismatch=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}

# A test that builds the project anew (label fresh_build) tests the build, not
# this build's code: it runs in the normal pass only. So do the Wayland rows
# (label wayland): the program's code is the same on either window system, and
# the X11 rows run here.
cd "$build"
"$root/scripts/with-xvfb.sh" "$root/scripts/with-pulse.sh" \
    ctest --output-on-failure --timeout 900 -LE 'fresh_build|wayland' "$@"
