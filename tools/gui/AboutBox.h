#pragma once
// The about box: the program's name and version, and the maker's web address
// as a link when the build names one (MILLRUNE_HOMEPAGE_URL).

#include <QDialog>

class QLabel;

class TFormAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);

    QLabel* LabelVer = nullptr;
    QLabel* LinkLabel = nullptr;  // hidden when no address is configured
};

// The maker's web address from the build; empty when none is configured.
QString ConfiguredHomePage();

// Shows the about box modally.
void ShowAbout(QWidget* parent);
