#pragma once

#include <QLatin1String>
#include <QString>

// The maker's web site and mail address, as the About window shows them and
// the browser windows load them. The names are reserved for examples
// (RFC 2606), so they can never lead to somebody else's site or mailbox.
namespace about::MakerSite {

inline constexpr QLatin1String host("brisdane.example");
inline constexpr QLatin1String mail("tavlen@brisdane.example");

// The pages the browser windows start on, written without a scheme.
inline QString rootPage()
{
    return host + QStringLiteral("/");
}

// The About window writes this page with a backslash; the address has a
// slash.
inline QString freelancerPage()
{
    return host + QStringLiteral("/brisdane.htm");
}

} // namespace about::MakerSite
