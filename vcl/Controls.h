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
