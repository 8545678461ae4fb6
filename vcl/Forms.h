#pragma once
// The forms: a window built from its Qt Designer description, shown alone or
// modally, closed with a modal result.
//
// A form is built from its description (uic's setupUi), then Loaded() reads what
// Qt's form files lack: dynamic properties (stdset="0" in the .ui; texts marked
// notr="true"), each by one loader (vcl/FormLoader.cpp), in this order:
//
// clang-format off
// | property    | set on    | value                             | meaning                                         |
// |-------------|-----------|-----------------------------------|-------------------------------------------------|
// | BorderStyle | the form  | "bsDialog" (or "bsSizeable")      | fixed size; a close button, no minimise or      |
// |             |           |                                   | maximise                                        |
// | Left, Top   | the form  | whole numbers, screen pixels      | where the window opens (uic keeps only a        |
// |             |           |                                   | top-level form's size)                          |
// | Position    | the form  | "poScreenCenter" (or "poDesigned")| centred on the screen, over Left and Top        |
// | OnClick     | a control | a published method of the form    | the control's click runs it, its errors go to   |
// |             |           | (a Q_SLOTS method taking nothing) | the error box                                   |
// | ShortCut    | a control | a key sequence, e.g. "F1"         | the key clicks the control while its form is    |
// |             |           |                                   | the active window and it is enabled             |
// | TabStop     | a control | bool                              | false: Tab passes it by; a click still focuses  |
// |             |           |                                   | it                                              |
// | ParentColor | a control | bool                              | true: its field is painted in its parent's      |
// |             |           |                                   | colour                                          |
// | Anchors     | a control | akLeft, akTop, akRight, akBottom, | on resize it keeps its distances to those edges |
// |             |           | joined by "|"                     | of its parent; along an axis with neither edge, |
// |             |           |                                   | its centre in proportion                        |
// clang-format on
//
// Anything else is an error when the form is created, as a handler the form
// lacks is: a dynamic property not in the table, one on the wrong kind of
// object, or a value not listed (a misspelt anchor). Every form is created by
// the tests, so a typo in a description fails the suite.

#include <QWidget>

#include "vcl/Application.h"
#include "vcl/Commands.h"
#include "vcl/Controls.h"
#include "vcl/SysUtils.h"

class QEventLoop;

namespace vcl {
class FormLoader;
}

class TForm : public QWidget, public vcl::ModalWindow {
    Q_OBJECT
public:
    explicit TForm(QWidget *Owner = nullptr);
    ~TForm() override;

    String Caption() const;
    void SetCaption(const String &Value);

    // Shows the form modally: no other window takes input until it closes.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult Value) override;

protected:
    // Reads the description's dynamic properties (the table above); the derived
    // constructor calls it after setupUi. A property or value it does not know,
    // or a handler the form does not have, is an error.
    void Loaded();

    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class vcl::FormLoader; // places the form and creates its window

    TModalResult modalResult_ = mrNone;
    QEventLoop *modalLoop_ = nullptr;
};
