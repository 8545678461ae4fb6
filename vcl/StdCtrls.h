#pragma once
// Buttons, labels, static texts, group boxes and memos.

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "vcl/Controls.h"
#include "vcl/Memo.h"

class TButton : public TControlOf<QPushButton> {
    Q_OBJECT
    // A button with a modal result closes its modal form with that result.
    Q_PROPERTY(int modalResult READ modalResult WRITE setModalResult)
public:
    explicit TButton(QWidget *parent = nullptr);

    String Caption() const { return text().toStdString(); }
    void SetCaption(const String &Value) { setText(QString::fromStdString(Value)); }

    int modalResult() const { return modalResult_; }
    void setModalResult(int value) { modalResult_ = value; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int modalResult_ = mrNone;
};

// A label sizes itself to its text.
class TLabel : public TControlOf<QLabel> {
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent = nullptr);

    String Caption() const { return text().toStdString(); }
    void SetCaption(const String &Value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitToText();
};

// Text in a borderless box of its own; never a tab stop; clickable.
class TStaticText : public TControlOf<QLabel> {
    Q_OBJECT
public:
    explicit TStaticText(QWidget *parent = nullptr);

    String Caption() const { return text().toStdString(); }
    void SetCaption(const String &Value) { setText(QString::fromStdString(Value)); }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool pressed_ = false;
};

class TGroupBox : public TControlOf<QGroupBox> {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget *parent = nullptr);

    String Caption() const { return title().toStdString(); }
    void SetCaption(const String &Value) { setTitle(QString::fromStdString(Value)); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
