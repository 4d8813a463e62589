#pragma once

#include <QString>

// Shared routines of the program, callable from any window.
namespace Module1 {

// Plays the wave file at path in the background through the desktop's sound
// server and returns at once, even when that server hangs. A sound still playing from an earlier call is
// stopped first, so each call starts from the beginning of its file. When the
// file is missing or cannot be played, the sound theme's alert ("bell") plays
// in its place. Nothing is reported: without a sound server the program just
// stays silent, and the first call after the server (re)starts plays again.
void PlayWave(const QString &path);

} // namespace Module1
