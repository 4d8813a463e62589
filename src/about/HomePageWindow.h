#pragma once

#include <QWidget>

class QWebEngineView;

// A window that shows one page of the maker's site in an embedded browser,
// WB1. The browser keeps the size it was given, larger than the window: the
// window shows its top-left part, and resizing the window shows more of it.
// When the web engine's page process behind it ends abnormally, the window says
// so in a message box and closes, so that its link opens it afresh.
class HomePageWindow : public QWidget {
    Q_OBJECT

public:
    QWebEngineView *WB1;

protected:
    HomePageWindow(const QString &name, QSize clientSize, QSize browserSize, QWidget *parent);

    // Loads an address written without a scheme ("host/page"), as a user would
    // type it: QUrl would take such a text for a relative path and load nothing.
    static void Navigate(QWebEngineView *browser, const QString &address);

private:
    void pageProcessEnded(int status);

    bool m_pageLost = false;
};
