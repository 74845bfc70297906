#pragma once
// Parameter trees: groups of parameters that a unit publishes to hosts.
//
// A tree is a group whose children are groups and parameters, in the order given. The
// unit that owns the tree (the implementor) binds three callbacks on it or on any node
// below it; a node uses its own callback or the nearest ancestor's:
//  - value observer: told of every value set through the tree;
//  - value provider: asked for every value read through the tree;
//  - string from value: asked for a value's text.
// Until a provider is bound, a parameter answers the value last set on it. Hosts and
// editors register observers with tokens on any node; they hear of every change below
// that node except those they originated.
//
// Setting a value runs, on the setting thread and before setValue returns: the
// implementor's value observer first, then the registered observers, nearest node
// first, each group in order of registration. Values are never clamped to the range.
// Registration and notification may happen on different threads; the render thread
// never sets values through the tree.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"

using AudioUnitParameterUnit = UInt32;
using AudioUnitParameterOptions = UInt32;

enum : AudioUnitParameterUnit {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
    kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
    kAudioUnitParameterUnit_Pan = 18,
    kAudioUnitParameterUnit_Meters = 19,
    kAudioUnitParameterUnit_AbsoluteCents = 20,
    kAudioUnitParameterUnit_Octaves = 21,
    kAudioUnitParameterUnit_BPM = 22,
    kAudioUnitParameterUnit_Beats = 23,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
    kAudioUnitParameterUnit_CustomUnit = 26,
};

enum : AudioUnitParameterOptions {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_OmitFromPresets = 1u << 13,
    kAudioUnitParameterFlag_PlotHistory = 1u << 14,
    kAudioUnitParameterFlag_MeterReadOnly = 1u << 15,
    kAudioUnitParameterFlag_DisplayMask = (7u << 16) | (1u << 22),
    kAudioUnitParameterFlag_DisplaySquareRoot = 1u << 16,
    kAudioUnitParameterFlag_DisplaySquared = 2u << 16,
    kAudioUnitParameterFlag_DisplayCubed = 3u << 16,
    kAudioUnitParameterFlag_DisplayCubeRoot = 4u << 16,
    kAudioUnitParameterFlag_DisplayExponential = 5u << 16,
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_NonRealTime = 1u << 24,
    kAudioUnitParameterFlag_CanRamp = 1u << 25,
    kAudioUnitParameterFlag_ExpertMode = 1u << 26,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28,
    kAudioUnitParameterFlag_IsElementMeta = 1u << 29,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

class AUParameterNode;
class AUParameter;
class AUParameterGroup;
class AUParameterTree;
using AUParameterNodePtr = std::shared_ptr<AUParameterNode>;
using AUParameterPtr = std::shared_ptr<AUParameter>;
using AUParameterGroupPtr = std::shared_ptr<AUParameterGroup>;
using AUParameterTreePtr = std::shared_ptr<AUParameterTree>;

// The implementor's callbacks; the parameter pointer is valid for the call.
using AUImplementorValueObserver = std::function<void(AUParameter* parameter, AUValue value)>;
using AUImplementorValueProvider = std::function<AUValue(AUParameter* parameter)>;
// `value` is null when the parameter's current value is meant.
using AUImplementorStringFromValueCallback = std::function<std::string(AUParameter* parameter, const AUValue* value)>;

using AUParameterObserver = std::function<void(AUParameterAddress address, AUValue value)>;
// Identifies one registration; null stands for none.
using AUParameterObserverToken = const void*;

class AUParameterNode : public std::enable_shared_from_this<AUParameterNode> {
public:
    virtual ~AUParameterNode();

    const std::string& identifier() const { return identifier_; }
    const std::string& displayName() const { return displayName_; }
    // Identifiers from the tree's top-level child down to this node, joined by ".".
    std::string keyPath() const;
    // The group that holds this node; null at the top or once it is gone.
    AUParameterGroupPtr parentNode() const { return parent_.lock(); }

    // Callbacks of the implementor for this node and every node below it.      [any]
    void setImplementorValueObserver(AUImplementorValueObserver observer);
    void setImplementorValueProvider(AUImplementorValueProvider provider);
    void setImplementorStringFromValueCallback(AUImplementorStringFromValueCallback callback);
    AUImplementorValueObserver implementorValueObserver() const;
    AUImplementorValueProvider implementorValueProvider() const;
    AUImplementorStringFromValueCallback implementorStringFromValueCallback() const;

    // Observers of every parameter at or below this node.                        [any]
    AUParameterObserverToken tokenByAddingParameterObserver(AUParameterObserver observer);
    void removeParameterObserver(AUParameterObserverToken token);

    virtual std::string description() const;

protected:
    AUParameterNode(std::string identifier, std::string displayName)
        : identifier_(std::move(identifier)), displayName_(std::move(displayName)) {}

private:
    friend class AUParameter;
    friend class AUParameterGroup;
    struct Registration;
    struct Callbacks;
    template <class F>
    F nearestCallback(F Callbacks::*member) const;
    template <class F>
    void replaceCallback(F Callbacks::*member, F callback);

    std::string identifier_;
    std::string displayName_;
    std::weak_ptr<AUParameterGroup> parent_;
    std::shared_ptr<Callbacks> callbacks_;
    std::vector<std::shared_ptr<Registration>> observers_;
};

class AUParameter : public AUParameterNode {
public:
    AUParameterAddress address() const { return address_; }
    AUValue minValue() const { return minValue_; }
    AUValue maxValue() const { return maxValue_; }
    AudioUnitParameterUnit unit() const { return unit_; }
    const std::optional<std::string>& unitName() const { return details().unitName; }
    AudioUnitParameterOptions flags() const { return flags_; }
    const std::optional<std::vector<std::string>>& valueStrings() const { return details().valueStrings; }
    const std::optional<std::vector<NSInteger>>& dependentParameters() const { return details().dependentParameters; }

    // The provider's answer once one is bound, else the value last set.          [any]
    AUValue value() const;
    // Stores the value and notifies as the header describes.                      [any]
    void setValue(AUValue value) { setValue(value, nullptr); }
    // As setValue, without telling the observer registered under `originator`.
    void setValue(AUValue value, AUParameterObserverToken originator);

    // The implementor's text; without one, the value string of an indexed
    // parameter or the number with two decimals.
    std::string stringFromValue(const AUValue* value) const;

    std::string description() const override;

private:
    friend class AUParameterTree;
    struct Token {};

public:
    AUParameter(Token, std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
                AudioUnitParameterUnit unit, std::optional<std::string> unitName, AudioUnitParameterOptions flags,
                std::optional<std::vector<std::string>> valueStrings,
                std::optional<std::vector<NSInteger>> dependentParameters);

private:
    AUParameterAddress address_;
    AUValue minValue_;
    AUValue maxValue_;
    AudioUnitParameterUnit unit_;
    // What few parameters have, held apart so that the others do not carry its room.
    struct Details {
        std::optional<std::string> unitName;
        std::optional<std::vector<std::string>> valueStrings;
        std::optional<std::vector<NSInteger>> dependentParameters;
    };
    // The details of a parameter given none (AUParameters.cpp).
    union NoDetails;
    static const NoDetails noDetails;
    const Details& details() const;

    AudioUnitParameterOptions flags_;
    std::unique_ptr<const Details> details_;  // null when none is given
    std::atomic<AUValue> storedValue_{0};
};

class AUParameterGroup : public AUParameterNode {
public:
    const std::vector<AUParameterNodePtr>& children() const { return children_; }
    // Every parameter at or below this group: children in order, groups depth first.
    std::vector<AUParameterPtr> allParameters() const;

    std::string description() const override;

private:
    friend class AUParameterTree;
    struct Token {};

public:
    AUParameterGroup(Token, std::string identifier, std::string name)
        : AUParameterNode(std::move(identifier), std::move(name)) {}

protected:
    AUParameterGroup(std::string identifier, std::string name)
        : AUParameterNode(std::move(identifier), std::move(name)) {}
    void adoptChildren(std::vector<AUParameterNodePtr> children);

private:
    std::vector<AUParameterNodePtr> children_;
};

class AUParameterTree : public AUParameterGroup {
public:
    // `createParameterWithIdentifier:name:address:min:max:unit:unitName:flags:valueStrings:dependentParameters:`
    static AUParameterPtr createParameter(std::string identifier, std::string name, AUParameterAddress address,
                                          AUValue min, AUValue max, AudioUnitParameterUnit unit,
                                          std::optional<std::string> unitName, AudioUnitParameterOptions flags,
                                          std::optional<std::vector<std::string>> valueStrings,
                                          std::optional<std::vector<NSInteger>> dependentParameters);
    // `createGroupWithIdentifier:name:children:`. A node belongs to one group: it
    // must not be handed to a second one.
    static AUParameterGroupPtr createGroup(std::string identifier, std::string name,
                                           std::vector<AUParameterNodePtr> children);
    // `createTreeWithChildren:`
    static AUParameterTreePtr createTree(std::vector<AUParameterNodePtr> children);

    // The first parameter with `address` in allParameters order; null when none has it.
    AUParameterPtr parameterWithAddress(AUParameterAddress address) const;

    std::string description() const override;

private:
    struct Token {};

public:
    explicit AUParameterTree(Token) : AUParameterGroup(std::string(), std::string()) {}
};
