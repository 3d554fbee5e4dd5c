#pragma once

// Text fields bound live to the edit: every keystroke is written at once (the preview follows),
// and Return records the undo step. The multi-line field grows with its text; Shift+Return
// breaks the line there. A change made elsewhere is shown without being written back.
//
// Threads: main thread.

#include "ui/kit/binding.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <string>

namespace velmo::ui {

class LineField final : public QLineEdit {
public:
    LineField(std::function<QString()> placeholder, Binding<std::string> text,
              std::function<void()> onReturn, QWidget* parent = nullptr);
    void refresh();

private:
    std::function<QString()> placeholder_;
    Binding<std::string> text_;
};

class TextBox final : public QPlainTextEdit {
public:
    TextBox(const QString& placeholder, Binding<std::string> text, std::function<void()> onReturn,
            QWidget* parent = nullptr);
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    Binding<std::string> text_;
    std::function<void()> onReturn_;
    bool updating_ = false;
};

} // namespace velmo::ui
