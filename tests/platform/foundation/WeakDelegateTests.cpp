/*
 * Tests that WeakDelegate holds its target weakly: it calls a member only while the target is
 * alive, and afterwards reads as false and locks to null. It accepts a shared_ptr to a derived
 * type, and an object can hand itself out through sharedSelf from a second base without raising
 * its use count.
 */
#include <gtest/gtest.h>

#include "foundation/WeakDelegate.h"

namespace {

struct Listener {
    virtual ~Listener() = default;
    virtual void heard(int value) { total += value; }
    int total = 0;
};
struct LoudListener : Listener {};

TEST(WeakDelegate, CallsALiveDelegateAndNothingOnceItIsGone) {
    WeakDelegate<Listener> delegate;
    // Calling with no delegate set must do nothing.
    delegate.call(&Listener::heard, 1);  // none set
    EXPECT_FALSE(delegate);

    auto listener = std::make_shared<LoudListener>();
    delegate = listener;
    delegate.call(&Listener::heard, 2);
    EXPECT_EQ(listener->total, 2);
    EXPECT_TRUE(delegate.is(listener.get()));

    std::weak_ptr<LoudListener> watch = listener;
    listener.reset();
    EXPECT_TRUE(watch.expired()) << "the holder must not keep its delegate alive";
    delegate.call(&Listener::heard, 3);
    EXPECT_FALSE(delegate);
    EXPECT_EQ(delegate.lock(), nullptr);
}

struct Owner : std::enable_shared_from_this<Owner> {
    virtual ~Owner() = default;
};
// Listener is reached through a second base, not through the enable_shared_from_this base Owner.
struct SelfListener : Owner, Listener {
    WeakDelegate<Listener> listenTo() { return sharedSelf(this); }
};

TEST(WeakDelegate, AnObjectHandsItselfOutSharingItsOwnersCount) {
    auto object = std::make_shared<SelfListener>();
    WeakDelegate<Listener> delegate = object->listenTo();
    delegate.call(&Listener::heard, 4);
    EXPECT_EQ(object->total, 4);
    // A count of 1 shows that the delegate holds no strong reference.
    EXPECT_EQ(object.use_count(), 1);
    object.reset();
    EXPECT_FALSE(delegate);
}

}  // namespace
