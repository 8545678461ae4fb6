#pragma once
// Placeholder memo on QPlainTextEdit; replaced by the compact memo.

#include <QPlainTextEdit>

#include "vcl/Classes.h"
#include "vcl/Controls.h"

class TMemo : public TControlOf<QPlainTextEdit> {
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    TStrings *Lines();

private:
    class LinesAdapter;
    LinesAdapter *lines_;
};
