// Form1's "INFO" handler.
#include "app/Form1.h"

void Form1::Command3_Click()
{
}
