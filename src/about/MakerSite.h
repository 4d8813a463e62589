#pragma once

#include <QLatin1String>

// The maker's web site and mail address, as the About window shows them and
// the browser windows load them. The names are reserved for examples
// (RFC 2606), so they can never lead to somebody else's site or mailbox.
namespace about::MakerSite {

inline constexpr QLatin1String host("brisdane.example");
inline constexpr QLatin1String mail("tavlen@brisdane.example");

} // namespace about::MakerSite
