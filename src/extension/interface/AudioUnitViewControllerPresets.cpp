// Presets of the editor: the segue to the preset browser, the name check, the file-name
// dialogs, alerts and the document picker.

#include "extension/interface/AudioUnitViewController.h"

#include "common/Logging.h"
#include "foundation/FatalError.h"
#include "foundation/FileManager.h"
#include "foundation/Print.h"
#include "presets/PresetName.h"

namespace {

// One alert button: its title, its style and the line logged when the user taps it.
struct Answer {
    const char* title;
    UIAlertActionStyle style;
    const char* logLine;  // printed when chosen
};

// Logs the dialog, then presents it with one button per answer.
void presentAnswers(UIViewController& presenter, const std::string& caption, const std::string& text,
                    std::initializer_list<Answer> answers, UIViewController::Completion completion) {
    print("Alert: " + caption + " : " + text);
    auto dialog = UIAlertController::alertControllerWithTitle(caption, text, UIAlertControllerStyle::alert);
    for (const Answer& answer : answers) {
        // The line is copied into a string so that the action's closure owns its own text.
        const std::string line = answer.logLine;
        dialog->addAction(
            UIAlertAction::actionWithTitle(answer.title, answer.style, [line](UIAlertAction&) { print(line); }));
    }
    presenter.presentViewController(dialog, true, std::move(completion));
}

}  // namespace

// Every named segue is logged. "showPresets" must lead to the preset browser, which is then given
// the editor as its delegate; any other destination stops the program.
void AudioUnitViewController::prepareForSegue(UIStoryboardSegue& segue, UIResponder*) {
    if (!segue.identifier().empty()) print(segue.identifier());
    if (segue.identifier() == "showPresets") {
        auto browser = std::dynamic_pointer_cast<FileViewControllerPresets>(segue.destinationViewController());
        if (!browser) fatalError("the segue \"showPresets\" does not lead to the preset browser");
        browser->delegate = self();
    }
}

// The selected file is ignored when no audio unit is attached.
void AudioUnitViewController::onPresetFileSelect(long, const std::string& path) {
    if (audioUnit_) audioUnit_->loadPresetFile(URL::fileURLWithPath(path));
}

void AudioUnitViewController::onPresetFileSave() {
    if (audioUnit_) alertFileName("preset", testForPresetName("New Preset"));
}

// Returns the name unchanged when no user preset of that name exists; otherwise appends the first
// free number. Example: with "New Preset.aupreset" and "New Preset (1).aupreset" present, it
// returns "New Preset (2)". The search has no upper bound.
std::string AudioUnitViewController::testForPresetName(const std::string& name) {
    const std::string folder = documentsPath() + "/Presets/User/";
    const auto& files = FileManager::defaultManager();
    if (!files->fileExists(folder + name + ".aupreset")) return name;
    debugprint("AudioUnitViewController::testForPresetName() : WARNING: The destination for preset '" + name +
               "' file already exists.");
    for (int k = 1;; ++k) {
        const std::string candidate = name + " (" + std::to_string(k) + ")";
        if (!files->fileExists(folder + candidate + ".aupreset")) return candidate;
    }
}

// A file-name dialog: one text field holding `defaultName`; OK hands `onName` the typed
// name (the default when left empty), Cancel logs the cancelled save.
void AudioUnitViewController::presentFileNameDialog(const std::string& message, const std::string& defaultName,
                                                    std::function<void(const std::string&)> onName) {
    auto dialog = UIAlertController::alertControllerWithTitle("File name", message, UIAlertControllerStyle::alert);
    dialog->addTextFieldWithConfigurationHandler([defaultName](UITextField& field) {
        field.placeholder = "file name";
        field.maximumLength = kMaxPresetNameBytes;
        field.setText(defaultName);
    });
    // The OK action holds the dialog only weakly, so the dialog does not own itself through its
    // own action.
    std::weak_ptr<UIAlertController> weakDialog = dialog;
    dialog->addAction(UIAlertAction::actionWithTitle(
        "OK", UIAlertActionStyle::defaultStyle, [weakDialog, defaultName, onName](UIAlertAction&) {
            auto d = weakDialog.lock();
            // A dialog that is already gone, or has no text field, yields an empty name, which
            // falls back to the default.
            std::string name = d && !d->textFields().empty() ? d->textFields().front()->text() : std::string();
            onName(name.empty() ? defaultName : name);
        }));
    dialog->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::cancel,
                                                     [](UIAlertAction&) { print("Save action was canceled."); }));
    presentViewController(dialog, true, nullptr);
}

// Only the kind "preset" is acted on. The name is checked first, then its existence in the user
// preset folder that testForPresetName searches, and only then is the preset saved. Each failure
// shows its own alert and stops.
void AudioUnitViewController::alertFileName(const std::string& kind, const std::string& defaultName) {
    auto controller = self();
    presentFileNameDialog(
        "Please enter the file name for the current file: ", defaultName, [controller, kind](const std::string& name) {
            if (kind != "preset") return;
            if (const auto problem = presetNameProblem(name)) {
                controller->alert("INVALID NAME", "The file name " + *problem + ", please use another file name.",
                                  nullptr);
                return;
            }
            // The check looks where the file is saved.
            if (FileManager::defaultManager()->fileExists(documentsPath() + "/Presets/User/" + name + ".aupreset")) {
                controller->alert("FILE EXISTS", "The file already exists, please use another file name.", nullptr);
                return;
            }
            NSErrorPtr error;
            // No save is attempted and no alert is shown when the audio unit is missing.
            if (controller->audioUnit_ && !controller->audioUnit_->savePreset(name, &error))
                controller->alert("SAVE FAILED",
                                  error ? error->localizedDescription() : "The preset could not be saved.", nullptr);
        });
}

// Invalid names are dropped without an alert. A name that already exists directly under the
// documents folder brings the dialog back, proposing that file's name.
void AudioUnitViewController::alertFileName2(const std::string& kind, const std::string& defaultName) {
    auto controller = self();
    presentFileNameDialog("The file already exists. Please type in another file name: ", defaultName,
                          [controller, kind](const std::string& name) {
                              if (presetNameProblem(name)) return;
                              const URL url = URL::fileURLWithPath(documentsPath()).appendingPathComponent(name);
                              if (FileManager::defaultManager()->fileExists(url.path()))
                                  controller->alertFileName2(kind, url.lastPathComponent());
                          });
}

// The completion goes to the presentation, not to the button; the OK button only logs.
void AudioUnitViewController::alert(const std::string& caption, const std::string& message,
                                    UIViewController::Completion completion) {
    presentAnswers(*this, caption, message, {{"OK", UIAlertActionStyle::defaultStyle, "Alert was accepted."}},
                   std::move(completion));
}

// Neither answer reaches the caller; each button only logs its line.
void AudioUnitViewController::alertQuestion(const std::string& caption, const std::string& question,
                                            UIViewController::Completion completion) {
    presentAnswers(*this, caption, question,
                   {{"Yes", UIAlertActionStyle::defaultStyle, "Answer was YES."},
                    {"No", UIAlertActionStyle::cancel, "Answer was NO."}},
                   std::move(completion));
}

// Offers any data file to import, several at once, with the editor as the picker's delegate.
void AudioUnitViewController::openFilePicker() {
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                   UIDocumentPickerMode::import);
    picker->delegate = self();
    picker->allowsMultipleSelection = true;
    presentViewController(picker, true, [] {});
}

void AudioUnitViewController::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                                   const std::vector<URL>& urls) {
    // Builds a bracketed, comma-separated list; an empty selection logs "[]".
    std::string list = "[";
    for (size_t i = 0; i < urls.size(); ++i) list += (i ? ", " : "") + urls[i].absoluteString();
    print("documentPicker: " + list + "]");
}

void AudioUnitViewController::documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& picker,
                                                                 const URL& url) {
    // A single pick is logged here and again through the list form.
    print("documentPicker: " + url.absoluteString());
    documentPickerDidPickDocumentsAtURLs(picker, {url});
}

void AudioUnitViewController::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    print("The document picker was canceled.");
}
