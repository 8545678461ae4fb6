#pragma once
// The main window: the two fields, the three commands and the result labels.

#include "stream/ValueStream.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

#include "ui_Unit1.h"

// The controls are the fields of the form description (Ui::Form1).
class TForm1 : public TForm, public Ui::Form1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget *Owner);

public Q_SLOTS: // published: bound to the controls by name
    void SpeedButton1Click();
    void Button3Click();
    void Button2Click();
    void StaticText7Click();
};

extern TForm1 *Form1;
extern TMemoryStream *Stream;
extern TMinMax MinMax;
