// Form1's load handler.
#include "app/Form1.h"

void Form1::Form_Load()
{
}
