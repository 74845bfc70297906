#pragma once
// The modal preset browser: a table over the factory or the user set of presets below the
// Documents folder ("Presets/Factory", "Presets/User"), with Close, Factory, User, Save and
// Import buttons. Its scene ("FileViewControllerPresets" of the storyboard `kPresetsStoryboard`)
// is built in code by `registerPresetBrowserScene`.
//
// The presenter sets `delegate` before the view loads; the browser holds it weakly, so an
// opener that holds the presented browser can still go. Choosing a preset or full-state row
// reports the file before the browser closes; Save, Import and a row's Export close the
// browser first and report once the dismissal has completed.
//
// [main] Everything runs on the main thread; log lines go through `debugprint`.

#include <memory>
#include <string>

#include "foundation/WeakDelegate.h"
#include "presets/browser/FileTableViewPresets.h"
#include "uikit/UIKit.h"

class FileViewControllerPresetsDelegate {
public:
    virtual ~FileViewControllerPresetsDelegate() = default;
    virtual void onPresetFileSelect(long index, const std::string& path) = 0;
    virtual void onPresetFileSave() = 0;
    virtual void onPresetFileImport() = 0;
    virtual void onPresetFileExport(const std::string& file) = 0;
};

class FileViewControllerPresets : public UIViewController {
public:
    FileViewControllerPresets();

    WeakDelegate<FileViewControllerPresetsDelegate> delegate;
    bool hasUserFolder = true;
    bool loadUserFolder = false;

    UIOutlet<FileTableViewPresets> fileTableViewPresets{this, "FileTableViewPresets"};
    UIOutlet<UIButton> closeButton{this, "closeButton"};
    UIOutlet<UIButton> buttonFactory{this, "buttonFactory"};
    UIOutlet<UIButton> buttonUser{this, "buttonUser"};
    UIOutlet<UIButton> buttonSave{this, "buttonSave"};
    UIOutlet<UIButton> buttonImport{this, "buttonImport"};

    void viewDidLoad() override;
    // Once on screen the browser has the keyboard; Escape closes it as Close does.
    void viewDidAppear(bool animated) override;
    bool canBecomeFirstResponder() const override { return true; }
    void pressesBegan(const UIPressSet& presses, UIEvent* event) override;
    void onCloseButton(UIButton* sender);
    void onButtonFactory();
    void onButtonUser();
    void onButtonSave();
    void onButtonImport();

    // Asks before the table deletes the file it has recorded in `pendingFile`.
    void alertFileDelete();
    void alertFileDelete2();
};

// The storyboard of the plug-in's editor and the browser's scene in it.
inline constexpr const char* kPresetsStoryboard = "MainInterface";
inline constexpr const char* kPresetsScene = "FileViewControllerPresets";
// Registers the browser's scene once.                                              [main]
void registerPresetBrowserScene();
