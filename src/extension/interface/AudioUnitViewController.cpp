#include "extension/interface/AudioUnitViewController.h"

#include "audiounits/ParameterPrinting.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/FileManager.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"

namespace {
// A print of two items: the first, one blank, the second.
void print2(const std::string& first, const std::string& second) { print(first + " " + second); }
} // namespace

AUAudioUnitPtr AudioUnitViewController::createAudioUnit(const AudioComponentDescription& description,
                                                        NSErrorPtr* outError) {
    auto unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(description, AudioComponentInstantiationOptions{}, outError);
    if (!unit) return nullptr;
    setAudioUnit(unit);
    return audioUnit_;
}

void AudioUnitViewController::setAudioUnit(std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit) {
    audioUnit_ = std::move(unit);
    print("AU Diagnostics: AUAudioUnit::didSet()");
    auto self = std::static_pointer_cast<AudioUnitViewController>(shared_from_this());
    DispatchQueue::main().async([self] { self->connect(); });
}

void AudioUnitViewController::connect() {
    if (!isViewLoaded()) {
        print("AU Diagnostics: WARNING: Plugin view is not loaded.");
        return;
    }
    print("AU Diagnostics: We are about to connect the audio unit to its view controller.");
    setPaths();
    connectParameters();
}

void AudioUnitViewController::setPaths() {
    if (!audioUnit_) {
        print("Error: could not set paths, audio unit is nil.");
        return;
    }
    const auto documents = FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    print("Audio Unit's documents path is: " + (documents.empty() ? std::string() : documents.front().path()));
    const auto resources = Bundle::main()->resourcePath();
    print("Audio Unit's resources path is: " + resources.value_or(std::string()));
}

void AudioUnitViewController::connectParameters() {
    if (!audioUnit_) {
        print("AU Diagnostics: WARNING: The audio unit is nil.");
        return;
    }
    print("AU Diagnostics: Retriving parameters from the audio unit: ");
    parameterTree = audioUnit_->parameterTree();
    if (!parameterTree) {
        print("AU Diagnostics: Retriving the parameter tree from the audio unit failed.");
        return;
    }
    print("ExtensionViewController: Extracting at the parameter tree: ");
    extractParameters("parameterTree", parameterTree, 0);
    parameters = parameterTree->allParameters();
}

void AudioUnitViewController::extractParameters(const std::string&, const AUParameterGroupPtr& tree, int level) {
    if (!tree) {
        print("ExtensionViewController: The parameter group has no children.");
        return;
    }
    for (const auto& child : tree->children()) {
        const auto group = std::dynamic_pointer_cast<AUParameterGroup>(child);
        if (!group) continue;
        for (const auto& parameter : group->allParameters()) {
            parameters.push_back(parameter);
            printParameter(parameter, level + 1);
        }
        extractParameters(group->displayName(), group, level + 1);
    }
}

void AudioUnitViewController::printParameter(const AUParameterPtr& parameter, int level) {
    const std::string indent = parameterIndent(level);
    print("\n" + indent + "ExtensionViewController: Folllowing AU parameter was found... ");
    print2(indent + "- address: ", std::to_string(parameter->address()));
    print2(indent + "- displayName: ", parameter->displayName());
    print2(indent + "- value: ", numberText(parameter->value()));
    print2(indent + "- options: ", parameterOptionsText(parameter->flags()));
    verboseFlags(parameter->flags(), level, [](const std::string& line) { print(line); });
    print2(indent + "- maxValue: ", numberText(parameter->maxValue()));
    print2(indent + "- minValue: ", numberText(parameter->minValue()));
    print2(indent + "- unit: (type " + std::to_string(parameter->unit()) + ") ", verboseParameterKind(parameter->unit()));
    print2(indent + "- unitName: ", parameter->unitName().value_or(std::string()));
    print2(indent + "- valueStrings: ",
           parameterStringListText(parameter->valueStrings().value_or(std::vector<std::string>{})));
}

float AudioUnitViewController::getParameter(NSInteger address) {
    if (!parameterTree) return 0;
    const auto parameter = parameterTree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter) {
        print("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) + " is not available.");
        return 0;
    }
    return parameter->value();
}

void AudioUnitViewController::setParameter(NSInteger address, float value) {
    if (!parameterTree) return;
    const auto parameter = parameterTree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter) {
        print("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) + " is not available.");
        return;
    }
    parameter->setValue(value);
}
