#pragma once
// How an object holds its delegate: weakly. The delegate's owner decides how long it
// lives; once it is gone, calls through the holder do nothing and `lock()` is empty, so
// no cycle keeps either side alive and nothing is called on a dead object.
//
//     WeakDelegate<TableDelegate> delegate;
//     delegate = controller;                             // a shared_ptr or weak_ptr
//     delegate.call(&TableDelegate::didSelectRow, row);  // nothing when gone
//     if (auto d = delegate.lock()) count = d->numberOfRows();
//
// An object that makes itself a delegate is shared-owned and hands out `sharedSelf(this)`;
// a block that must not keep it alive captures `weakSelf(this)`.

#include <functional>
#include <memory>
#include <utility>

template <class T>
class WeakDelegate {
public:
    WeakDelegate() = default;
    WeakDelegate(std::nullptr_t) {}
    template <class U>
    WeakDelegate(const std::shared_ptr<U>& target) : target_(target) {}
    template <class U>
    WeakDelegate(const std::weak_ptr<U>& target) : target_(target) {}

    // The delegate while it lives, else empty.
    std::shared_ptr<T> lock() const { return target_.lock(); }
    // Whether a delegate is set and still alive.
    explicit operator bool() const { return !target_.expired(); }
    // Whether `object` is the delegate.
    bool is(const T* object) const { return object && lock().get() == object; }
    void reset() { target_.reset(); }

    // Calls `method` on the delegate with `args`; does nothing when none is alive.
    template <class Method, class... Args>
    void call(Method method, Args&&... args) const {
        if (auto target = target_.lock()) std::invoke(method, *target, std::forward<Args>(args)...);
    }

private:
    std::weak_ptr<T> target_;
};

// `object`, which is shared-owned through `enable_shared_from_this`, as a shared pointer
// of its own class: how an object hands itself out as a delegate or to a block.
template <class T>
std::shared_ptr<T> sharedSelf(T* object) {
    return std::shared_ptr<T>(object->shared_from_this(), object);
}

// `object` as a weak pointer of its own class, for a block that must not keep it alive:
// its `lock()` gives the object typed, with no cast. Empty when nothing owns `object` yet.
template <class T>
std::weak_ptr<T> weakSelf(T* object) {
    auto owner = object->weak_from_this().lock();
    if (!owner) return {};
    return std::shared_ptr<T>(std::move(owner), object);
}
