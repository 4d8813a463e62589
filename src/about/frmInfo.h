#pragma once

#include <QWidget>

class QLabel;

// The About window: the program's name, a word about it and its maker, and two
// link labels that open the maker's pages in browser windows. Black, with the
// labels drawn straight onto it; its size is fixed, and the last label runs
// past the bottom edge.
class frmInfo : public QWidget {
    Q_OBJECT

public:
    explicit frmInfo(QWidget *parent = nullptr);

    QLabel *Label1; // the program's name, large and green
    QLabel *Label2; // what the program does, and where to ask
    QLabel *Label3;
    QLabel *Label4; // link (a LinkLabel): the site's root page
    QLabel *Label5;
    QLabel *Label6; // link (a LinkLabel): the site's Freelancer page
    QLabel *Label7;

public slots:
    void Label4_Click();
    void Label6_Click();

private:
    void Form_Load();
};
