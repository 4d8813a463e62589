#pragma once

// The two browser windows behind the About window's links. frmInfo reaches
// them only through these calls: the windows and the web engine live in the
// quorvik_browser library, so they can move into a helper process (and the
// program stop paying for the engine until a link is clicked) without frmInfo
// changing.
namespace about {

// DAravuzi, on the site's root page: created (and its page loaded) when it is
// not open, then shown and brought forward. An open window keeps its page.
void showDAravuzi();

// HPBrisdane, on the site's Freelancer page, in the same way.
void showHPBrisdane();

} // namespace about
