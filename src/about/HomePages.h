#pragma once

// The two browser windows behind the About window's links. frmInfo reaches
// them only through these calls: the windows and the web engine live in the
// quorvik_browser library, so they can move into a helper process (and the
// program stop paying for the engine until a link is clicked) without frmInfo
// changing.
namespace about {

// Readies the web engine for this process; call it before the QApplication
// exists, as the engine reads its settings when it starts. As root, it turns
// the engine's sandbox off (it cannot run as root) and says so on standard
// error.
void prepareWebEngine();

// DAravuzi, on the site's root page: created (and its page loaded) when it is
// not open, then shown and brought forward. An open window keeps its page.
// When the web engine cannot start, a message box says why and no window
// opens; the next call tries again.
void showDAravuzi();

// HPBrisdane, on the site's Freelancer page, in the same way.
void showHPBrisdane();

} // namespace about
