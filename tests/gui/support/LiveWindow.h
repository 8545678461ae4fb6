#pragma once
// The real main window in the model test: a fresh one for each run, the steps the
// actions do to it, and its comparison with the model.

#include <QLineEdit>
#include <functional>
#include <optional>

#include "MainWindowFixture.h"
#include "ModelActions.h"

namespace model {

class LiveWindow {
public:
    LiveWindow();

    bool exposed() const { return window_.exposed(); }
    // Compare the list with the model's start too, not only with how this window started.
    void checkStart() { checkStart_ = true; }
    std::u32string_view decimalPoint() const { return decimalPoint_; }

    // Performs the action on the widgets; a difference in the error box is returned.
    std::optional<Difference> perform(const Action &a, bool boxExpected);
    // The first way the window differs from the model, if any.
    std::optional<Difference> compare(const Window &m) const;

    // For the actions' window steps.
    static TSpinEdit *spin(Field f);
    // The field's line edit, with the caret in it (not put there by Tab, which
    // would select the whole text); null when the field has none.
    static QLineEdit *focusedEdit(Field f);
    // Types each character as its own key; Qt Test's keyClicks takes Latin-1 only.
    static void typeKeys(QWidget *w, const QString &text);
    // Runs a click (or key) that may open the error box. The expected box is closed
    // with OK as a user would; any other box is recorded and closed too.
    static std::optional<Difference> clickWatched(const std::function<void()> &click, bool boxExpected);

private:
    std::optional<Difference> compareList(const Window &m) const;
    std::optional<Difference> compareStream(const Window &m) const;

    guitest::FreshMainWindow window_;
    std::u32string decimalPoint_;
    std::vector<String> initialLines_;
    bool checkStart_ = false;
};

} // namespace model
