#pragma once

#include <QPlainTextEdit>

// The pages' multi-line field. Tab and Shift+Tab move the focus on, as in the pages' one-line
// fields (a note or an answer holds no tab characters), and Ctrl+Tab / Ctrl+Shift+Tab leave it
// too, as desktop text views let them; the field never traps the keyboard.
class BrandTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BrandTextEditor(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
