/*
 * Checks the parameter tree built from groups and parameters: depth-first listing, lookup by
 * address, dotted key paths, stored and provided values, the order in which a change reaches the
 * implementor and the observers, and string formatting. Values set before any provider is bound
 * are stored unchanged. A change calls the nearest implementor observer first, then token
 * observers from the parameter's group outward to the tree, all on the thread that set the value.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "audiotoolbox/AUParameters.h"

namespace {

// Builds a readable and writable parameter whose display name is its identifier plus " name"; the
// optional strings name indexed values.
AUParameterPtr makeParameter(const std::string& id, AUParameterAddress address, AUValue min = 0, AUValue max = 1,
                             AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic,
                             std::optional<std::vector<std::string>> strings = std::nullopt) {
    return AUParameterTree::createParameter(id, id + " name", address, min, max, unit, std::nullopt,
                                            kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable,
                                            std::move(strings), std::nullopt);
}

// Two groups, the second holding a nested group: addresses 0,1 | 2,(3,4) | 5 at the top.
struct TreeFixture : ::testing::Test {
    AUParameterPtr p0 = makeParameter("p0", 0), p1 = makeParameter("p1", 1), p2 = makeParameter("p2", 2);
    AUParameterPtr p3 = makeParameter("p3", 3), p4 = makeParameter("p4", 4), p5 = makeParameter("p5", 5);
    AUParameterGroupPtr inner = AUParameterTree::createGroup("inner", "Inner", {p3, p4});
    AUParameterGroupPtr a = AUParameterTree::createGroup("a", "Group A", {p0, p1});
    AUParameterGroupPtr b = AUParameterTree::createGroup("b", "Group B", {p2, inner});
    AUParameterTreePtr tree = AUParameterTree::createTree({a, b, p5});
};

}  // namespace

TEST_F(TreeFixture, ListsParametersDepthFirstAndFindsThemByAddress) {
    std::vector<AUParameterAddress> addresses;
    for (auto& p : tree->allParameters()) addresses.push_back(p->address());
    // Listing descends into each group before its next sibling, so the nested 3 and 4 come between
    // 2 and 5.
    EXPECT_EQ(addresses, (std::vector<AUParameterAddress>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(b->allParameters().size(), 3u);
    EXPECT_EQ(tree->children().size(), 3u);
    EXPECT_EQ(tree->parameterWithAddress(4), p4);
    // An address with no parameter gives null.
    EXPECT_EQ(tree->parameterWithAddress(6), nullptr);
}

TEST_F(TreeFixture, KeyPathsJoinIdentifiersBelowTheTree) {
    // The tree itself adds nothing to a key path, so a top-level parameter's path is just its
    // identifier.
    EXPECT_EQ(a->keyPath(), "a");
    EXPECT_EQ(p0->keyPath(), "a.p0");
    EXPECT_EQ(p3->keyPath(), "b.inner.p3");
    EXPECT_EQ(p5->keyPath(), "p5");
    EXPECT_EQ(p1->displayName(), "p1 name");
    EXPECT_EQ(p3->parentNode(), inner);
}

TEST_F(TreeFixture, StoresPlainValuesUntilAProviderIsBoundAndNeverClamps) {
    p2->setValue(7.5f);  // above the maximum of 1
    EXPECT_EQ(p2->value(), 7.5f);
    p0->setValue(-3.0f);
    EXPECT_EQ(p0->value(), -3.0f);

    std::vector<AUValue> kernel(6, 0.25f);
    // Once a provider is bound, value() reads through it each time, so a change in the kernel
    // shows without setting the parameter.
    tree->setImplementorValueProvider([&](AUParameter* p) { return kernel[p->address()]; });
    EXPECT_EQ(p2->value(), 0.25f);  // reads go to the provider, not the stored copy
    kernel[2] = 0.75f;
    EXPECT_EQ(p2->value(), 0.75f);
}

TEST_F(TreeFixture, SettingCallsTheImplementorFirstThenObserversNearestFirst) {
    std::vector<std::string> calls;
    tree->setImplementorValueObserver([&](AUParameter* p, AUValue v) {
        calls.push_back("implementor " + std::to_string(p->address()) + " " + std::to_string(v));
    });
    // Only the tree's token is kept, because only that observer is later excluded and removed.
    auto treeToken = tree->tokenByAddingParameterObserver(
        [&](AUParameterAddress address, AUValue /*v*/) { calls.push_back("tree " + std::to_string(address)); });
    b->tokenByAddingParameterObserver([&](AUParameterAddress /*address*/, AUValue) { calls.push_back("b"); });
    inner->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { calls.push_back("inner"); });
    ASSERT_NE(treeToken, nullptr);

    p3->setValue(0.5f);
    // The implementor hears the change first, then inner, b and the tree, nearest group first.
    EXPECT_EQ(calls, (std::vector<std::string>{"implementor 3 0.500000", "inner", "b", "tree 3"}));

    calls.clear();
    p0->setValue(0.5f);  // same value again: still reported, and only observers above p0
    EXPECT_EQ(calls, (std::vector<std::string>{"implementor 0 0.500000", "tree 0"}));

    calls.clear();
    p0->setValue(0.1f, treeToken);  // the originator does not hear its own change
    EXPECT_EQ(calls, (std::vector<std::string>{"implementor 0 0.100000"}));

    calls.clear();
    // Once removed, the tree observer stays silent, while the implementor is still called.
    tree->removeParameterObserver(treeToken);
    p5->setValue(1.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"implementor 5 1.000000"}));
}

TEST_F(TreeFixture, ANodesOwnCallbackOverridesTheTreesForItsMembers) {
    std::vector<std::string> calls;
    tree->setImplementorValueObserver([&](AUParameter*, AUValue) { calls.push_back("tree"); });
    b->setImplementorValueObserver([&](AUParameter*, AUValue) { calls.push_back("b"); });
    p4->setValue(1);
    p1->setValue(1);
    // p4 sits in inner under b, so b's callback replaces the tree's. p1, in group a, falls back to
    // the tree's.
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "tree"}));
}

TEST_F(TreeFixture, StringFromValueUsesThePointedValueOrTheCurrentOne) {
    p1->setValue(0.25f);
    // Without a callback, the current value is printed plainly.
    EXPECT_EQ(p1->stringFromValue(nullptr), "0.25");
    // The callback gets null when no value was passed, and it chooses what to show for the current
    // value.
    tree->setImplementorStringFromValueCallback([](AUParameter* p, const AUValue* v) {
        return std::to_string(p->address()) + ":" + (v ? std::to_string(*v) : std::string("current"));
    });
    AUValue v = 2;
    EXPECT_EQ(p1->stringFromValue(&v), "1:2.000000");
    EXPECT_EQ(p1->stringFromValue(nullptr), "1:current");

    auto shape =
        makeParameter("shape", 9, 0, 1, kAudioUnitParameterUnit_Indexed, std::vector<std::string>{"sine", "triangle"});
    AUValue one = 1;
    // For an indexed unit with value strings, value 1 picks the second string, even though this
    // parameter belongs to no tree with a callback.
    EXPECT_EQ(shape->stringFromValue(&one), "triangle");
}

TEST(AUParameterTree, ObserversRunOnTheSettingThread) {
    auto p = makeParameter("p", 0);
    auto tree = AUParameterTree::createTree({p});
    std::thread::id observedOn;
    // The observer records which thread ran it.
    tree->tokenByAddingParameterObserver([&](AUParameterAddress, AUValue) { observedOn = std::this_thread::get_id(); });
    std::thread::id setter;
    std::thread t([&] {
        setter = std::this_thread::get_id();
        p->setValue(0.3f);
    });
    t.join();
    // Observers run synchronously, on the thread that called setValue.
    EXPECT_EQ(observedOn, setter);
}
