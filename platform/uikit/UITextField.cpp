/*
 * Edits a UTF-8 string as bytes, with an anchor and a caret as byte offsets into it. Keys, touches
 * and the pasteboard all end in `setSelection`, which snaps offsets to character starts, or in
 * `replaceSelection`, which changes the text and sends editing-changed. Drawing and hit testing
 * both measure prefixes of the text with `textWidthTo` and slide them by the same amount in
 * `caretX`, so the caret stays inside the field. A secure field measures and draws one asterisk
 * per character, not per byte.
 */
#include "uikit/UITextField.h"

#include <cctype>
#include <cmath>

#include "foundation/UTF8.h"
#include "foundation/WeakDelegate.h"
#include "uikit/UIPasteboard.h"

namespace {
constexpr CGFloat kTextInset = 4;

// A continuation byte has the bit pattern 10xxxxxx; every other offset starts a character.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Steps past the lead byte and then over its continuation bytes; for a two-byte character at 0 it
// returns 2. At or past the end it returns the size, never more.
size_t nextBoundary(const std::string& s, size_t i) {
    if (i >= s.size()) return s.size();
    for (++i; i < s.size() && continuation(s[i]);) ++i;
    return i;
}

// Walks back over continuation bytes to the lead byte, stopping at 0 in any case.
size_t previousBoundary(const std::string& s, size_t i) {
    if (i == 0) return 0;
    for (--i; i > 0 && continuation(s[i]);) --i;
    return i;
}

// Counts the characters that start before `end`: a one-byte and a two-byte character give 2 for
// end 3.
size_t characterCount(const std::string& s, size_t end) {
    size_t n = 0;
    for (size_t i = 0; i < end; i = nextBoundary(s, i)) ++n;
    return n;
}

// A double tap selects the run of characters of one kind around it; letters of other
// scripts (bytes from 0x80 on) count as word characters.
enum class CharacterKind { word, blank, mark };
// Only the lead byte is classified, so a whole multibyte character counts as one word character.
CharacterKind kindOf(unsigned char c) {
    if (c >= 0x80 || std::isalnum(c) || c == '_') return CharacterKind::word;
    return std::isspace(c) ? CharacterKind::blank : CharacterKind::mark;
}

// Bytes from 0x80 on are kept, so multibyte characters pass through whole.
std::string withoutControlCharacters(const std::string& text) {
    std::string kept;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) kept += c;
    return kept;
}

NSAttributes fieldAttributes(bool placeholder) {
    NSAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(14);
    attributes.foregroundColor = placeholder ? UIColor::grayColor() : UIColor::blackColor();
    return attributes;
}
}  // namespace

// Neither filtered nor held to `maximumLength`, and no editing-changed is sent.
void UITextField::setText(std::string text) {
    text_ = std::move(text);
    caret_ = anchor_ = text_.size();
    setNeedsDisplay();
}

std::string UITextField::selectedText() const {
    return text_.substr(selectionStart(), selectionEnd() - selectionStart());
}

void UITextField::setCaretOffset(size_t offset) { setSelection(offset, offset); }

// An offset inside a character moves back to its start: offset 1 in a two-byte character at 0
// becomes 0. Offsets past the end become the end.
void UITextField::setSelection(size_t anchor, size_t caret) {
    auto boundary = [&](size_t offset) {
        offset = std::min(offset, text_.size());
        while (offset > 0 && offset < text_.size() && continuation(text_[offset])) --offset;
        return offset;
    };
    anchor_ = boundary(anchor);
    caret_ = boundary(caret);
    setNeedsDisplay();
}

void UITextField::replaceSelection(const std::string& replacement) {
    const size_t start = selectionStart();
    // An empty replacement with nothing selected changes nothing, so no editing-changed is sent
    // for it.
    if (replacement.empty() && !hasSelection()) return;
    text_.replace(start, selectionEnd() - start, replacement);
    caret_ = anchor_ = start + replacement.size();
    setNeedsDisplay();
    sendActionsForControlEvents(editingChanged);
}

void UITextField::insertText(const std::string& text) {
    std::string kept = withoutControlCharacters(validUTF8(text));
    // The room left is the limit minus the bytes that stay. With limit 10, 8 bytes and 3 selected,
    // rest is 5 and room is 5, so a 7-byte paste is cut at a character boundary within 5 bytes. If
    // nothing fits, nothing happens.
    const size_t rest = text_.size() - (selectionEnd() - selectionStart());
    const size_t room = maximumLength > rest ? maximumLength - rest : 0;
    kept.resize(utf8PrefixLength(kept, room));
    if (!kept.empty()) replaceSelection(kept);
}

void UITextField::deleteBackward() {
    // Widens the empty selection by one character backwards; at offset 0 the anchor stays equal to
    // the caret and `replaceSelection` returns early.
    if (!hasSelection()) anchor_ = previousBoundary(text_, caret_);
    replaceSelection("");
}

void UITextField::deleteForward() {
    if (!hasSelection()) anchor_ = nextBoundary(text_, caret_);
    replaceSelection("");
}

void UITextField::selectAll() { setSelection(0, text_.size()); }

void UITextField::copy() {
    if (hasSelection() && !secureTextEntry) UIPasteboard::generalPasteboard().setString(selectedText());
}

void UITextField::cut() {
    // Checked before `copy`, so a secure field loses no text to a cut either.
    if (!hasSelection() || secureTextEntry) return;
    copy();
    replaceSelection("");
}

void UITextField::paste() {
    // The text arrives later, so only a weak pointer is captured; it is inserted only if the field
    // still lives and is still first responder, and it passes the same filter and limit as typing.
    UIPasteboard::generalPasteboard().requestString([weak = weakSelf(this)](std::optional<std::string> text) {
        auto self = weak.lock();
        if (self && text && self->isFirstResponder()) self->insertText(*text);
    });
}

void UITextField::selectWordAt(size_t offset) {
    if (text_.empty()) return;
    // The character under the touch: the one after the boundary, or the last one.
    if (offset >= text_.size()) offset = previousBoundary(text_, text_.size());
    // In "ab cd", offset 1 is a word character and the scans stop at 0 and 2, selecting "ab";
    // offset 2 selects just the space.
    const CharacterKind kind = kindOf(text_[offset]);
    size_t start = offset, end = nextBoundary(text_, offset);
    while (start > 0 && kindOf(text_[previousBoundary(text_, start)]) == kind) start = previousBoundary(text_, start);
    while (end < text_.size() && kindOf(text_[end]) == kind) end = nextBoundary(text_, end);
    setSelection(start, end);
}

bool UITextField::becomeFirstResponder() {
    // Returning early keeps editing-did-begin from being sent twice.
    if (isFirstResponder()) return true;
    if (!UIControl::becomeFirstResponder()) return false;
    editing_ = true;
    setNeedsDisplay();
    sendActionsForControlEvents(editingDidBegin);
    return true;
}

// Also called by the window when another responder takes the keyboard.
bool UITextField::resignFirstResponder() {
    UIControl::resignFirstResponder();
    setNeedsDisplay();
    // Resigning always reports success, but editing-did-end is only sent when editing had begun.
    if (editing_) {
        editing_ = false;
        sendActionsForControlEvents(editingDidEnd);
    }
    return true;
}

bool UITextField::edit(const UIKey& key) {
    const bool shift = key.modifierFlags & UIKeyModifierShift;
    const bool control = key.modifierFlags & UIKeyModifierControl;
    // Shift moves the caret alone; without it the selection collapses there.
    auto moveTo = [&](size_t offset) { setSelection(shift ? anchor_ : offset, offset); };
    using K = UIKeyboardHIDUsage;
    if (control) {
        switch (key.keyCode) {
        case K::keyboardA: selectAll(); return true;
        case K::keyboardC: copy(); return true;
        case K::keyboardX: cut(); return true;
        case K::keyboardV: paste(); return true;
        default: break;
        }
    }
    switch (key.keyCode) {
    case K::keyboardDeleteOrBackspace: deleteBackward(); return true;
    case K::keyboardDeleteForward: deleteForward(); return true;
    // An arrow without Shift leaves a selection at its own end.
    case K::keyboardLeftArrow:
        // With anchor 2 and caret 5 in ASCII text, Left gives 2 and 2, while Shift+Left gives
        // anchor 2 and caret 4.
        moveTo(hasSelection() && !shift ? selectionStart() : previousBoundary(text_, caret_));
        return true;
    case K::keyboardRightArrow:
        moveTo(hasSelection() && !shift ? selectionEnd() : nextBoundary(text_, caret_));
        return true;
    case K::keyboardHome: moveTo(0); return true;
    case K::keyboardEnd: moveTo(text_.size()); return true;
    default: return false;
    }
}

void UITextField::pressesBegan(const UIPressSet& presses, UIEvent* event) {
    UIPressSet rest;
    for (const UIPress& press : presses)
        if (!edit(press.key)) rest.push_back(press);
    if (!rest.empty()) UIControl::pressesBegan(rest, event);
}

void UITextField::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesBegan(touches, event);
    // A field that cannot become first responder, disabled or without a window, keeps its
    // selection.
    if (!becomeFirstResponder()) return;
    const UITouch& touch = *touches.front();
    const size_t offset = offsetNearest(touch.locationInView(this).x);
    // A single tap places the caret and starts a drag; any higher tap count selects the word
    // instead.
    dragging_ = touch.tapCount() == 1;
    if (dragging_) setCaretOffset(offset);
    else selectWordAt(offset);
}

void UITextField::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesMoved(touches, event);
    // The anchor stays where the touch went down, and the caret follows the finger.
    if (dragging_) setSelection(anchor_, offsetNearest(touches.front()->locationInView(this).x));
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    dragging_ = false;
    UIControl::touchesEnded(touches, event);
}

void UITextField::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    dragging_ = false;
    UIControl::touchesCancelled(touches, event);
}

size_t UITextField::offsetNearest(CGFloat x) const {
    // One measurement per boundary: the shift is the same for all of them.
    const CGFloat origin = caretX(0);
    size_t best = 0;
    CGFloat bestDistance = std::abs(origin - x);
    for (size_t i = nextBoundary(text_, 0); i <= text_.size(); i = nextBoundary(text_, i)) {
        const CGFloat distance = std::abs(origin + textWidthTo(i) - x);
        // A strict comparison lets an earlier boundary win a tie.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
        // Needed because `nextBoundary` at the end returns the end again, so the loop would never
        // stop.
        if (i >= text_.size()) break;
    }
    return best;
}

std::string UITextField::shownText() const {
    return secureTextEntry ? std::string(characterCount(text_, text_.size()), '*') : text_;
}

// Where the caret at `offset` is drawn: text longer than the field slides left so that
// the caret stays inside.
CGFloat UITextField::caretX(size_t offset) const {
    // The 2 leaves room for the caret's width. With a width of 100 the room is 90; if the text
    // before the caret measures 130, the shift is 40 and the caret is drawn at origin + 4 + 130 -
    // 40 = origin + 94.
    const CGFloat room = bounds().size.width - 2 * kTextInset - 2;
    // The shift depends only on the caret, so every offset slides by the same amount.
    const CGFloat shift = std::max<CGFloat>(0, textWidthTo(caret_) - room);
    return bounds().origin.x + kTextInset + textWidthTo(offset) - shift;
}

// The drawn width of the text before `end`.
CGFloat UITextField::textWidthTo(size_t end) const {
    std::string before = secureTextEntry ? std::string(characterCount(text_, end), '*') : text_.substr(0, end);
    // An empty prefix is 0 without measuring.
    return before.empty() ? CGFloat(0) : NSString(before).sizeWithAttributes(fieldAttributes(false)).width;
}

void UITextField::draw(CGRect /*rect*/) {
    const bool empty = text_.empty();
    NSAttributes attributes = fieldAttributes(empty);
    std::string shown = empty ? placeholder : shownText();
    CGRect b = bounds();
    // Measuring a space when there is nothing to show gives an empty field a line height for its
    // caret.
    CGFloat h = NSString(shown.empty() ? std::string(" ") : shown).sizeWithAttributes(attributes).height;
    const CGFloat top = b.origin.y + (b.size.height - h) / 2;
    auto c = UIGraphicsGetCurrentContext();
    c->saveGState();
    // Clipping hides the part of slid text that lies outside the field.
    c->clipToRect(b);
    // The selection's highlight lies under the text; the caret is drawn only without one.
    if (isFirstResponder() && hasSelection()) {
        const CGFloat from = caretX(selectionStart());
        UIColor::colorWithRed(0.70, 0.84, 1, 1)->setFill();
        UIBezierPath::bezierPathWithRect(CGRectMake(from, top, caretX(selectionEnd()) - from, h))->fill();
    }
    if (!shown.empty())
        NSString(shown).drawInRect(CGRectMake(empty ? b.origin.x + kTextInset : caretX(0), top, 0, h), attributes);
    if (isFirstResponder() && !hasSelection()) {
        UIColor::colorWithRed(0, 0.478, 1, 1)->setFill();
        UIBezierPath::bezierPathWithRect(CGRectMake(caretX(caret_), top, 2, h))->fill();
    }
    c->restoreGState();
}
