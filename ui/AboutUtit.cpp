/*
 * Shows the About box modally; AboutBox points to it until it is freed.
 */
#include "ui/AboutUtit.h"

TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget *Owner) : TForm(Owner)
{
    setupUi(this);
    Loaded();
}

void ShowAbout()
{
    AboutBox = new TAboutBox(nullptr);
    AboutBox->ShowModal();
    delete AboutBox;
    AboutBox = nullptr;
}
