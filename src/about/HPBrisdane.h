#pragma once

#include "about/HomePageWindow.h"

// The browser window on the Freelancer section of the maker's site, opened
// from the About window's second link. It opens in the middle of the screen.
class HPBrisdane : public HomePageWindow {
    Q_OBJECT

public:
    explicit HPBrisdane(QWidget *parent = nullptr);

    // The address its Form_Load loads, without a scheme.
    static QString startAddress();

private:
    void Form_Load();
};
