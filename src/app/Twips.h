#pragma once

#include <QRect>
#include <QSize>

// Window geometry is laid out in twips (1/1440 inch), as the windows were
// first drawn; the screen wants device-independent pixels at 96 dots per
// inch, 15 twips to a pixel. Every window converts through these, so the rule
// lives in one place.
namespace app {

constexpr int px(int twips)
{
    return twips / 15;
}

constexpr QSize px(QSize twips)
{
    return {px(twips.width()), px(twips.height())};
}

constexpr QRect px(QRect twips)
{
    return {px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())};
}

} // namespace app
