/*
 * Views form a tree of center, bounds size and origin, and transform. Points cross the tree
 * through each view's map into its superview, and touches, presses and first-responder requests go
 * along `nextResponder` to the window. A constraint lives on the nearest view holding both of its
 * items. That view's `layoutSubviews` places its direct subviews from those constraints when
 * `layoutIfNeeded` finds it marked by `setNeedsLayout`. Hit testing visits subviews from front to
 * back. `UIViewDrawHierarchy` paints each view and then its subviews, each drawn in its own bounds
 * space.
 */
#include "uikit/UIView.h"

#include <algorithm>
#include <map>
#include <optional>

#include "foundation/FatalError.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"

// --- Touches and responders ---

CGPoint UITouch::locationInView(const UIView* view) const {
    // The stored location is in root space; a null view returns it unchanged.
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // The default hands the event to the next responder; at the end of the chain it is dropped.
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}
void UIResponder::pressesBegan(const UIPressSet& presses, UIEvent* event) {
    if (auto next = nextResponder()) next->pressesBegan(presses, event);
}

bool UIResponder::becomeFirstResponder() {
    UIWindow* window = responderWindow();
    // The window makes the final decision through `setFirstResponder`.
    if (!window || !canBecomeFirstResponder()) return false;
    return window->setFirstResponder(this);
}

bool UIResponder::resignFirstResponder() {
    // Clears the window's first responder only when it is this one, and reports success in every
    // case.
    if (UIWindow* window = responderWindow(); window && window->firstResponder() == this)
        window->setFirstResponder(nullptr);
    return true;
}

bool UIResponder::isFirstResponder() const {
    UIWindow* window = responderWindow();
    return window && window->firstResponder() == this;
}

// --- Constraints ---

namespace {

NSLayoutConstraintPtr makeConstraint(const std::weak_ptr<UIView>& first, NSLayoutAttribute a,
                                     const std::weak_ptr<UIView>& second, NSLayoutAttribute b, CGFloat multiplier,
                                     CGFloat constant) {
    auto c = std::make_shared<NSLayoutConstraint>();
    c->firstItem = first;
    c->firstAttribute = a;
    c->secondItem = second;
    c->secondAttribute = b;
    c->multiplier = multiplier;
    // Set before any holder exists, so creating a constraint flags no layout.
    c->setConstant(constant);
    return c;
}

// The nearest view that is, or contains, both.
UIView* commonHolder(UIView* a, UIView* b) {
    // A constraint with no second item, or with itself, goes to the superview, whose layout places
    // this view; a root holds its own.
    if (!b || b == a) return a->superview() ? a->superview() : a;
    for (UIView* v = a; v; v = v->superview())
        if (b == v || b->isDescendantOfView(v)) return v;
    return nullptr;
}

CGFloat attributeValue(CGRect r, NSLayoutAttribute a) {
    switch (a) {
    case NSLayoutAttribute::left:
    case NSLayoutAttribute::leading: return CGRectGetMinX(r);
    case NSLayoutAttribute::right:
    case NSLayoutAttribute::trailing: return CGRectGetMaxX(r);
    case NSLayoutAttribute::top: return CGRectGetMinY(r);
    case NSLayoutAttribute::bottom: return CGRectGetMaxY(r);
    case NSLayoutAttribute::width: return CGRectGetWidth(r);
    case NSLayoutAttribute::height: return CGRectGetHeight(r);
    case NSLayoutAttribute::centerX: return CGRectGetMidX(r);
    case NSLayoutAttribute::centerY: return CGRectGetMidY(r);
    }
    return 0;
}

NSLayoutAttribute canonical(NSLayoutAttribute a) {
    // Leading and trailing fold into left and right, so `solve` finds either under one key and no
    // right-to-left flip exists.
    if (a == NSLayoutAttribute::leading) return NSLayoutAttribute::left;
    if (a == NSLayoutAttribute::trailing) return NSLayoutAttribute::right;
    return a;
}

}  // namespace

NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToAnchor(const NSLayoutAnchor& other, CGFloat constant) const {
    return makeConstraint(view_, attribute_, other.view_, other.attribute_, 1, constant);
}

NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToAnchor(const NSLayoutAnchor& other, CGFloat multiplier,
                                                              CGFloat constant) const {
    return makeConstraint(view_, attribute_, other.view_, other.attribute_, multiplier, constant);
}

NSLayoutConstraintPtr NSLayoutAnchor::constraintEqualToConstant(CGFloat constant) const {
    // With multiplier 0 and no second item, the value is the constant alone.
    return makeConstraint(view_, attribute_, {}, attribute_, 0, constant);
}

void NSLayoutConstraint::activateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
    for (auto& c : constraints) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints) {
    for (auto& c : constraints) c->setActive(false);
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    auto first = firstItem.lock();
    // A constraint whose first view is gone stays inactive.
    if (!first) return;
    if (active) {
        UIView* holder = commonHolder(first.get(), secondItem.lock().get());
        if (!holder) fatalError("NSLayoutConstraint: the items have no common ancestor");
        // The holder owns an active constraint through `constraints_`; the constraint keeps only a
        // weak link back.
        holder->constraints_.push_back(shared_from_this());
        holder_ = holder->weak_from_this();
        holder->setNeedsLayout();
    } else if (auto holder = holder_.lock()) {
        auto& list = holder->constraints_;
        list.erase(std::remove_if(list.begin(), list.end(), [this](auto& c) { return c.get() == this; }), list.end());
        holder->setNeedsLayout();
    }
    active_ = active;
}

void NSLayoutConstraint::setConstant(CGFloat c) {
    constant_ = c;
    // Marks layout only once the constraint has a holder.
    if (auto holder = holder_.lock()) holder->setNeedsLayout();
}

// --- Views ---

UIView::UIView(CGRect frame) { setFrame(frame); }

UIView::~UIView() {
    for (auto& v : subviews_) v->superview_.reset();
}

CGRect UIView::frame() const {
    CGRect local =
        CGRectMake(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
    // Bounds origin plays no part here. Bounds 100×40, identity transform and center (60,30) give
    // the frame (10,10,100,40).
    return CGRectOffset(CGRectApplyAffineTransform(local, transform_), center_.x, center_.y);
}

void UIView::setFrame(CGRect frame) {
    // Standardizing turns a negative width or height into a positive one. Moving alone flags
    // neither layout nor display; only a new size does.
    frame = CGRectStandardize(frame);
    CGSize old = bounds_.size;
    center_ = {CGRectGetMidX(frame), CGRectGetMidY(frame)};
    bounds_.size = frame.size;
    if (!(old == bounds_.size)) {
        setNeedsLayout();
        setNeedsDisplay();
    }
}

void UIView::setBounds(CGRect bounds) {
    bool resized = !(bounds.size == bounds_.size);
    // A new origin, such as a scroll, flags neither layout nor display.
    bounds_ = bounds;
    if (resized) {
        setNeedsLayout();
        setNeedsDisplay();
    }
}

void UIView::setCenter(CGPoint center) { center_ = center; }
void UIView::setTransform(CGAffineTransform t) { transform_ = t; }

CGAffineTransform UIView::transformToSuperview() const {
    // Bounds origin (0,50), size 100×200, center (50,100): the point (0,50) goes to (-50,-100),
    // then to (0,0), so content scrolled by 50 shows at the top.
    auto t = CGAffineTransformMakeTranslation(-bounds_.origin.x - bounds_.size.width / 2,
                                              -bounds_.origin.y - bounds_.size.height / 2);
    t = CGAffineTransformConcat(t, transform_);
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(center_.x, center_.y));
}

namespace {
// From `view`'s bounds to the space of its root.
CGAffineTransform toRoot(const UIView* view) {
    CGAffineTransform t = CGAffineTransformIdentity;
    // The root's own transform is left out, so root space is the root's bounds space. Each step
    // applies the inner view's map first.
    for (const UIView* v = view; v && v->superview(); v = v->superview())
        t = CGAffineTransformConcat(t, v->transformToSuperview());
    return t;
}
}  // namespace

CGPoint UIView::convertPointToView(CGPoint p, const UIView* view) const {
    CGPoint root = CGPointApplyAffineTransform(p, toRoot(this));
    return view ? CGPointApplyAffineTransform(root, CGAffineTransformInvert(toRoot(view))) : root;
}

CGPoint UIView::convertPointFromView(CGPoint p, const UIView* view) const {
    CGPoint root = view ? CGPointApplyAffineTransform(p, toRoot(view)) : p;
    return CGPointApplyAffineTransform(root, CGAffineTransformInvert(toRoot(this)));
}

CGRect UIView::convertRectToView(CGRect r, const UIView* view) const {
    auto t = toRoot(this);
    // Applying the transform to a rectangle yields the box around the transformed corners.
    if (view) t = CGAffineTransformConcat(t, CGAffineTransformInvert(toRoot(view)));
    return CGRectApplyAffineTransform(r, t);
}

void UIView::setHidden(bool hidden) { hidden_ = hidden; }
void UIView::setAlpha(CGFloat alpha) { alpha_ = std::clamp<CGFloat>(alpha, 0, 1); }

void UIView::setBackgroundColor(UIColorPtr color) {
    backgroundColor_ = std::move(color);
    setNeedsDisplay();
}

void UIView::addSubview(const UIViewPtr& view) { insertSubviewAtIndex(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(const UIViewPtr& view, size_t index) {
    if (!view || view.get() == this) return;
    // Still in its constructor, a view has no shared pointer to hand its subviews: their
    // link back would stay empty, and their frames and touches would be taken in the
    // window's space.
    if (weak_from_this().expired())
        fatalError("a view takes subviews only once a shared pointer holds it (not in its constructor)");
    // Holding a reference keeps the view alive while its old parent drops it.
    UIViewPtr keep = view;
    UIWindow* oldWindow = view->window();
    if (view->superview()) view->removeFromSuperview();
    // A large index appends; re-adding to the same parent inserts into the list without it.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
    view->superview_ = weak_from_this();
    view->didMoveToSuperview();
    // Capturing the old window first means `didMoveToWindow` fires only when the window really
    // changes.
    if (view->window() != oldWindow) view->didMoveToWindow();
    setNeedsLayout();
}

void UIView::removeFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    // Holding a reference keeps this view alive after the parent's list lets it go.
    UIViewPtr keep = shared_from_this();
    UIWindow* oldWindow = window();
    // Constraints between this view and the rest of the old tree go with it.
    for (UIView* holder = parent.get(); holder; holder = holder->superview()) {
        auto& list = holder->constraints_;
        // Iterates over a copy because `setActive(false)` erases from the list.
        for (auto& c : std::vector<NSLayoutConstraintPtr>(list)) {
            auto a = c->firstItem.lock(), b = c->secondItem.lock();
            if ((a && a->isDescendantOfView(this)) || (b && b->isDescendantOfView(this))) c->setActive(false);
        }
    }
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    superview_.reset();
    didMoveToSuperview();
    // Only a view that was in a window hears that it left.
    if (oldWindow) didMoveToWindow();
    parent->setNeedsLayout();
}

void UIView::bringSubviewToFront(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    UIViewPtr v = *it;
    subviews_.erase(it);
    // The last subview is drawn last and hit-tested first.
    subviews_.push_back(v);
}

bool UIView::isDescendantOfView(const UIView* view) const {
    // A view counts as its own descendant.
    for (const UIView* v = this; v; v = v->superview())
        if (v == view) return true;
    return false;
}

UIView* UIView::viewWithTag(int64_t tag) {
    // Depth-first, the view itself before its subviews, returning the first match.
    if (tag_ == tag) return this;
    for (auto& v : subviews_)
        if (auto found = v->viewWithTag(tag)) return found;
    return nullptr;
}

UIWindow* UIView::window() const {
    const UIView* v = this;
    while (v->superview()) v = v->superview();
    // Null when the root is not a window.
    return const_cast<UIWindow*>(dynamic_cast<const UIWindow*>(v));
}

void UIView::setNeedsDisplay() {
    needsDisplay_ = true;
    // Counts each request, not only the first.
    ++needsDisplayCount_;
}

void UIView::setNeedsLayout() { needsLayout_ = true; }

void UIView::layoutSubviews() { applyConstraints(); }

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        // The flag is cleared first, so a `setNeedsLayout` made during layout stays for the next
        // call.
        needsLayout_ = false;
        if (controller_) controller_->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller_) controller_->viewDidLayoutSubviews();
    }
    // Subviews follow their parent, so sizes the parent just set are laid out too. A copy lets
    // layout change the list, and clean parents still reach dirty descendants.
    for (auto& v : std::vector<UIViewPtr>(subviews_)) v->layoutIfNeeded();
}

// Each constrained subview takes the edges, centre and size that its constraints give;
// what they leave open keeps its current value. Two passes settle constraints between
// siblings.
void UIView::applyConstraints() {
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& sub : subviews_) {
            // A view that lays itself out by frame keeps its frame.
            if (sub->translatesMask_) continue;
            std::map<NSLayoutAttribute, CGFloat> known;
            // This view's bounds, and its subviews' frames, share one space.
            auto rectOf = [this](UIView* v) { return v == this ? bounds_ : v->frame(); };
            for (auto& c : constraints_) {
                auto a = c->firstItem.lock(), b = c->secondItem.lock();
                if (a == sub) {
                    // Only this view or a sibling can be read, since other frames are in other
                    // spaces.
                    if (b && b.get() != this && b->superview() != this) continue;
                    known[canonical(c->firstAttribute)] =
                        (b ? attributeValue(rectOf(b.get()), c->secondAttribute) * c->multiplier : 0) + c->constant();
                } else if (b == sub && c->multiplier != 0) {
                    if (a.get() != this && a->superview() != this) continue;
                    known[canonical(c->secondAttribute)] =
                        (attributeValue(rectOf(a.get()), c->firstAttribute) - c->constant()) / c->multiplier;
                }
            }
            if (known.empty()) continue;
            CGRect f = sub->frame();
            auto solve = [&](NSLayoutAttribute lo, NSLayoutAttribute hi, NSLayoutAttribute size, NSLayoutAttribute mid,
                             CGFloat& origin, CGFloat& length) {
                auto get = [&](NSLayoutAttribute k) -> std::optional<CGFloat> {
                    auto it = known.find(k);
                    return it == known.end() ? std::nullopt : std::optional<CGFloat>(it->second);
                };
                auto L = get(lo), H = get(hi), S = get(size), M = get(mid);
                if (S) length = *S;
                // Left 10 and width 50 give origin 10 and length 50; right 200 alone with width 80
                // gives origin 120.
                if (L && H) origin = *L, length = *H - *L;
                else if (L) origin = *L;
                else if (H) origin = *H - length;
                else if (M) origin = *M - length / 2;
            };
            solve(NSLayoutAttribute::left, NSLayoutAttribute::right, NSLayoutAttribute::width,
                  NSLayoutAttribute::centerX, f.origin.x, f.size.width);
            solve(NSLayoutAttribute::top, NSLayoutAttribute::bottom, NSLayoutAttribute::height,
                  NSLayoutAttribute::centerY, f.origin.y, f.size.height);
            sub->setFrame(f);
        }
    }
}

UIView* UIView::hitTest(CGPoint point, UIEvent* event) {
    // A rejected view hides all its subviews from touches, even parts outside its bounds.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(point, event)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        // The point enters each subview's bounds space before testing.
        CGPoint p = (*it)->convertPointFromView(point, this);
        if (auto hit = (*it)->hitTest(p, event)) return hit;
    }
    return this;
}

// Uses the bounds with their origin, so a scrolled view tests the scrolled rectangle.
bool UIView::pointInside(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds_, point); }

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time.
    if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    recognizers_.push_back(recognizer);
    recognizer->view_ = weak_from_this();
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_.reset();
    recognizers_.erase(it);
}

UIResponder* UIView::nextResponder() const {
    // A view controller answers before the superview.
    if (controller_) return controller_;
    return superview();
}

// --- Drawing the tree ---

void UIViewDrawHierarchy(UIView& view, CGContext& context) {
    if (view.isHidden() || view.alpha() < 0.01) {
        // Hidden subviews are skipped, and their own flags stay as they were.
        view.clearNeedsDisplay();
        return;
    }
    CGRect bounds = view.bounds();
    context.saveGState();
    bool layer = view.alpha() < 1;
    // Drawing the view and its subviews into one layer at alpha keeps overlapping subviews from
    // showing through each other.
    if (layer) {
        context.setAlpha(view.alpha());
        context.beginTransparencyLayer();
    }
    if (view.clipsToBounds()) context.clipToRect(bounds);
    if (auto bg = view.backgroundColor(); bg && bg->alpha() > 0) {
        context.setFillColor(bg->cgColor());
        CGPath p;
        p.addRect(bounds);
        context.fillPath(p, CGPathFillRule::winding);
    }
    UIGraphicsPushContext(&context);
    context.saveGState();
    int depth = context.transparencyLayerDepth();
    view.draw(bounds);
    while (context.transparencyLayerDepth() > depth) context.endTransparencyLayer();
    context.restoreGState();
    UIGraphicsPopContext();
    view.clearNeedsDisplay();
    for (auto& sub : std::vector<UIViewPtr>(view.subviews())) {
        context.saveGState();
        // Each subview draws in its own bounds space, inside this view's clip.
        context.concatCTM(sub->transformToSuperview());
        UIViewDrawHierarchy(*sub, context);
        context.restoreGState();
    }
    if (layer) context.endTransparencyLayer();
    context.restoreGState();
}
