#pragma once
// The application object and forms.
//
// A form is built from its Qt Designer description (uic's setupUi), then Loaded()
// reads what Qt's form files lack: each control's click handler by name
// ("OnClick"), its anchors ("Anchors", e.g. "akRight|akBottom"), and the form's
// own placement ("Left", "Top", "Position").

#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>
#include <vector>

#include "vcl/SysUtils.h"

class QApplication;
class QEventLoop;

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *Owner = nullptr);
    ~TForm() override;

    String Caption() const;
    void SetCaption(const String &Value);

    // Shows the form modally: no other window takes input until it closes.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult Value);

protected:
    // Binds handlers and anchors; the derived constructor calls it after setupUi.
    // A handler the form does not have is an error.
    void Loaded();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Anchored {
        QPointer<QWidget> control;
        bool left, top, right, bottom;
        QRect designed;   // geometry at load time
        QSize parentSize; // the parent's size at load time
    };

    void bindClick(QWidget *control, const QString &handler);
    void placeAnchored(QWidget *parent);

    std::vector<Anchored> anchored_;
    TModalResult modalResult_ = mrNone;
    QEventLoop *modalLoop_ = nullptr;
};

class TApplication {
public:
    TApplication();
    ~TApplication();

    // Creates the toolkit's application object; exits with a clear message when
    // there is no display to show windows on.
    void Initialize();

    // Creates a form; the first one created is the main form.
    template <class Form> void CreateForm(Form *&Reference)
    {
        Reference = new Form(nullptr);
        adopt(Reference);
    }

    // Shows the main form and runs the message loop until it is closed; then
    // frees the forms and the toolkit.
    void Run();
    // Frees the forms and the toolkit; for programs that never Run (the tests).
    void Shutdown();

    TForm *MainForm() const { return mainForm_; }
    const String &Title() const { return title_; }

    // The default report of an error raised during a command: a message box with
    // the error's text, the title as caption, the error icon and an OK button.
    void ShowException(const std::exception &E);
    void HandleException(std::exception_ptr E);

private:
    void adopt(TForm *form);

    std::unique_ptr<QApplication> app_;
    std::vector<QPointer<TForm>> forms_;
    TForm *mainForm_ = nullptr;
    String title_;
};

extern TApplication *Application;

namespace vcl {
// A command that runs longer than this shows the progress window.
constexpr int DefaultProgressDelayMs = 500;
// Tests shorten the delay, to see the window with little work.
void SetProgressDelay(int Milliseconds);

// Sent when a command ends by an exception, before it is reported (or not, for
// EAbort): a control that the command left half-way puts itself back.
class TCommandEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void failed();
};
TCommandEvents *commandEvents();

// The title a program gets from its executable's name: no folder, nothing from the
// first "." on, everything after the first character in lower case.
String TitleFromExeName(const String &Path);
// The text an error box shows for a message: a "." is added when the last
// character sorts after ".".
String ErrorBoxText(const String &Message);
} // namespace vcl
