/*
 * Hosts one audio unit as a node of the owner's engine. create makes the effect node, routes its
 * MIDI output through midi to the delegate, attaches the node, reads the parameter tree and
 * registers an observer whose notifications reach the delegate on the main queue. setParameter and
 * getParameter look parameters up in that tree by address. saveFullState and loadFullState move
 * the unit's full state through an XML property-list file. The print and diagnostics helpers only
 * log through safeprint.
 */
#include "audiounits/AudioUnitBase.h"

#include "audiounits/ParameterPrinting.h"
#include "audiounits/effects/AudioUnitDiagnostics.h"
#include "common/Logging.h"
#include "common/MIDIConstants.h"
#include "dispatch/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/NumberText.h"
#include "foundation/PropertyListSerialization.h"

// Each make replaces it through registerAsExternal, and midi_static reads it at call time.
std::shared_ptr<AudioUnitBase> externalAudioUnit;

void AudioUnitBase::registerAsExternal(std::shared_ptr<AudioUnitBase> object) { externalAudioUnit = std::move(object); }

void AudioUnitBase::create(const std::string& name) {
    contextName = name;
    avAudioUnit = AVAudioUnitEffect::make(AudioComponentDescription{});
    if (auto unit = audioUnit()) unit->setContextName(contextName);
    // shared_from_this needs the object to be owned by a shared_ptr, as make does. The block holds
    // a strong pointer, so this object lives as long as the unit keeps the block.
    if (isMIDIGenerator()) {
        safeprint("AudioUnitBase:create(): The audio unit reports MIDI output names. Assigning a handling block.");
        auto self = shared_from_this();
        audioUnit()->setMIDIOutputEventBlock(
            [self](AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data) {
                return self->midi(sampleTime, cable, length, data);
            });
    }
    // engine is used without a check here, so it must be set before create.
    engine->attachNode(avAudioUnit);
    // Parameters are read before the delegate is told, so onAudioUnitCreated can already get and
    // set them.
    makeParameters();
    nodeDiagnostics();
    if (delegate) delegate->onAudioUnitCreated(*this);
}

void AudioUnitBase::destroy() {
    if (!engine) {
        safeprint("AudioUnitBase::destroy(): ERROR: Engine is nil.");
        return;
    }
    // If the node was never made or is already detached, this returns quietly, so a second destroy
    // does nothing.
    if (!avAudioUnit) return;
    // The node's input and output connections are removed before it is detached from the engine.
    engine->disconnectNodeInput(avAudioUnit);
    engine->disconnectNodeOutput(avAudioUnit);
    engine->detachNode(avAudioUnit);
    avAudioUnit = nullptr;
}

void AudioUnitBase::makeParameters() {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::makeParameters(): ERROR: The audio unit (" + contextName + ") is nil.");
        return;
    }
    safeprint("AudioUnitBase::makeParameters(): Retriving parameters from the audio unit (" + contextName + "): ");
    parameterTree = unit->parameterTree();
    if (!parameterTree) {
        safeprint("AudioUnitBase::makeParameters(): ERROR: Calling up parameter tree from the audio unit (" +
                  contextName + ") failed.");
        return;
    }
    // The recursive walk only prints. The flat list kept in parameters is what findParameter
    // searches.
    extractParameters("parameterTree", parameterTree, 0);
    parameters = parameterTree->allParameters();
    // The observer captures a weak pointer so the tree does not keep this object alive; once the
    // object is gone, a notification is logged and dropped.
    std::weak_ptr<AudioUnitBase> weakSelf = weak_from_this();
    parameterObserverToken =
        parameterTree->tokenByAddingParameterObserver([weakSelf](AUParameterAddress address, AUValue value) {
            auto self = weakSelf.lock();
            if (!self) {
                safeprint("AudioUnitBase::observer(): ERROR: Weak self is nil.");
                return;
            }
            // The main-queue block holds a strong self, so the object stays alive until the
            // notification is delivered.
            DispatchQueue::main().async([self, address, value] {
                if (self->delegate) self->delegate->onAudioUnitParameter(*self, address, value);
            });
        });
    if (!parameterObserverToken)
        safeprint("AudioUnitBase::makeParameters(): ERROR: Could not initialize parameter observer for (" +
                  contextName + ").");
    else safeprint("AudioUnitBase::makeParameters(): Connected parameters to the observer (" + contextName + ").");
}

// For each child that is a group, prints the group's parameters one level deeper, then "->
// keyPath", then descends into it with level + 1. Children that are not groups are skipped here.
void AudioUnitBase::extractParameters(const std::string&, const AUParameterGroupPtr& tree, int level) {
    safeprint(parameterIndent(level) + "AudioUnitBase::extractParameters(): Extracting the parameter tree for " +
              contextName + ", level " + std::to_string(level) + ": ");
    if (!tree) {
        safeprint("AudioUnitBase::extractParameters(): The parameter group for " + contextName + " has no children.");
        return;
    }
    for (const auto& child : tree->children()) {
        const auto group = std::dynamic_pointer_cast<AUParameterGroup>(child);
        if (!group) continue;
        for (const auto& parameter : group->allParameters()) printParameter(parameter, level + 1);
        safeprint(parameterIndent(level) + "-> " + group->keyPath());
        extractParameters(group->identifier(), group, level + 1);
    }
}

void AudioUnitBase::printParameter(const AUParameterPtr& parameter, int level) {
    const std::string indent = parameterIndent(level);
    safeprint("\n" + indent + "AudioUnitBase::printParameter(): Folllowing AU parameter " + contextName +
              " was found... ");
    safeprint(indent + "- address: " + std::to_string(parameter->address()));
    safeprint(indent + "- displayName: " + parameter->displayName());
    safeprint(indent + "- value: " + numberText(parameter->value()));
    safeprint(indent + "- options: " + parameterOptionsText(parameter->flags()));
    verboseFlags(parameter->flags(), level, [](const std::string& line) { safeprint(line); });
    safeprint(indent + "- maxValue: " + numberText(parameter->maxValue()));
    safeprint(indent + "- minValue: " + numberText(parameter->minValue()));
    safeprint(indent + "- unit: (type " + std::to_string(parameter->unit()) + ") " +
              verboseParameterKind(parameter->unit()));
    safeprint(indent + "- unitName: " + parameter->unitName().value_or(std::string()));
    safeprint(indent + "- valueStrings: " +
              parameterStringListText(parameter->valueStrings().value_or(std::vector<std::string>{})));
}

void AudioUnitBase::setParameter(NSInteger address, float value) {
    if (!parameterTree) {
        safeprint("AudioUnitBase::setParameter(): ERROR: The parameter tree is not initialized.");
        return;
    }
    // Negative addresses are refused before the cast to the unsigned AUParameterAddress, where -1
    // would turn into a very large address.
    const auto parameter = address < 0 ? nullptr : parameterTree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter) {
        safeprint("AudioUnitBase::setParameter(): ERROR: The parameter address " + std::to_string(address) +
                  " is not there in " + contextName + ".");
        return;
    }
    parameter->setValue(value);
}

float AudioUnitBase::getParameter(NSInteger address) {
    if (!parameterTree) {
        safeprint("AudioUnitBase::getParameter(): ERROR: The parameter tree is not initialized.");
        return 0;
    }
    const auto parameter = address < 0 ? nullptr : parameterTree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter) {
        safeprint("AudioUnitBase::getParameter(): ERROR: The parameter address " + std::to_string(address) +
                  " is not therein " + contextName + ".");
        return 0;
    }
    // A missing tree or address also returns 0, which a caller cannot tell apart from a real value
    // of 0.
    return parameter->value();
}

// Linear search of the list taken in makeParameters; it stays empty until makeParameters has found
// a tree.
AUParameterPtr AudioUnitBase::findParameter(int64_t address) const {
    if (address < 0) return nullptr;
    for (const auto& parameter : parameters)
        if (parameter->address() == AUParameterAddress(address)) return parameter;
    return nullptr;
}

void AudioUnitBase::saveFullState(const URL& url) {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::saveFullState(): ERROR: The audio unit (" + contextName + ") is nil.");
        return;
    }
    // A unit that reports no full state is saved as an empty dictionary.
    const PlistValue state(unit->fullState().value_or(PlistDictionary{}));
    NSErrorPtr error;
    // This serialization is only a check; its data is discarded and writePropertyListFile
    // serializes the state again.
    if (!PropertyListSerialization::dataWithPropertyList(state, PropertyListFormat::xml, &error)) {
        safeprint("AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht serialisiert werden.");
        return;
    }
    if (!writePropertyListFile(url.path(), state, PropertyListFormat::xml, &error))
        safeprint("AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht gespeichert werden. (" +
                  (error ? error->description() : std::string()) + ")");
}

void AudioUnitBase::loadFullState(const URL& url) {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::loadFullState(): ERROR: The audio unit (" + contextName + ") is nil.");
        return;
    }
    const std::string path = url.path();
    if (!FileManager::defaultManager()->fileExists(path)) {
        safeprint("AudioUnitBase::loadFullState(): ERROR: The path " + path + " for loading presets does not exist.");
        return;
    }
    NSErrorPtr error;
    PropertyListFormat format = PropertyListFormat::xml;
    const auto value = readPropertyListFile(path, &format, &error);
    // A corrupt-data error, or a null value with no error, falls through to the check below. There
    // it is reported with the error text and the format; any other error stops here.
    if (!value && error && error->code() != NSPropertyListReadCorruptError) {
        safeprint("AudioUnitBase::loadFullState(): ERROR: The file is not readable.");
        return;
    }
    const PlistDictionary* state = value ? value->asDictionary() : nullptr;
    if (!state) {
        // A root that is no dictionary cannot be a full state either.
        safeprint("AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: " +
                  (error ? error->description() : std::string("The root is not a dictionary.")) +
                  ", Format: " + (format == PropertyListFormat::xml ? "xml" : "binary"));
        return;
    }
    // Only a root that is a dictionary reaches the unit.
    unit->setFullState(*state);
}

OSStatus AudioUnitBase::midi(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data) {
    // Messages whose first byte is below STATUS_NOTEOFF are not status messages and are dropped.
    // data must hold at least one byte.
    if (data[0] < STATUS_NOTEOFF) return noErr;
    if (!delegate) safeprint("WARNING: No delegate defined for Audio Unit MIDI messages.");
    else delegate->onAudioUnitMIDI(*this, sampleTime, cable, length, data);
    return noErr;
}

// True when the unit reports at least one MIDI output name; each name is printed first.
bool AudioUnitBase::isMIDIGenerator() {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::isMIDIGenerator(): ERROR: The audio unit (" + contextName + ") is nil.");
        return false;
    }
    const auto names = unit->MIDIOutputNames();
    for (const auto& name : names) safeprint(" - '" + name + "'");
    return !names.empty();
}

bool AudioUnitBase::isMIDIReceiver() {
    const auto unit = audioUnit();
    if (!unit) {
        safeprint("AudioUnitBase::isMIDIReceiver(): ERROR: The audio unit (" + contextName + ") is nil.");
        return false;
    }
    // The unit counts as a receiver when it provides a block for scheduling MIDI events.
    return bool(unit->scheduleMIDIEventBlock());
}

// The three diagnostics methods forward to the free functions of the same names, with safeprint as
// the line sink. The :: prefix selects the free function instead of this member.
void AudioUnitBase::nodeDiagnostics() {
    ::nodeDiagnostics("AudioUnitBase", audioNode(), [](const std::string& line) { safeprint(line); });
}

void AudioUnitBase::unitDiagnostics(const AUAudioUnitPtr& unit) {
    ::unitDiagnostics(unit, [](const std::string& line) { safeprint(line); });
}

void AudioUnitBase::busDiagnostics(const AUAudioUnitBusPtr& bus, NSInteger index) {
    ::busDiagnostics(bus, index, [](const std::string& line) { safeprint(line); });
}

// Drops only messages whose first byte is 0. AudioUnitBase::midi then applies its own status-byte
// check.
OSStatus midi_static(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data) {
    if (data[0] == 0) return noErr;
    if (externalAudioUnit) externalAudioUnit->midi(sampleTime, cable, length, data);
    else safeprint("WARNING: No delegate defined for Audio Unit MIDI messages.");
    return noErr;
}
