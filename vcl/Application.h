#pragma once
// The application object: the toolkit's application, the forms it owns and the
// main form among them, the message loop, and the report of errors.

#include <QPointer>
#include <exception>
#include <memory>
#include <vector>

#include "vcl/System.h"

class QApplication;
class QWidget;
class TForm;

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
        adopt(Reference, Reference);
    }

    // Shows the main form and runs the message loop until it is closed; then
    // frees the forms and the toolkit.
    void Run();
    // Frees the forms and the toolkit; for programs that never Run (the tests).
    // Under Wayland the process ends here, with `exitCode`: the toolkit's Wayland
    // client can hang for good in its own teardown.
    void Shutdown(int exitCode = 0);

    TForm *MainForm() const { return mainForm_; }
    const String &Title() const { return title_; }

    // The default report of an error raised during a command: the error box
    // (vcl/ErrorBox.h), with the title as caption.
    void ShowException(const std::exception &E);
    void HandleException(std::exception_ptr E);

private:
    // A form, as a window and as a form (this unit stands below the forms).
    void adopt(QWidget *window, TForm *form);

    std::unique_ptr<QApplication> app_;
    std::vector<QPointer<QWidget>> forms_;
    TForm *mainForm_ = nullptr;
    QWidget *mainWindow_ = nullptr;
    String title_;
};

extern TApplication *Application;

namespace vcl {
// The title a program gets from its executable's name: no folder, nothing from the
// first "." on, everything after the first character in lower case.
String TitleFromExeName(const String &Path);
} // namespace vcl
