#pragma once
// A one-line editable text (UTF-8) with a selection.
//
// A touch makes the field the first responder: the caret goes to the character boundary
// nearest the touch, a drag selects from there and a double tap selects the word. Setting
// the text puts the caret at its end; an alert selects the whole text of the field it
// gives the keyboard to (UIAlertController.h), so typing replaces a proposal.
//
// As first responder it takes typed and pasted text, which replaces the selection: bytes
// that are not UTF-8 become U+FFFD, control characters (line breaks, NUL) are dropped, and
// what would take the text past `maximumLength` bytes is cut off at a character boundary.
// Its keys are Backspace and Delete (the selection, else one character), Left, Right, Home
// and End (with Shift they move the caret and keep the anchor), Ctrl+A (select all) and
// Ctrl+C, Ctrl+X, Ctrl+V (through the general pasteboard, UIPasteboard.h; a secure field
// copies nothing). Other keys (Return, Escape) go on along the responder chain. Editing
// sends editing-did-begin, editing-changed for each change of the text and editing-did-end.
// While the field is the first responder it draws its selection, or the caret when nothing
// is selected.                                                                  [main]

#include <algorithm>
#include <limits>
#include <string>

#include "uikit/UIControl.h"

class UITextField : public UIControl, public UIKeyInput {
public:
    using UIControl::UIControl;
    const std::string& text() const { return text_; }
    // Puts the caret at the end and selects nothing.
    void setText(std::string text);
    std::string placeholder;
    bool secureTextEntry = false;
    // The most bytes that typing and pasting leave in the text; `setText` is not held to it.
    size_t maximumLength = std::numeric_limits<size_t>::max();

    // The selection as byte offsets in `text`, each at a character boundary: the anchor
    // stays where the selection began, the caret is the end that moves. They are equal when
    // nothing is selected.
    size_t caretOffset() const { return caret_; }
    size_t selectionAnchor() const { return anchor_; }
    bool hasSelection() const { return anchor_ != caret_; }
    std::string selectedText() const;
    // Selects nothing, the caret at `offset`.
    void setCaretOffset(size_t offset);
    void setSelection(size_t anchor, size_t caret);

    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    // Remove the selection, else the character before (after) the caret.
    void deleteBackward() override;
    void deleteForward();

    // The standard edit actions.
    void selectAll();
    void copy();
    void cut();
    // Replaces the selection with the pasteboard's text once it has arrived.
    void paste();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void pressesBegan(const UIPressSet& presses, UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void draw(CGRect rect) override;

private:
    size_t selectionStart() const { return std::min(anchor_, caret_); }
    size_t selectionEnd() const { return std::max(anchor_, caret_); }
    // Puts `replacement` in place of the selection and the caret after it; sends
    // editing-changed when the text changed.
    void replaceSelection(const std::string& replacement);
    // Whether the key was an editing key of the field.
    bool edit(const UIKey& key);
    void selectWordAt(size_t offset);
    // The character boundary nearest `x` (in the bounds).
    size_t offsetNearest(CGFloat x) const;
    std::string shownText() const;
    CGFloat caretX(size_t offset) const;
    CGFloat textWidthTo(size_t end) const;

    std::string text_;
    size_t caret_ = 0, anchor_ = 0;
    bool editing_ = false;
    // A touch that began on the field moves the caret while it drags.
    bool dragging_ = false;
};
