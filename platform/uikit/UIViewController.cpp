#include "uikit/UIViewController.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "dispatch/Dispatch.h"
#include "foundation/FatalError.h"
#include "uikit/UIWindow.h"

namespace {
// Fallback root view with a fixed 1024 by 768 frame, used when no builder is set or an overriding
// `loadView` sets no view.
UIViewPtr plainView() { return std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768)); }
}  // namespace

UIViewController::UIViewController() = default;

// Clears the back pointers that the view, the children and the presented controller hold to this
// controller. The view's pointer is cleared only if it still names this controller, since another
// controller may have taken that view.
UIViewController::~UIViewController() {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

// The first call loads the view. `viewDidLoad` is skipped when `loadView` ended by calling
// `loadStandInView`. The returned reference is to the member, so a later `setView` changes what it
// refers to.
const UIViewPtr& UIViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(plainView());
        if (!standIn_) viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(UIViewPtr view) {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(view);
    standIn_ = false;
    if (view_) view_->controller_ = this;
}

void UIViewController::loadView() {
    if (viewBuilder_) {
        // The builder is copied before the call, so it stays alive even if it replaces
        // `viewBuilder_` while running.
        ViewBuilder builder = viewBuilder_;
        setView(builder(*this));
    } else {
        setView(plainView());
    }
}

void UIViewController::loadStandInView() {
    setView(plainView());
    view_->controller_ = nullptr;
    standIn_ = true;
}

// The responder chain continues from the controller to its view's superview. It is null while the
// view is unloaded or detached.
UIResponder* UIViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    return nullptr;
}

UIWindow* UIViewController::responderWindow() const { return view_ ? view_->window() : nullptr; }

// Null and self are ignored, and a child that already has a parent is detached first. Only
// `willMoveToParentViewController` is called here.
void UIViewController::addChildViewController(const UIViewControllerPtr& child) {
    if (!child || child.get() == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
    if (!parent_) return;
    // Holds this controller alive while it is erased from the parent's list, which may own the
    // last reference. This needs the controller to be owned by a shared pointer.
    auto keep = shared_from_this();
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

// Parents get the callback before their children, always with animated false. The loop reaches
// only children whose loaded view lies inside this view, and it walks a copy so callbacks may add
// or remove children.
void UIViewController::beginAppearance(bool appearing) {
    if (appearing) viewWillAppear(false);
    else viewWillDisappear(false);
    for (auto& c : std::vector<UIViewControllerPtr>(children_))
        if (c->isViewLoaded() && c->view_->isDescendantOfView(view_.get())) c->beginAppearance(appearing);
}

void UIViewController::endAppearance(bool appearing) {
    if (appearing) viewDidAppear(false);
    else viewDidDisappear(false);
    for (auto& c : std::vector<UIViewControllerPtr>(children_))
        if (c->isViewLoaded() && c->view_->isDescendantOfView(view_.get())) c->endAppearance(appearing);
}

namespace {

// Dims what lies behind a form sheet and keeps the sheet centred at its size; pinned to
// the edges of the view it is shown in, so it follows that view's size.
class FormSheetContainer : public UIView {
public:
    FormSheetContainer(CGRect frame, std::weak_ptr<UIViewController> sheet) : UIView(frame), sheet_(std::move(sheet)) {
        setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
        setOpaque(false);
    }
    // Example: asked for 600 by 900 in 1024 by 768 bounds, the width stays 600 if it fits in 1024
    // less two margins, and the height is cut to 768 less two margins. Either result is then
    // raised to the minimum size, so the sheet can overflow the room. Only the origin is rounded.
    void layoutSubviews() override {
        UIView::layoutSubviews();
        auto sheet = sheet_.lock();
        if (!sheet || !sheet->isViewLoaded()) return;
        const CGRect b = bounds();
        const CGSize asked = sheet->preferredContentSize;
        // A zero or negative width or height discards the whole request for the default size.
        const CGSize preferred = asked.width > 0 && asked.height > 0 ? asked : UIViewController::kFormSheetSize;
        auto fit = [](CGFloat wanted, CGFloat room, CGFloat least) {
            return std::max(std::min(wanted, room - 2 * UIViewController::kFormSheetMargin), least);
        };
        const CGFloat w = fit(preferred.width, b.size.width, sheet->minimumContentSize.width);
        const CGFloat h = fit(preferred.height, b.size.height, sheet->minimumContentSize.height);
        // Whole points keep the sheet's edges and text sharp.
        sheet->view()->setFrame(
            CGRectMake(std::round(CGRectGetMidX(b) - w / 2), std::round(CGRectGetMidY(b) - h / 2), w, h));
    }

private:
    // Held weakly because the controller owns this container through `sheetContainer_`; a strong
    // pointer would make a cycle.
    std::weak_ptr<UIViewController> sheet_;
};

}  // namespace

void UIViewController::presentViewController(const UIViewControllerPtr& controller, bool /*animated*/,
                                             Completion completion) {
    // A refused call drops the completion. The completion runs only when presentation goes ahead.
    if (!controller || presented_ || controller->presenting_) return;
    UIView* host = nullptr;
    // With no loaded view there is no host: the controller is still recorded as presented and its
    // view is loaded, but nothing is shown.
    if (view_) host = view_->window() ? static_cast<UIView*>(view_->window()) : view_.get();
    presented_ = controller;
    controller->presenting_ = this;
    UIResponder* before = view_ && view_->window() ? view_->window()->firstResponder() : nullptr;
    responderBeforePresenting_ = before;
    // The responder is remembered with a weak lifetime, so dismissal can tell whether it was
    // destroyed in the meantime.
    responderBeforePresentingLifetime_ = before ? before->responderLifetime() : std::weak_ptr<const void>();
    const UIViewPtr& v = controller->view();
    if (host) {
        UIViewPtr shown = v;
        const bool sheet = controller->modalPresentationStyle == UIModalPresentationStyle::formSheet;
        if (sheet) {
            shown = controller->sheetContainer_ = std::make_shared<FormSheetContainer>(host->bounds(), controller);
            shown->addSubview(v);
        } else {
            v->setFrame(host->bounds());
        }
        // Appearance callbacks wrap the insertion only when the presenter's window is key.
        bool visible = view_->window() && view_->window()->isKeyWindow();
        if (visible) controller->beginAppearance(true);
        host->addSubview(shown);
        if (sheet) {
            shown->setTranslatesAutoresizingMaskIntoConstraints(false);
            NSLayoutConstraint::activateConstraints({
                shown->topAnchor().constraintEqualToAnchor(host->topAnchor()),
                shown->leadingAnchor().constraintEqualToAnchor(host->leadingAnchor()),
                shown->bottomAnchor().constraintEqualToAnchor(host->bottomAnchor()),
                shown->trailingAnchor().constraintEqualToAnchor(host->trailingAnchor()),
            });
            // Solves the new edge constraints now, so the sheet has its frame before
            // `viewDidAppear`.
            shown->layoutIfNeeded();
        }
        if (visible) controller->endAppearance(true);
    }
    if (completion) DispatchQueue::main().async(std::move(completion));
}

// A controller that presents nothing passes the call to its presenter, so a presented controller
// can dismiss itself.
void UIViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
    if (!presented_) {
        if (presenting_) presenting_->dismissViewControllerAnimated(animated, std::move(completion));
        else if (completion) DispatchQueue::main().async(std::move(completion));
        return;
    }
    UIViewControllerPtr gone = presented_;
    // A controller presented by the one going away leaves with it.
    if (gone->presented_) gone->dismissViewControllerAnimated(animated, nullptr);
    // Visibility is read before removal, because the removed view is in no window afterwards.
    bool visible = gone->isViewLoaded() && gone->view_->window() && gone->view_->window()->isKeyWindow();
    if (visible) gone->beginAppearance(false);
    if (gone->sheetContainer_) {
        gone->sheetContainer_->removeFromSuperview();
        gone->sheetContainer_.reset();
    }
    if (gone->isViewLoaded()) gone->view_->removeFromSuperview();
    if (visible) gone->endAppearance(false);
    presented_.reset();
    gone->presenting_ = nullptr;
    restoreResponderBeforePresenting();
    if (completion) DispatchQueue::main().async(std::move(completion));
}

// Runs once, since the saved responder is cleared first. Focus is restored only if that responder
// is still alive, is in this controller's window, and that window has no first responder now.
void UIViewController::restoreResponderBeforePresenting() {
    UIResponder* before = responderBeforePresenting_;
    const auto alive = responderBeforePresentingLifetime_.lock();
    responderBeforePresenting_ = nullptr;
    responderBeforePresentingLifetime_.reset();
    UIWindow* window = view_ ? view_->window() : nullptr;
    if (!before || !alive || !window || window->firstResponder()) return;
    if (before->responderWindow() == window) before->becomeFirstResponder();
}

// An unknown identifier is fatal. Each call builds a new destination; if this controller already
// presents one, `presentViewController` ignores it.
void UIViewController::performSegueWithIdentifier(const std::string& identifier, UIResponder* sender) {
    auto it = segues_.find(identifier);
    if (it == segues_.end()) fatalError("no segue with identifier \"" + identifier + "\"");
    UIViewControllerPtr destination = it->second();
    UIStoryboardSegue segue(identifier, this, destination);
    prepareForSegue(segue, sender);
    presentViewController(destination, true, nullptr);
}

// Registers the outlet in its owner's map by name as it is constructed, and a duplicate name is
// fatal.
UIOutletBase::UIOutletBase(UIViewController* owner, std::string name, Connect connect)
    : name_(std::move(name)), connect_(connect) {
    if (!owner->outlets_.emplace(name_, this).second) fatalError("the controller has two outlets \"" + name_ + "\"");
}

void UIViewController::connectOutlet(const std::string& name, const UIViewPtr& view) {
    auto it = outlets_.find(name);
    if (it == outlets_.end()) fatalError("the controller has no outlet \"" + name + "\"");
    it->second->connect(view);
}

// Returns a copy of the stored action, and an unknown name is fatal.
UIControl::Action UIViewController::actionNamed(const std::string& name) const {
    auto it = actionsByName_.find(name);
    if (it == actionsByName_.end()) fatalError("the controller has no action \"" + name + "\"");
    return it->second;
}

// --- Storyboards ---

namespace {
struct StoryboardEntry {
    std::map<std::string, UIStoryboard::SceneBuilder> scenes;
    std::string initial;
};
std::mutex registryMutex;
std::map<std::string, StoryboardEntry>& registry() {
    // Never destroyed: a plug-in loading on another thread at exit still looks its scenes up.
    static auto* r = new std::map<std::string, StoryboardEntry>;
    return *r;
}
}  // namespace

// A later registration under the same identifier replaces the builder. The first scene marked
// initial stays initial.
void UIStoryboard::registerScene(const std::string& name, const std::string& identifier, SceneBuilder builder,
                                 bool initial) {
    std::lock_guard lock(registryMutex);
    auto& entry = registry()[name];
    entry.scenes[identifier] = std::move(builder);
    if (initial && entry.initial.empty()) entry.initial = identifier;
}

// Only checks under the lock that the name exists; an unknown name is fatal.
std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name) {
    {
        std::lock_guard lock(registryMutex);
        if (!registry().count(name)) fatalError("no storyboard named \"" + name + "\"");
    }
    return std::make_shared<UIStoryboard>(name);
}

UIViewControllerPtr UIStoryboard::instantiateInitialViewController() {
    std::string initial;
    {
        std::lock_guard lock(registryMutex);
        initial = registry()[name_].initial;
    }
    // Null when no scene of this storyboard was registered as initial.
    if (initial.empty()) return nullptr;
    return instantiateViewControllerWithIdentifier(initial);
}

// The builder is copied out under the lock and run after unlocking. A builder can therefore
// instantiate other scenes or register new ones without deadlocking on the non-recursive mutex.
UIViewControllerPtr UIStoryboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    SceneBuilder builder;
    {
        std::lock_guard lock(registryMutex);
        auto& scenes = registry()[name_].scenes;
        auto it = scenes.find(identifier);
        if (it == scenes.end()) fatalError("the storyboard \"" + name_ + "\" has no scene \"" + identifier + "\"");
        builder = it->second;
    }
    UIViewControllerPtr controller = builder(*this);
    if (!controller) fatalError("the scene \"" + identifier + "\" made no controller");
    // The controller keeps its storyboard alive. This needs the storyboard to be owned by a shared
    // pointer.
    controller->storyboard_ = shared_from_this();
    return controller;
}

void UIStoryboard::connectOutlet(UIViewController& controller, const std::string& name, const UIViewPtr& view) {
    controller.connectOutlet(name, view);
}

void UIStoryboard::connectAction(UIControl& control, UIViewController& controller, const std::string& name,
                                 uint64_t events) {
    // An unknown action name is fatal before any target is added.
    control.addTarget(&controller, controller.actionNamed(name), events);
}

void UIStoryboard::addSegue(UIViewController& source, const std::string& identifier, const std::string& destination) {
    // The storyboard is captured weakly. If it is gone when the segue runs, a fresh one is looked
    // up by name, which is fatal if no such storyboard is registered.
    std::weak_ptr<UIStoryboard> weak = weak_from_this();
    std::string name = name_;
    source.segues_[identifier] = [weak, name, destination] {
        auto board = weak.lock();
        if (!board) board = UIStoryboard::storyboardWithName(name);
        return board->instantiateViewControllerWithIdentifier(destination);
    };
}
