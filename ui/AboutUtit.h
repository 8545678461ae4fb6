#pragma once
// The About box: the program's name, version and the exercise it solves.

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

#include "ui_AboutUtit.h"

class TAboutBox : public TForm, public Ui::AboutBox {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *Owner);
};

extern TAboutBox *AboutBox;

// Builds a fresh box, shows it modally and frees it when it closes.
void ShowAbout();
