// Form1's "INFO" handler.
#include "app/Form1.h"

#include "about/frmInfo.h"
#include "app/SingleInstance.h"

namespace {

app::SingleInstance<frmInfo> aboutWindow;

} // namespace

void Form1::Command3_Click()
{
    // Each INFO click goes through the one SingleInstance held here.
    aboutWindow.show();
}
