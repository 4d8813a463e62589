// Form1's sound handlers: snd.dat when the window is created and on every
// tick of Timer1.
#include "app/Form1.h"

#include "app/ProgramFolder.h"
#include "sound/Module1.h"

void Form1::Form_Load()
{
    Module1::PlayWave(app::programFile(QStringLiteral("snd.dat")));
}

void Form1::Timer1_Timer()
{
    Module1::PlayWave(app::programFile(QStringLiteral("snd.dat")));
}
