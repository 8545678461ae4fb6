#pragma once
// What every control offers the program, whatever Qt widget it stands on.

#include <QWidget>

#include "vcl/System.h"

// Qt widgets already know enabling; this gives it the platform's names.
template <class Widget> class TControlOf : public Widget {
public:
    using Widget::Widget;

    bool Enabled() const { return this->isEnabled(); }
    void SetEnabled(bool Value) { this->setEnabled(Value); }
};

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

namespace vcl {
// A window that a control can close with a modal result (a form shown modally):
// a button with a modal result finds it as its window, without knowing the forms.
class ModalWindow {
public:
    virtual void SetModalResult(TModalResult Value) = 0;

protected:
    ~ModalWindow() = default;
};
} // namespace vcl
