#include "uikit/UIWindow.h"

#include <cmath>

#include "foundation/RunLoop.h"
#include "uikit/UIControl.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIViewController.h"

namespace {
// Two taps count as one multi-tap when close in time and place.
constexpr double kMultiTapInterval = 0.35;
constexpr CGFloat kMultiTapDistance = 40;

double now() {
    return std::chrono::duration<double>(RunLoop::main().clock()->now()).count();
}
}  // namespace

UIWindow::UIWindow(CGRect frame) : UIView(frame) {}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    if (root_ && root_->isViewLoaded()) root_->view()->removeFromSuperview();
    root_ = controller;
    if (!root_) return;
    auto view = root_->view();
    view->setFrame(bounds());
    if (visible_) root_->beginAppearance(true);
    addSubview(view);
    if (visible_) root_->endAppearance(true);
}

void UIWindow::makeKeyAndVisible() {
    if (visible_) return;
    visible_ = true;
    if (root_) {
        root_->beginAppearance(true);
        root_->endAppearance(true);
    }
    layoutIfNeeded();
}

void UIWindow::sendTouches(const std::vector<UITouchInput>& inputs) {
    layoutIfNeeded();
    UIEvent event;
    double time = now();
    std::vector<std::pair<UITouchPtr, UITouchPhase>> touched;
    for (auto& in : inputs) {
        double t = in.timestamp >= 0 ? in.timestamp : time;
        event.timestamp_ = t;
        UITouchPtr touch;
        if (in.phase == UITouchPhase::began) {
            if (touches_.count(in.identifier)) continue;
            touch = std::make_shared<UITouch>();
            touch->window_ = this;
            touch->location_ = touch->previous_ = in.location;
            UIView* hit = hitTest(in.location, &event);
            touch->view_ = hit ? hit->weak_from_this() : weak_from_this();
            UIView* target = hit ? hit : this;
            if (!target->isMultipleTouchEnabled())
                for (auto& [id, other] : touches_)
                    if (other->view() == target && other->toView_) touch->toView_ = false;
            CGFloat dx = in.location.x - lastTapLocation_.x, dy = in.location.y - lastTapLocation_.y;
            bool again = t - lastTapTime_ <= kMultiTapInterval && std::hypot(dx, dy) <= kMultiTapDistance;
            touch->tapCount_ = again ? lastTapCount_ + 1 : 1;
            for (UIView* v = hit; v; v = v->superview())
                for (auto& r : v->gestureRecognizers())
                    if (r->isEnabled()) touch->recognizers_.push_back(r);
            touches_[in.identifier] = touch;
        } else {
            auto it = touches_.find(in.identifier);
            if (it == touches_.end()) continue;
            touch = it->second;
            touch->previous_ = touch->location_;
            touch->location_ = in.location;
            if (in.phase == UITouchPhase::ended || in.phase == UITouchPhase::cancelled) {
                if (in.phase == UITouchPhase::ended) {
                    lastTapLocation_ = in.location;
                    lastTapTime_ = t;
                    lastTapCount_ = touch->tapCount_;
                }
                touches_.erase(it);
            }
        }
        touch->phase_ = in.phase;
        touch->timestamp_ = t;
        touched.emplace_back(touch, in.phase);
    }
    for (auto& [id, t] : touches_) event.touches_.push_back(t);
    for (auto& [t, phase] : touched)
        if (phase == UITouchPhase::ended || phase == UITouchPhase::cancelled) event.touches_.push_back(t);

    for (UITouchPhase phase : {UITouchPhase::began, UITouchPhase::moved, UITouchPhase::ended, UITouchPhase::cancelled}) {
        // Per hit view, its touches of this phase in input order.
        std::vector<std::pair<UIViewPtr, UITouchSet>> byView;
        std::vector<std::pair<std::shared_ptr<UIGestureRecognizer>, UITouchSet>> byRecognizer;
        for (auto& [t, p] : touched) {
            if (p != phase) continue;
            UIViewPtr v = t->toView_ ? t->view_.lock() : nullptr;
            if (v) {
                auto it = std::find_if(byView.begin(), byView.end(), [&](auto& e) { return e.first == v; });
                if (it == byView.end()) byView.push_back({v, {t}});
                else it->second.push_back(t);
            }
            for (auto& r : t->recognizers_) {
                auto it = std::find_if(byRecognizer.begin(), byRecognizer.end(), [&](auto& e) { return e.first == r; });
                if (it == byRecognizer.end()) byRecognizer.push_back({r, {t}});
                else it->second.push_back(t);
            }
        }
        for (auto& [v, set] : byView) {
            switch (phase) {
            case UITouchPhase::began: {
                auto* control = dynamic_cast<UIControl*>(v.get());
                const uint64_t downs = control ? control->touchDownCount() : 0;
                v->touchesBegan(set, &event);
                if (control && control->touchDownCount() != downs)
                    for (auto& t : set) t->heldByControl_ = true;
                break;
            }
            case UITouchPhase::moved: v->touchesMoved(set, &event); break;
            case UITouchPhase::ended: v->touchesEnded(set, &event); break;
            case UITouchPhase::cancelled: v->touchesCancelled(set, &event); break;
            default: break;
            }
        }
        for (auto& [r, set] : byRecognizer) r->deliver(phase, set, &event);
    }
    // Recognisers that finished go back to possible once the event is over.
    std::vector<std::shared_ptr<UIGestureRecognizer>> seen;
    for (auto& [t, p] : touched)
        for (auto& r : t->recognizers_)
            if (std::find(seen.begin(), seen.end(), r) == seen.end()) seen.push_back(r);
    for (auto& r : seen) r->resetIfFinished();
}

UIResponder* UIWindow::firstResponder() const {
    if (!firstResponder_ || firstResponderLifetime_.expired()) return nullptr;
    return firstResponder_->responderWindow() == this ? firstResponder_ : nullptr;
}

bool UIWindow::setFirstResponder(UIResponder* responder) {
    UIResponder* current = firstResponder();
    if (current == responder) return true;
    if (current) {
        firstResponder_ = nullptr;
        if (!current->resignFirstResponder()) {
            firstResponder_ = current;
            return false;
        }
    }
    firstResponder_ = responder;
    firstResponderLifetime_ = responder ? responder->responderLifetime() : std::weak_ptr<const void>();
    return true;
}

void UIWindow::sendPresses(const UIPressSet& presses) {
    if (presses.empty()) return;
    UIEvent event;
    UIResponder* target = firstResponder();
    std::shared_ptr<const void> keep = target ? firstResponderLifetime_.lock() : nullptr;
    (target ? target : this)->pressesBegan(presses, &event);
}

bool UIWindow::insertText(const std::string& text) {
    UIResponder* target = firstResponder();
    auto* input = dynamic_cast<UIKeyInput*>(target);
    if (!input) return false;
    std::shared_ptr<const void> keep = firstResponderLifetime_.lock();
    input->insertText(text);
    return true;
}

void UIWindowSendTouches(UIWindow& window, const std::vector<UITouchInput>& inputs) { window.sendTouches(inputs); }

void UIWindowSendTouchSequence(UIWindow& window, CGPoint from, const std::vector<CGPoint>& path, long identifier) {
    window.sendTouches({{identifier, UITouchPhase::began, from}});
    for (auto& p : path) window.sendTouches({{identifier, UITouchPhase::moved, p}});
    window.sendTouches({{identifier, UITouchPhase::ended, path.empty() ? from : path.back()}});
}

void UIWindowDraw(UIWindow& window, cairo_t* cr, CGFloat scale) {
    window.layoutIfNeeded();
    CGBitmapContext context(cr, scale);
    UIViewDrawHierarchy(window, context);
}

std::unique_ptr<CGBitmapContext> UIWindowSnapshot(UIWindow& window, CGFloat scale) {
    window.layoutIfNeeded();
    CGRect b = window.bounds();
    auto context = std::make_unique<CGBitmapContext>(int(std::ceil(b.size.width)), int(std::ceil(b.size.height)), scale);
    UIViewDrawHierarchy(window, *context);
    return context;
}
