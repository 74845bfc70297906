/*
 * Implements parameter nodes: callback lookup up the parent chain, observer registration, value
 * setting with notification, and the factories that build groups and trees. Each node's callbacks
 * sit in a copy-on-write set, and every walk climbs weak parent links while holding the current
 * parent alive. setValue stores the value first. Then, under the one lock, it gathers the nearest
 * implementor observer and the registered observers of every node up to the top, and calls them
 * once the lock is released. Children get their parent link when a group adopts them, so they must
 * exist before their group.
 */
#include "audiotoolbox/AUParameters.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "foundation/WeakDelegate.h"

namespace {

// One lock for the callbacks and observer lists of every tree: registrations are rare
// and each critical section only copies a few function objects, which are then called
// outside the lock so that an observer may set other parameters.
std::mutex& treeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string addressText(const void* object) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", object);
    return buf;
}

}  // namespace

struct AUParameterNode::Callbacks {
    AUImplementorValueObserver observer;
    AUImplementorValueProvider provider;
    AUImplementorStringFromValueCallback stringFromValue;
};

struct AUParameterNode::Registration {
    AUParameterObserver observer;
};

AUParameterNode::~AUParameterNode() = default;

std::string AUParameterNode::keyPath() const {
    std::string path = identifier_;
    // The walk stops below the tree, so the tree's empty identifier never appears. Parameter
    // "gain" in group "amp" under the tree gives "amp.gain"; a node with no parent gives only its
    // own identifier.
    for (auto group = parent_.lock(); group && !dynamic_cast<AUParameterTree*>(group.get());
         group = group->parent_.lock())
        path = group->identifier_ + "." + path;
    return path;
}

template <class F>
void AUParameterNode::replaceCallback(F Callbacks::*member, F callback) {
    std::lock_guard lock(treeMutex());
    // Copy on write, so that a caller holding the old set keeps a consistent one.
    auto next = callbacks_ ? std::make_shared<Callbacks>(*callbacks_) : std::make_shared<Callbacks>();
    next.get()->*member = std::move(callback);
    callbacks_ = std::move(next);
}

void AUParameterNode::setImplementorValueObserver(AUImplementorValueObserver observer) {
    replaceCallback(&Callbacks::observer, std::move(observer));
}

void AUParameterNode::setImplementorValueProvider(AUImplementorValueProvider provider) {
    replaceCallback(&Callbacks::provider, std::move(provider));
}

void AUParameterNode::setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback) {
    replaceCallback(&Callbacks::stringFromValue, std::move(callback));
}

template <class F>
F AUParameterNode::nearestCallback(F Callbacks::*member) const {
    std::lock_guard lock(treeMutex());
    // keepParent keeps the parent alive while the raw pointer walks on; without it, a parent
    // released on another thread could be freed in the middle of the walk.
    std::shared_ptr<AUParameterGroup> keepParent;
    for (const AUParameterNode* node = this; node;) {
        // The lookup is per member, so the first node that binds this callback wins. A parameter
        // with its own provider still uses its group's observer and string callback.
        if (node->callbacks_ && node->callbacks_.get()->*member) return node->callbacks_.get()->*member;
        keepParent = node->parent_.lock();
        node = keepParent.get();
    }
    // An empty function when no node on the way up binds this callback.
    return {};
}

AUImplementorValueObserver AUParameterNode::implementorValueObserver() const {
    return nearestCallback(&Callbacks::observer);
}

AUImplementorValueProvider AUParameterNode::implementorValueProvider() const {
    return nearestCallback(&Callbacks::provider);
}

AUImplementorStringFromValueCallback AUParameterNode::implementorStringFromValueCallback() const {
    return nearestCallback(&Callbacks::stringFromValue);
}

AUParameterObserverToken AUParameterNode::tokenByAddingParameterObserver(AUParameterObserver observer) {
    // An empty observer is not registered; the caller gets the null token, which stands for none.
    if (!observer) return nullptr;
    auto registration = std::make_shared<Registration>(Registration{std::move(observer)});
    std::lock_guard lock(treeMutex());
    observers_.push_back(registration);
    // The token is the registration's address, which is unique while it stays registered. Removing
    // a null or unknown token changes nothing.
    return registration.get();
}

void AUParameterNode::removeParameterObserver(AUParameterObserverToken token) {
    std::lock_guard lock(treeMutex());
    std::erase_if(observers_, [token](const auto& r) { return r.get() == token; });
}

std::string AUParameterNode::description() const {
    return "<AUParameterNode: " + addressText(this) + " " + identifier_ + " \"" + displayName_ + "\">";
}

// ---- AUParameter ---------------------------------------------------------------

AUParameter::AUParameter(Token, std::string identifier, std::string name, AUParameterAddress address, AUValue min,
                         AUValue max, AudioUnitParameterUnit unit, std::optional<std::string> unitName,
                         AudioUnitParameterOptions flags, std::optional<std::vector<std::string>> valueStrings,
                         std::optional<std::vector<NSInteger>> dependentParameters)
    : AUParameterNode(std::move(identifier), std::move(name)),
      address_(address),
      minValue_(min),
      maxValue_(max),
      unit_(unit),
      flags_(flags) {
    // Details are allocated only when one of the three optional fields is given; otherwise
    // details() answers the shared empty set.
    if (unitName || valueStrings || dependentParameters)
        details_ = std::make_unique<const Details>(
            Details{std::move(unitName), std::move(valueStrings), std::move(dependentParameters)});
}

// Constant-initialised and never destroyed (the union's destructor leaves its member
// alone), as everything a load may touch: a load that runs past exit's wait for loads
// still reads the details of the parameters it makes.
union AUParameter::NoDetails {
    Details details{};
    constexpr NoDetails() {}
    ~NoDetails() {}
};
constinit const AUParameter::NoDetails AUParameter::noDetails;

const AUParameter::Details& AUParameter::details() const { return details_ ? *details_ : noDetails.details; }

AUValue AUParameter::value() const {
    // A bound provider replaces the stored value entirely; what setValue stored is then not read
    // here.
    if (auto provider = implementorValueProvider()) return provider(const_cast<AUParameter*>(this));
    return storedValue_.load(std::memory_order_relaxed);
}

void AUParameter::setValue(AUValue value, AUParameterObserverToken originator) {
    // The value is stored before anyone is notified, so an observer that reads value() with no
    // provider bound already sees the new value.
    storedValue_.store(value, std::memory_order_relaxed);
    AUImplementorValueObserver implementor;
    std::vector<AUParameterObserver> observers;
    {
        std::lock_guard lock(treeMutex());
        std::shared_ptr<AUParameterGroup> keepParent;
        for (const AUParameterNode* node = this; node;) {
            // Only the nearest implementor observer is taken, while the registered observers of
            // every node up the chain are collected, nearest node first.
            if (!implementor && node->callbacks_ && node->callbacks_->observer)
                implementor = node->callbacks_->observer;
            for (const auto& r : node->observers_)
                if (r.get() != originator) observers.push_back(r->observer);
            keepParent = node->parent_.lock();
            node = keepParent.get();
        }
    }
    // Both calls use copies taken under the lock. An observer removed during this round is
    // therefore still called in this round.
    if (implementor) implementor(this, value);
    for (const auto& observer : observers) observer(address_, value);
}

std::string AUParameter::stringFromValue(const AUValue* value) const {
    // The implementor's text is returned as given, even for indexed parameters.
    if (auto callback = implementorStringFromValueCallback()) return callback(const_cast<AUParameter*>(this), value);
    AUValue v = value ? *value : this->value();
    const auto& strings = details().valueStrings;
    // NaN and infinities skip the lookup, so the size_t cast never sees them.
    if (unit_ == kAudioUnitParameterUnit_Indexed && strings && std::isfinite(v)) {
        // Value strings count from minValue. With min 1 and strings {"Low","High"}, a value of 2.4
        // rounds to index 1 and gives "High"; a value of 0 gives index -1 and falls through to
        // "0.00".
        double index = std::round(double(v) - double(minValue_));
        if (index >= 0 && index < double(strings->size())) return (*strings)[std::size_t(index)];
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", double(v));
    return buf;
}

std::string AUParameter::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %llu ", static_cast<unsigned long long>(address_));
    return "<AUParameter: " + addressText(this) + buf + keyPath() + " \"" + displayName() + "\" " +
           stringFromValue(nullptr) + ">";
}

// ---- groups and trees ------------------------------------------------------------

void AUParameterGroup::adoptChildren(std::vector<AUParameterNodePtr> children) {
    auto self = sharedSelf(this);
    for (auto& child : children) {
        // Null children are skipped; the rest are appended in the order given.
        if (!child) continue;
        child->parent_ = self;
        children_.push_back(std::move(child));
    }
}

std::vector<AUParameterPtr> AUParameterGroup::allParameters() const {
    std::vector<AUParameterPtr> result;
    for (const auto& child : children_) {
        // Parameters are tested first, then groups; a child of any other node type is left out.
        if (auto parameter = std::dynamic_pointer_cast<AUParameter>(child)) result.push_back(parameter);
        else if (auto group = std::dynamic_pointer_cast<AUParameterGroup>(child)) {
            auto nested = group->allParameters();
            result.insert(result.end(), nested.begin(), nested.end());
        }
    }
    return result;
}

std::string AUParameterGroup::description() const {
    return "<AUParameterGroup: " + addressText(this) + " " + keyPath() + " \"" + displayName() + "\" " +
           std::to_string(children_.size()) + " children>";
}

AUParameterPtr AUParameterTree::createParameter(std::string identifier, std::string name, AUParameterAddress address,
                                                AUValue min, AUValue max, AudioUnitParameterUnit unit,
                                                std::optional<std::string> unitName, AudioUnitParameterOptions flags,
                                                std::optional<std::vector<std::string>> valueStrings,
                                                std::optional<std::vector<NSInteger>> dependentParameters) {
    return std::make_shared<AUParameter>(AUParameter::Token{}, std::move(identifier), std::move(name), address, min,
                                         max, unit, std::move(unitName), flags, std::move(valueStrings),
                                         std::move(dependentParameters));
}

AUParameterGroupPtr AUParameterTree::createGroup(std::string identifier, std::string name,
                                                 std::vector<AUParameterNodePtr> children) {
    auto group = std::make_shared<AUParameterGroup>(AUParameterGroup::Token{}, std::move(identifier), std::move(name));
    // Children get their parent link only here, after the group is already held by a shared
    // pointer.
    group->adoptChildren(std::move(children));
    return group;
}

AUParameterTreePtr AUParameterTree::createTree(std::vector<AUParameterNodePtr> children) {
    auto tree = std::make_shared<AUParameterTree>(Token{});
    tree->adoptChildren(std::move(children));
    return tree;
}

AUParameterPtr AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    // Each call rebuilds the whole depth-first list and searches it linearly; with duplicate
    // addresses, the first one in that order wins.
    for (auto& parameter : allParameters())
        if (parameter->address() == address) return parameter;
    return nullptr;
}

std::string AUParameterTree::description() const {
    // Counts every parameter at any depth, not the top-level children.
    return "<AUParameterTree: " + addressText(this) + " " + std::to_string(allParameters().size()) + " parameters>";
}
