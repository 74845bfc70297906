#pragma once
// View controllers, segues and storyboards built in C++.
//
// A controller loads its view on first use of `view()` (`loadView`, then `viewDidLoad`).
// Appearance: `viewWillAppear` / `viewDidAppear` when its view goes into a visible window
// as the root or as a presented controller, `viewWillDisappear` / `viewDidDisappear` when it
// is dismissed; `viewWillLayoutSubviews` / `viewDidLayoutSubviews` around each layout of
// its view. Presentation puts the presented controller's view over the window: across all
// of it (full screen), or as a form sheet centred over the dimmed window, whose size
// follows the window (see `modalPresentationStyle`). The completion of
// `presentViewController` and of `dismissViewControllerAnimated` is queued on the main
// queue, so it runs strictly after the transition has finished.
//
// Storyboards: a storyboard is a set of scene builders registered under its name. A scene
// builder makes the controller and gives it a view builder, which makes the view tree when
// the view loads (before `viewDidLoad`, as a storyboard's view does) and connects it:
// outlets by member (`connectOutlet(editor, &Editor::mainView, view)`) or by the name the
// outlet was declared with (`connectOutlet(controller, "mainView", view)`), actions by
// member (`connectAction(*slider, editor, &Editor::onBrightnessSlider, events)`) or by the
// name declared with `registerAction`, and segues
// (`addSegue(controller, "showPresets", "PresetsScene")`). An outlet is a member declared with
// its controller and name (`UIOutlet<UISlider> brightnessSlider{this, "brightnessSlider"};`),
// which enters the controller's outlet table.
// Connecting an identifier the controller does not declare, reading an outlet that was
// never connected, or asking for an unknown scene or segue stops the program with a
// message, as a broken storyboard does on the platform.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/FatalError.h"
#include "uikit/UIControl.h"

class UIStoryboard;
class UIViewController;
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

// What a controller's outlet table holds: an outlet by the name it was declared with.
class UIOutletBase {
public:
    UIOutletBase(const UIOutletBase&) = delete;
    UIOutletBase& operator=(const UIOutletBase&) = delete;
    const std::string& name() const { return name_; }
    // Stops the program for a view the outlet cannot hold; an empty view disconnects it.
    void connect(const UIViewPtr& view) { connect_(*this, view); }

protected:
    using Connect = void (*)(UIOutletBase& outlet, const UIViewPtr& view);
    // Enters the owner's outlet table; a second outlet of the same name stops the program.
    UIOutletBase(UIViewController* owner, std::string name, Connect connect);
    ~UIOutletBase() = default;

private:
    std::string name_;
    Connect connect_;
};

// A connection to a view (or gesture recogniser) of a scene, declared as a member of its
// controller; reading it while unconnected stops the program. Its view type must be
// complete where the outlet is declared.
template <class T>
class UIOutlet final : public UIOutletBase {
public:
    UIOutlet(UIViewController* owner, std::string name) : UIOutletBase(owner, std::move(name), &connectView) {}
    T* operator->() const { return &operator*(); }
    T& operator*() const {
        if (!view_) fatalError("the outlet \"" + name() + "\" is not connected");
        return *view_;
    }
    const std::shared_ptr<T>& get() const { return view_; }
    explicit operator bool() const { return bool(view_); }
    void set(std::shared_ptr<T> view) { view_ = std::move(view); }

private:
    static void connectView(UIOutletBase& outlet, const UIViewPtr& view) {
        auto& self = static_cast<UIOutlet&>(outlet);
        auto typed = std::dynamic_pointer_cast<T>(view);
        if (view && !typed) fatalError("the outlet \"" + self.name() + "\" cannot hold this kind of view");
        self.view_ = std::move(typed);
    }

    std::shared_ptr<T> view_;
};

enum class UIModalPresentationStyle { fullScreen = 0, formSheet = 2 };

class UIStoryboardSegue {
public:
    UIStoryboardSegue(std::string identifier, UIViewController* source, UIViewControllerPtr destination)
        : identifier_(std::move(identifier)), source_(source), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    UIViewController* sourceViewController() const { return source_; }
    const UIViewControllerPtr& destinationViewController() const { return destination_; }

private:
    std::string identifier_;
    UIViewController* source_;
    UIViewControllerPtr destination_;
};

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    using Completion = std::function<void()>;
    UIViewController();
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // Loads the view when needed.
    const UIViewPtr& view();
    void setView(UIViewPtr view);
    bool isViewLoaded() const { return bool(view_); }
    // Loaded, and not a stand-in (`loadStandInView`): what the controller's own view holds
    // is there.
    bool isOwnViewLoaded() const { return view_ && !standIn_; }
    void loadViewIfNeeded() { view(); }
    std::string title;

    // Makes the view: the scene's view builder when there is one, else a plain view.
    virtual void loadView();
    // What a scene uses to make the view and connect its outlets when the view loads.
    using ViewBuilder = std::function<UIViewPtr(UIViewController& controller)>;
    void setViewBuilder(ViewBuilder builder) { viewBuilder_ = std::move(builder); }
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    UIResponder* nextResponder() const override;
    UIWindow* responderWindow() const override;
    std::weak_ptr<const void> responderLifetime() const override { return weak_from_this(); }

    // Children.
    void addChildViewController(const UIViewControllerPtr& child);
    void removeFromParentViewController();
    const std::vector<UIViewControllerPtr>& childViewControllers() const { return children_; }
    UIViewController* parentViewController() const { return parent_; }
    virtual void willMoveToParentViewController(UIViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(UIViewController* /*parent*/) {}

    // Presentation.
    // How this controller is shown when presented. A form sheet is centred in the window
    // at `preferredContentSize` (`kFormSheetSize` when zero), within the window less
    // `kFormSheetMargin` on each side, yet never smaller than `minimumContentSize`; it
    // follows the window as it is resized, over a dimming view that takes the touches
    // beside it.
    UIModalPresentationStyle modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    CGSize preferredContentSize{};
    CGSize minimumContentSize{};
    static constexpr CGSize kFormSheetSize{540, 620};
    static constexpr CGFloat kFormSheetMargin = 20;
    void presentViewController(const UIViewControllerPtr& controller, bool animated, Completion completion);
    // Dismisses the controller this one presents, or this one when it presents none. When
    // no responder has the keyboard afterwards, the one that had it as the controller was
    // presented takes it back, if it is still shown.
    void dismissViewControllerAnimated(bool animated, Completion completion);
    const UIViewControllerPtr& presentedViewController() const { return presented_; }
    UIViewController* presentingViewController() const { return presenting_; }

    // Segues: the destination is made, `prepareForSegue` runs before the destination's
    // view loads, then the destination is presented.
    void performSegueWithIdentifier(const std::string& identifier, UIResponder* sender);
    virtual void prepareForSegue(UIStoryboardSegue& /*segue*/, UIResponder* /*sender*/) {}
    UIStoryboard* storyboard() const { return storyboard_.get(); }

    // Declarations for scene builders.
    void registerAction(const std::string& name, UIControl::Action action) { actionsByName_[name] = std::move(action); }
    // Stops the program for an undeclared name.
    void connectOutlet(const std::string& name, const UIViewPtr& view);
    UIControl::Action actionNamed(const std::string& name) const;

    // For the window and presentation.
    void beginAppearance(bool appearing);
    void endAppearance(bool appearing);

protected:
    // For a `loadView` that cannot make the controller's view: a plain view stands in for
    // it, and `viewDidLoad`, which would set up what is not there, does not run. Nor does
    // anything of the controller as the stand-in is laid out or touched: it is not the
    // controller's own view (`UIView::viewController()` is null).
    void loadStandInView();

private:
    friend class UIStoryboard;
    friend class UIOutletBase;
    void restoreResponderBeforePresenting();
    UIViewPtr view_;
    bool standIn_ = false;  // the view is a stand-in (`loadStandInView`)
    ViewBuilder viewBuilder_;
    std::vector<UIViewControllerPtr> children_;
    UIViewController* parent_ = nullptr;
    UIViewControllerPtr presented_;
    UIViewController* presenting_ = nullptr;
    // The first responder when `presented_` came, and whether it still lives.
    UIResponder* responderBeforePresenting_ = nullptr;
    std::weak_ptr<const void> responderBeforePresentingLifetime_;
    // The dimming view that holds this controller's view while it is shown as a form sheet.
    UIViewPtr sheetContainer_;
    std::shared_ptr<UIStoryboard> storyboard_;
    std::map<std::string, std::function<UIViewControllerPtr()>> segues_;
    std::map<std::string, UIOutletBase*> outlets_;
    std::map<std::string, UIControl::Action> actionsByName_;
};

class UIStoryboard : public std::enable_shared_from_this<UIStoryboard> {
public:
    using SceneBuilder = std::function<UIViewControllerPtr(UIStoryboard& storyboard)>;

    // Registers a scene of the storyboard `name`; the first scene registered as initial
    // is what `instantiateInitialViewController` makes.                        [main]
    static void registerScene(const std::string& name, const std::string& identifier, SceneBuilder builder,
                              bool initial = false);
    // Stops the program for a storyboard without scenes.
    static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name);

    UIViewControllerPtr instantiateInitialViewController();
    // Stops the program for an unknown identifier.
    UIViewControllerPtr instantiateViewControllerWithIdentifier(const std::string& identifier);
    const std::string& name() const { return name_; }

    // Helpers for scene builders.
    static void connectOutlet(UIViewController& controller, const std::string& name, const UIViewPtr& view);
    // Connects the outlet `member` of `controller`; what the outlet cannot hold does not compile.
    template <class Controller, class T, class V>
    static void connectOutlet(std::type_identity_t<Controller>& controller, UIOutlet<T> Controller::*member,
                              std::shared_ptr<V> view) {
        static_assert(std::is_convertible_v<V*, T*>, "the outlet cannot hold this kind of view");
        (controller.*member).set(std::move(view));
    }
    static void connectAction(UIControl& control, UIViewController& controller, const std::string& name,
                              uint64_t events);
    // Connects the action `method` of `controller` to `control`'s `events`. The method takes
    // nothing or the sender, as a pointer or reference to a class `control` is; a misspelt
    // action or a sender of another class does not compile.
    template <class Control, class Controller, class Method>
    requires std::is_member_function_pointer_v<Method>
    static void connectAction(Control& control, Controller& controller, Method method, uint64_t events) {
        checkSender<Control>(method);
        control.addTarget(
            &controller, [&controller, method](UIControl* sender) { callAction(controller, method, sender); }, events);
    }
    // A segue of `source` that presents a new controller of the scene `destination`.
    void addSegue(UIViewController& source, const std::string& identifier, const std::string& destination);

    explicit UIStoryboard(std::string name) : name_(std::move(name)) {}

private:
    // The sender classes an action may take, and its call with the sender.
    template <class Control, class R, class Base>
    static void checkSender(R (Base::*)()) {}
    template <class Control, class R, class Base, class S>
    static void checkSender(R (Base::*)(S*)) {
        static_assert(std::is_convertible_v<Control*, S*>, "the action takes a sender of another class");
    }
    template <class Control, class R, class Base, class S>
    static void checkSender(R (Base::*)(S&)) {
        static_assert(std::is_convertible_v<Control*, S*>, "the action takes a sender of another class");
    }
    template <class Controller, class R, class Base>
    static void callAction(Controller& controller, R (Base::*method)(), UIControl*) {
        (controller.*method)();
    }
    template <class Controller, class R, class Base, class S>
    static void callAction(Controller& controller, R (Base::*method)(S*), UIControl* sender) {
        (controller.*method)(static_cast<S*>(sender));
    }
    template <class Controller, class R, class Base, class S>
    static void callAction(Controller& controller, R (Base::*method)(S&), UIControl* sender) {
        (controller.*method)(static_cast<S&>(*sender));
    }

    std::string name_;
};
