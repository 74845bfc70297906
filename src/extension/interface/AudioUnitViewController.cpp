// Connection of unit and editor: the factory, the parameter tree and its observer, and the
// panel's reports.

#include "extension/interface/AudioUnitViewController.h"

#include "audiounits/ParameterPrinting.h"
#include "dispatch/Dispatch.h"
#include "extension/interface/MainInterfaceStoryboard.h"
#include "extension/interface/QuoltBrinPhaserPanelKeys.h"
#include "foundation/Bundle.h"
#include "foundation/FileManager.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"

// The first documents directory of the user domain, or empty text when the file manager lists
// none.
std::string AudioUnitViewController::documentsPath() {
    const auto documents =
        FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    return documents.empty() ? std::string() : documents.front().path();
}

// The view is built by `buildEditorScene` instead of being loaded from a file.
AudioUnitViewController::AudioUnitViewController() { setViewBuilder(buildEditorScene); }

AudioUnitViewController::~AudioUnitViewController() {
    // Stops the repeating timer; its block holds the controller only weakly, so this does not
    // depend on a cycle.
    if (timer) timer->invalidate();
}

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::instantiate() {
    registerMainInterfaceStoryboard();
    const auto board = UIStoryboard::storyboardWithName(kMainInterfaceStoryboard);
    return std::static_pointer_cast<AudioUnitViewController>(
        board->instantiateViewControllerWithIdentifier(kEditorScene));
}

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::self() { return sharedSelf(this); }

AUAudioUnitPtr AudioUnitViewController::createAudioUnit(const AudioComponentDescription& description,
                                                        NSErrorPtr* outError) {
    auto unit =
        Quolt_Brin_Phaser_Extension_AudioUnit::make(description, AudioComponentInstantiationOptions{}, outError);
    // When construction fails, `make` has filled `outError`, and the previously stored unit stays
    // as it was.
    if (!unit) return nullptr;
    setAudioUnit(unit);
    return audioUnit_;
}

void AudioUnitViewController::setAudioUnit(std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit) {
    audioUnit_ = std::move(unit);
    print("AU Diagnostics: AUAudioUnit::didSet()");
    // The strong copy keeps the controller alive until the queued connection runs.
    auto controller = self();
    // Connection is moved to the main queue because the factory may run on the host's thread.
    DispatchQueue::main().async([controller] { controller->connect(); });
}

void AudioUnitViewController::connect() {
    // A view that stands in, taken once exit had begun, has no panel to connect.
    if (!isOwnViewLoaded()) {
        // A host's editor loads its view when the host asks for it: the connection waits.
        if (viewWaitsForRequest()) {
            // Captured weakly so a pending view request does not keep the controller alive; once
            // the view loads, `connect` runs again and finds it loaded.
            afterViewRequested([weak = weakSelf(this)] {
                if (auto strong = weak.lock()) strong->connect();
            });
            return;
        }
        print("AU Diagnostics: WARNING: Plugin view is not loaded.");
        return;
    }
    print("AU Diagnostics: We are about to connect the audio unit to its view controller.");
    // Order matters: parameters must be connected before `updateView`, which walks the list that
    // `connectParameters` fills.
    mainView->setViewController(self());
    setPaths();
    connectParameters();
    updateView();
}

void AudioUnitViewController::setPaths() {
    if (!audioUnit_) {
        print("Error: could not set paths, audio unit is nil.");
        return;
    }
    print("Audio Unit's documents path is: " + documentsPath());
    const auto resources = Bundle::main()->resourcePath();
    print("Audio Unit's resources path is: " + resources.value_or(std::string()));
}

void AudioUnitViewController::connectParameters() {
    if (!audioUnit_) {
        print("AU Diagnostics: WARNING: The audio unit is nil.");
        return;
    }
    print("AU Diagnostics: Retriving parameters from the audio unit: ");
    // Kept so that `parameterAt` can look up addresses later; until then lookups give null.
    parameterTree = audioUnit_->parameterTree();
    if (!parameterTree) {
        print("AU Diagnostics: Retriving the parameter tree from the audio unit failed.");
        return;
    }
    print("ExtensionViewController: Extracting at the parameter tree: ");
    // The walk appends group parameters to `parameters` while printing them, but the next line
    // replaces the whole list with the tree's `allParameters()`.
    extractParameters("parameterTree", parameterTree, 0);
    parameters = parameterTree->allParameters();
    // The token is kept in a member; the observer only forwards values, hopping to the main queue
    // before it touches the panel.
    parameterObserverToken = parameterTree->tokenByAddingParameterObserver(
        [weak = weakSelf(this)](AUParameterAddress address, AUValue value) {
            auto strong = weak.lock();
            if (!strong) {
                print("AU Diagnostics: The strong self shit is nil.");
                return;
            }
            DispatchQueue::main().async(
                [strong, address, value] { strong->mainView->setParameter(NSInteger(address), value); });
        });
    if (!parameterObserverToken) print("ERROR: Could not initialize parameter observer.");
    else print("AU Diagnostics: Connected parameters to the plugins interface.");
}

void AudioUnitViewController::updateView() {
    if (!audioUnit_) return;
    // Uses the list from the last connection, so before any connection this pushes nothing.
    for (const auto& parameter : parameters)
        mainView->setParameter(NSInteger(parameter->address()), parameter->value());
}

void AudioUnitViewController::viewDidLoad() {
    AUViewController::viewDidLoad();
    // Makes the panel's edits and option codes arrive at `onQuoltBrinPhaserView...`.
    mainView->delegate = self();
    mainView->setViewController(self());
    currentView = pluginView.get();
    currentView->setHidden(false);
    // Repeats every 0.04 s, that is 25 times a second; the weak capture keeps the run loop's timer
    // from owning the controller.
    timer = Timer::scheduledTimer(0.04, true, [weak = weakSelf(this)](const std::shared_ptr<Timer>&) {
        if (auto strong = weak.lock()) strong->onTimer();
    });
    if (!audioUnit_) print("AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).");
}

void AudioUnitViewController::onTimer() {
    if (!audioUnit_) print("WARNING: The Audio unit is not initialized.");
}

void AudioUnitViewController::onQuoltBrinPhaserViewParameter(NSInteger address, float value) {
    // The panel's address is narrowed to 32 bits; edits made before a unit exists are dropped.
    if (audioUnit_) audioUnit_->setParameter(int32_t(address), value);
}

void AudioUnitViewController::onQuoltBrinPhaserViewOption(NSInteger address, float value) {
    // For the presets option the value is ignored; any other code does nothing.
    if (address == kPanelOptionContrast) brightnessSlider->setValue(value);
    else if (address == kPanelOptionPresets) performSegueWithIdentifier("showPresets", this);
}

void AudioUnitViewController::extractParameters(const std::string&, const AUParameterGroupPtr& tree, int level) {
    if (!tree) {
        print("ExtensionViewController: The parameter group has no children.");
        return;
    }
    // Only children that are groups are visited, so parameters sitting directly under this level
    // are skipped; each deeper group adds one indentation level.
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

// The parameter's lines go out in one write: a load prints them for every parameter.
void AudioUnitViewController::printParameter(const AUParameterPtr& parameter, int level) {
    // The indentation grows with `level`, so nested groups print further right.
    const std::string indent = parameterIndent(level);
    std::string text;
    const auto line = [&text](const std::string& l) { text += l + "\n"; };
    // Two items: the first, one blank, the second.
    const auto line2 = [&line](const std::string& first, const std::string& second) { line(first + " " + second); };
    line("\n" + indent + "ExtensionViewController: Folllowing AU parameter was found... ");
    line2(indent + "- address: ", std::to_string(parameter->address()));
    line2(indent + "- displayName: ", parameter->displayName());
    line2(indent + "- value: ", numberText(parameter->value()));
    line2(indent + "- options: ", parameterOptionsText(parameter->flags()));
    // Adds flag lines through the same collector, so they stay inside the single write.
    verboseFlags(parameter->flags(), level, line);
    line2(indent + "- maxValue: ", numberText(parameter->maxValue()));
    line2(indent + "- minValue: ", numberText(parameter->minValue()));
    line2(indent + "- unit: (type " + std::to_string(parameter->unit()) + ") ",
          verboseParameterKind(parameter->unit()));
    line2(indent + "- unitName: ", parameter->unitName().value_or(std::string()));
    line2(indent + "- valueStrings: ",
          parameterStringListText(parameter->valueStrings().value_or(std::vector<std::string>{})));
    stdoutWrite(text);
}

AUParameterPtr AudioUnitViewController::parameterAt(NSInteger address) {
    // Before connection this gives null without printing the missing-address report.
    if (!parameterTree) return nullptr;
    auto parameter = parameterTree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter)
        print("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) +
              " is not available.");
    return parameter;
}

float AudioUnitViewController::getParameter(NSInteger address) {
    const auto parameter = parameterAt(address);
    // An unknown address, or no connected tree, reads as 0.
    return parameter ? parameter->value() : 0;
}

void AudioUnitViewController::setParameter(NSInteger address, float value) {
    // After reporting an unknown address, the write is ignored.
    if (const auto parameter = parameterAt(address)) parameter->setValue(value);
}
