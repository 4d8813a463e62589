#pragma once

#include "about/HomePageWindow.h"

// The browser window on the maker's site, opened from the About window's
// first link; it starts on the site's root page.
class DAravuzi : public HomePageWindow {
    Q_OBJECT

public:
    explicit DAravuzi(QWidget *parent = nullptr);

    // The address its Form_Load loads, without a scheme.
    static QString startAddress();

private:
    void Form_Load();
};
