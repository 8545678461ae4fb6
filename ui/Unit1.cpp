/*
 * The buttons work in order on the shared Stream: filling it allows a find, whose result in MinMax
 * allows a swap.
 */
#include "ui/Unit1.h"

#include "ui/AboutUtit.h"

TForm1 *Form1 = nullptr;
TMemoryStream *Stream = nullptr;
TMinMax MinMax;

TForm1::TForm1(QWidget *Owner) : TForm(Owner)
{
    setupUi(this);
    Loaded();
}

// Fill
void TForm1::SpeedButton1Click()
{
    // MinMax still describes the previous contents, so swapping stays off until the next find.
    Button2->SetEnabled(false);
    FillStream(Stream, SpinEdit1->Value(), SpinEdit2->Value());
    ListStream(Stream, Memo1->Lines(), SpinEdit1->Value());
    Button3->SetEnabled(true);
}

// Find
void TForm1::Button3Click()
{
    if (Stream == nullptr || Stream->Size() == 0)
        return;
    TMinMax R;
    FindMinMax(Stream, R);
    MinMax = R;
    Label1->SetCaption(IntToStr(MinMax.Min));
    Label2->SetCaption(IntToStr(MinMax.MinPos));
    Label3->SetCaption(IntToStr(MinMax.Max));
    Label4->SetCaption(IntToStr(MinMax.MaxPos));
    Button2->SetEnabled(true);
}

// Swap
void TForm1::Button2Click()
{
    SwapMinMax(Stream, MinMax);
    ListStream(Stream, Memo1->Lines(), SpinEdit1->Value());
    // The swap moves the extremes, so their positions are found again before another swap.
    Button3Click();
}

void TForm1::StaticText7Click()
{
    ShowAbout();
}
