#pragma once

// The two browser windows behind the About window's links. frmInfo reaches
// them only through these calls. The windows and the web engine live in a
// program of their own, quorvik-browser, beside this program's executable: it
// starts on the first link click, so that this program does not pay for the
// engine until a link is clicked.
namespace about {

// DAravuzi, on the site's root page: created (and its page loaded) when it is
// not open, then shown and brought forward. An open window keeps its page.
// When the browser program or its web engine cannot start, or the browser
// program does not answer in time, a message box says why and no window opens;
// the next call tries again.
void showDAravuzi();

// HPBrisdane, on the site's Freelancer page, in the same way.
void showHPBrisdane();

} // namespace about
