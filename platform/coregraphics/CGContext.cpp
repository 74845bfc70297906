/*
 * Keeps the context's own graphics-state stack and forwards each operation to the back end. Each
 * public operation first passes a text line to `record`, then updates `states_` or `layerStates_`,
 * then calls the matching `do…` hook; ignored calls (a restore past the floor, an end with no open
 * layer, a null image) are neither recorded nor forwarded. The transform is kept by concatenating
 * each new transform in front of the current one, so `state().ctm` always mirrors what the back
 * end has been given. The `CGContext…` free functions only forward to these members, and a
 * per-thread stack tracks the current context.
 */
#include "coregraphics/CGContext.h"

#include <cstdio>
#include <cstdlib>

// Defined out of line so the class has one non-inline virtual function, and its vtable is emitted
// in this file.
CGImage::~CGImage() = default;

namespace {
// Number formatting for the recorded lines; every recorded value goes through `CGFormatNumber`, so
// two contexts fed the same calls record identical text.
std::string num(CGFloat v) { return CGFormatNumber(v); }
// Recorded as "red green blue alpha".
std::string color(CGColor c) { return num(c.red) + " " + num(c.green) + " " + num(c.blue) + " " + num(c.alpha); }
// Recorded as "x y width height", exactly as given, without standardizing.
std::string rect(CGRect r) {
    return num(r.origin.x) + " " + num(r.origin.y) + " " + num(r.size.width) + " " + num(r.size.height);
}
}  // namespace

void CGContext::saveGState() {
    record("saveGState");
    // The new top starts as a copy of the current state, so settings made after the save change
    // only the copy.
    states_.push_back(states_.back());
    doSave();
}

// Unbalanced restores are ignored, as the platform ignores them; a restore never pops
// past the start of an open transparency layer.
void CGContext::restoreGState() {
    // `layerStates_` holds the stack size from before the layer pushed its own state, so inside a
    // layer begun at size 1 the floor is 2. A save then raises the size to 3, a restore brings it
    // back to 2, and a further restore is ignored. With no layer open the floor is 1, the base
    // state.
    size_t floor = layerStates_.empty() ? 1 : layerStates_.back().second + 1;
    if (states_.size() <= floor) return;
    record("restoreGState");
    // The back end is told before the pop, while the state being dropped is still on top.
    doRestore();
    states_.pop_back();
}

void CGContext::translateCTM(CGFloat tx, CGFloat ty) {
    record("translateCTM " + num(tx) + " " + num(ty));
    auto t = CGAffineTransformMakeTranslation(tx, ty);
    // Concatenating `t` in front of the ctm applies it in user space. With a ctm of scale 2, a
    // translate of 10 adds 10·2 = 20 to the device tx.
    mutableState().ctm = CGAffineTransformConcat(t, state().ctm);
    doConcat(t);
}

void CGContext::scaleCTM(CGFloat sx, CGFloat sy) {
    record("scaleCTM " + num(sx) + " " + num(sy));
    auto t = CGAffineTransformMakeScale(sx, sy);
    mutableState().ctm = CGAffineTransformConcat(t, state().ctm);
    doConcat(t);
}

void CGContext::rotateCTM(CGFloat angle) {
    record("rotateCTM " + num(angle));
    auto t = CGAffineTransformMakeRotation(angle);
    mutableState().ctm = CGAffineTransformConcat(t, state().ctm);
    doConcat(t);
}

void CGContext::concatCTM(CGAffineTransform t) {
    record("concatCTM " + num(t.a) + " " + num(t.b) + " " + num(t.c) + " " + num(t.d) + " " + num(t.tx) + " " +
           num(t.ty));
    mutableState().ctm = CGAffineTransformConcat(t, state().ctm);
    doConcat(t);
}

void CGContext::clipToRect(CGRect r) {
    record("clipToRect " + rect(r));
    CGPath p;
    // Standardized first, so a rect of width -4 at x 10 clips to x 6…10.
    p.addRect(CGRectStandardize(r));
    doClip(p, CGPathFillRule::winding);
}

void CGContext::clipToPath(const CGPath& path, CGPathFillRule rule) {
    record("clipToPath " + path.description() + (rule == CGPathFillRule::evenOdd ? " evenOdd" : ""));
    doClip(path, rule);
}

void CGContext::setAlpha(CGFloat alpha) {
    record("setAlpha " + num(alpha));
    // Clamped to [0, 1]: 1.5 becomes 1 and -0.2 becomes 0.
    mutableState().alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
}

void CGContext::setFillColor(CGColor c) {
    record("setFillColor " + color(c));
    mutableState().fill = c;
}

void CGContext::setStrokeColor(CGColor c) {
    record("setStrokeColor " + color(c));
    mutableState().stroke = c;
}

void CGContext::setLineWidth(CGFloat width) {
    record("setLineWidth " + num(width));
    mutableState().lineWidth = width;
}

void CGContext::setLineCap(CGLineCap cap) {
    record("setLineCap " + std::to_string(int(cap)));
    mutableState().lineCap = cap;
}

void CGContext::setLineJoin(CGLineJoin join) {
    record("setLineJoin " + std::to_string(int(join)));
    mutableState().lineJoin = join;
}

void CGContext::setShadow(CGSize offset, CGFloat blur, CGColorRef c) {
    record("setShadow " + num(offset.width) + " " + num(offset.height) + " " + num(blur) + " " +
           (c ? color(*c) : std::string("none")));
    // A negative blur is stored as 0; the colour is kept as given, so an absent colour leaves
    // `color` empty.
    mutableState().shadow = Shadow{offset, blur < 0 ? 0 : blur, c};
}

// Inside a layer the state starts with alpha 1 and no shadow; the begin-time state is
// kept for the composite at the end.
void CGContext::beginTransparencyLayer() {
    record("beginTransparencyLayer");
    // The stack size is stored before the layer's own state is pushed; `restoreGState` and
    // `endTransparencyLayer` both depend on that value.
    layerStates_.emplace_back(state(), states_.size());
    states_.push_back(state());
    // Reset so that the begin-time alpha and shadow act once, at the composite, and not again on
    // each operation inside the layer.
    mutableState().alpha = 1;
    mutableState().shadow = Shadow{};
    doBeginLayer();
}

// States saved inside the layer and not restored are dropped with it.
void CGContext::endTransparencyLayer() {
    if (layerStates_.empty()) return;
    record("endTransparencyLayer");
    // Copied out, not referenced, because the entry is destroyed by the `pop_back` below while
    // `begin` is still passed to `doEndLayer`.
    auto [begin, depth] = layerStates_.back();
    layerStates_.pop_back();
    // Cutting back to `depth` drops the layer's state and any saves left open inside it, leaving
    // on top the state that was current when the layer began.
    states_.resize(depth);
    doEndLayer(begin);
}

void CGContext::fillPath(const CGPath& path, CGPathFillRule rule) {
    record("fillPath " + path.description() + (rule == CGPathFillRule::evenOdd ? " evenOdd" : "") + " fill " +
           color(state().fill));
    doFill(path, rule);
}

void CGContext::strokePath(const CGPath& path) {
    // The style is assembled from the current state, including `miterLimit`.
    strokePath(path, {state().lineWidth, state().lineCap, state().lineJoin, state().miterLimit});
}

void CGContext::strokePath(const CGPath& path, const CGStrokeStyle& style) {
    record("strokePath " + path.description() + " width " + num(style.width) + " cap " +
           std::to_string(int(style.cap)) + " join " + std::to_string(int(style.join)) + " stroke " +
           color(state().stroke));
    doStroke(path, style);
}

void CGContext::drawImage(CGRect r, const CGImageRef& image) {
    if (!image) return;
    // A null image returns above, before anything is recorded, so dereferencing it here is reached
    // only with an image.
    record("drawImage " + rect(r) + " image " + std::to_string(image->width()) + "x" + std::to_string(image->height()));
    doDrawImage(r, image);
}

void CGContext::drawText(const std::string& text, CGRect r, const NSAttributes& attributes) {
    record("drawText \"" + text + "\" " + rect(r));
    doDrawText(text, r, attributes);
}

void CGContextSaveGState(CGContextRef c) { c->saveGState(); }
void CGContextRestoreGState(CGContextRef c) { c->restoreGState(); }
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) { c->translateCTM(tx, ty); }
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) { c->scaleCTM(sx, sy); }
void CGContextRotateCTM(CGContextRef c, CGFloat angle) { c->rotateCTM(angle); }
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t) { c->concatCTM(t); }
// Answers from the tracked state, not from the back end.
CGAffineTransform CGContextGetCTM(CGContextRef c) { return c->state().ctm; }
void CGContextClipToRect(CGContextRef c, CGRect rect) { c->clipToRect(rect); }
void CGContextSetAlpha(CGContextRef c, CGFloat alpha) { c->setAlpha(alpha); }
void CGContextSetFillColorWithColor(CGContextRef c, CGColor color) { c->setFillColor(color); }
void CGContextSetStrokeColorWithColor(CGContextRef c, CGColor color) { c->setStrokeColor(color); }
void CGContextSetLineWidth(CGContextRef c, CGFloat width) { c->setLineWidth(width); }
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color) {
    c->setShadow(offset, blur, color);
}
void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur) {
    // Black at alpha 1/3.
    c->setShadow(offset, blur, CGColor{0, 0, 0, 1.0 / 3.0});
}
// The auxiliary-info argument is ignored.
void CGContextBeginTransparencyLayer(CGContextRef c, const void*) { c->beginTransparencyLayer(); }
void CGContextEndTransparencyLayer(CGContextRef c) { c->endTransparencyLayer(); }

void CGContextFillRect(CGContextRef c, CGRect rect) {
    CGPath p;
    // The rect is added as given, without the standardizing that `clipToRect` does.
    p.addRect(rect);
    c->fillPath(p, CGPathFillRule::winding);
}

void CGContextStrokeRect(CGContextRef c, CGRect rect) {
    CGPath p;
    p.addRect(rect);
    c->strokePath(p);
}

void CGContextFillEllipseInRect(CGContextRef c, CGRect rect) {
    CGPath p;
    p.addEllipseInRect(rect);
    c->fillPath(p, CGPathFillRule::winding);
}

void CGContextDrawImage(CGContextRef c, CGRect rect, const CGImageRef& image) {
    if (image) c->drawImage(rect, image);
}

namespace {
// Each thread has its own stack, so pushes on one thread are invisible to others.
thread_local std::vector<CGContextRef> currentContexts;
}

// Null when nothing has been pushed on this thread.
CGContextRef UIGraphicsGetCurrentContext() { return currentContexts.empty() ? nullptr : currentContexts.back(); }
void UIGraphicsPushContext(CGContextRef c) { currentContexts.push_back(c); }
void UIGraphicsPopContext() {
    // A pop on an empty stack does nothing.
    if (!currentContexts.empty()) currentContexts.pop_back();
}
