/*
 * Builds the preset browser's scene in code and runs its buttons, Escape key and delete alerts.
 * `registerPresetBrowserScene` registers `makePresetBrowser` once. That factory creates the
 * controller and sets `buildPresetBrowser` as its view builder, which lays out a 600×400 root with
 * a 44-point bar of five buttons above the table and connects each part to its outlet and action.
 * The table gets four row prototypes whose parts are added in the order the table reads them and
 * whose labels stretch with the row. Once the view loads, the controller hands itself to the
 * table, loads one set, and reaches the table back from alerts only through a weak pointer.
 */
#include "presets/browser/FileViewControllerPresets.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/Logging.h"
#include "common/view/ViewExtensions.h"
#include "presets/browser/FileTableViewPresets.h"

FileViewControllerPresets::FileViewControllerPresets() = default;

void FileViewControllerPresets::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The table must know its controller before it loads a set, so this comes before either load
    // call below.
    fileTableViewPresets->initialize(sharedSelf(this));
    buttonFactory->setHidden(false);
    buttonUser->setHidden(false);
    // `loadUserFolder` picks the set shown first; the Factory and User buttons switch sets later
    // through the same two calls.
    if (loadUserFolder) fileTableViewPresets->loadUserSet();
    else fileTableViewPresets->loadFactorySet();
}

void FileViewControllerPresets::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Presses are delivered only to the first responder, so without this the Escape handling in
    // `pressesBegan` would never run.
    becomeFirstResponder();
}

void FileViewControllerPresets::pressesBegan(const UIPressSet& presses, UIEvent* event) {
    if (pressesHoldEscape(presses)) {
        // Escape behaves exactly like a tap on Close; the early return keeps the base class from
        // also handling the press.
        onCloseButton(closeButton.get().get());
        return;
    }
    UIViewController::pressesBegan(presses, event);
}

void FileViewControllerPresets::onCloseButton(UIButton*) {
    dismissViewControllerAnimated(true, [] {});
}

void FileViewControllerPresets::onButtonFactory() { fileTableViewPresets->loadFactorySet(); }

void FileViewControllerPresets::onButtonUser() { fileTableViewPresets->loadUserSet(); }

void FileViewControllerPresets::onButtonSave() {
    // The strong copy keeps the controller alive until the dismissal's completion runs, so the
    // delegate is reached after the sheet has gone.
    auto self = sharedSelf(this);
    dismissViewControllerAnimated(
        true, [self] { self->delegate.call(&FileViewControllerPresetsDelegate::onPresetFileSave); });
}

void FileViewControllerPresets::onButtonImport() {
    auto self = sharedSelf(this);
    dismissViewControllerAnimated(
        true, [self] { self->delegate.call(&FileViewControllerPresetsDelegate::onPresetFileImport); });
}

void FileViewControllerPresets::alertFileDelete() {
    auto alert = UIAlertController::alertControllerWithTitle(
        "Delete Files", "Do You really want to delete the file (or folder)? \nThis cannot be undone!",
        UIAlertControllerStyle::alert);
    // A weak pointer keeps the alert's actions from holding the table alive; if the table is gone
    // by the time a button is tapped, nothing happens.
    std::weak_ptr<FileTableViewPresets> table = fileTableViewPresets.get();
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle, [table](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was permitted.");
        if (auto t = table.lock()) t->deleteFile();
    }));
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::cancel, [table](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete() : Delete action was canceled.");
        // Cancel drops the file the table recorded for deletion, so a later confirmation cannot
        // delete it.
        if (auto t = table.lock()) t->pendingFile.clear();
    }));
    presentViewController(alert, true, nullptr);
}

void FileViewControllerPresets::alertFileDelete2() {
    auto alert = UIAlertController::alertControllerWithTitle("Delete Files", "Factory content cannot be deleted.",
                                                             UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle, [](UIAlertAction&) {
        debugprint("FileViewControllerPresets::alertFileDelete2() : Factory content should not be modified.");
    }));
    presentViewController(alert, true, nullptr);
}

namespace {

// The rows follow the panel's dark face: light text on a dark row, a hairline between
// rows, a muted violet for the selection.
UIColorPtr rowColor() { return UIColor::colorWithWhite(0.16, 1); }
// The separator is lighter than the row (0.28 against 0.16 white), which leaves a visible hairline
// between rows.
UIColorPtr separatorColor() { return UIColor::colorWithWhite(0.28, 1); }
UIColorPtr selectionColor() { return UIColor::colorWithRed(0.42, 0.2, 0.48, 1); }
UIColorPtr secondaryTextColor() { return UIColor::colorWithWhite(0.68, 1); }
UIColorPtr accentColor() { return UIColor::colorWithRed(0.4, 0.72, 1, 1); }

// Each label in a row is made here, with white text at 14 points unless the caller passes another
// size or colour.
std::shared_ptr<UILabel> label(CGRect frame, CGFloat size = 14, UIColorPtr color = UIColor::whiteColor()) {
    auto l = std::make_shared<UILabel>(frame);
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(std::move(color));
    return l;
}

std::shared_ptr<UIImageView> image(CGRect frame, UIImagePtr picture = nullptr) {
    auto v = std::make_shared<UIImageView>(frame);
    v->contentMode = UIImageView::ContentMode::scaleAspectFit;
    v->setImage(std::move(picture));
    return v;
}

// The row symbols, drawn once at twice their 24-point size: a folder, a sound wave for
// presets, a plain sheet for anything else.
UIImagePtr rowSymbol(const std::string& identifier) {
    // The bitmap is 48×48 so that the 24×24 image view shows the symbol at twice its point size.
    const auto bitmap = CGBitmapContextCreate(48, 48);
    UIGraphicsPushContext(bitmap.get());
    if (identifier == "FolderItem") {
        UIColor::colorWithRed(0.62, 0.45, 0.7, 1)->setFill();
        auto tab = UIBezierPath::bezierPathWithRoundedRect(CGRectMake(4, 8, 18, 10), 3);
        tab->fill();
        UIBezierPath::bezierPathWithRoundedRect(CGRectMake(4, 13, 40, 27), 4)->fill();
    } else if (identifier == "SoundItem") {
        UIColor::colorWithRed(0.85, 0.35, 0.9, 1)->setStroke();
        auto wave = UIBezierPath::bezierPath();
        wave->moveToPoint({4, 24});
        for (int i = 0; i < 4; ++i) {
            // The wave has four half-waves of 10 points, from x 4 to 44, with their bulge on
            // alternating sides; for example, i = 0 gives x = 4, dir = −1, controls at y 8 and an
            // end at (14, 24), and i = 1 bulges to y 40 and ends at (24, 24).
            const CGFloat x = 4 + i * 10, dir = i % 2 ? 1 : -1;
            wave->addCurveToPoint({x + 10, 24}, {x + 3, 24 + dir * 16}, {x + 7, 24 + dir * 16});
        }
        wave->setLineWidth(4);
        wave->setLineCapStyle(kCGLineCapRound);
        wave->stroke();
    } else {
        UIColor::colorWithWhite(0.6, 1)->setStroke();
        auto sheet = UIBezierPath::bezierPathWithRoundedRect(CGRectMake(10, 4, 28, 40), 3);
        sheet->setLineWidth(3);
        sheet->stroke();
    }
    UIGraphicsPopContext();
    return std::make_shared<UIImage>(CGBitmapContextCreateImage(*bitmap));
}

UIImagePtr cachedRowSymbol(const std::string& identifier) {
    static std::map<std::string, UIImagePtr> symbols;
    // `operator[]` inserts an empty entry on first use, so each identifier is drawn only once and
    // later rows share that image.
    auto& symbol = symbols[identifier];
    if (!symbol) symbol = rowSymbol(identifier);
    return symbol;
}

// The prototypes are built 600 points wide and 44 high; text starts at 66, right of the icons at
// 12 to 36, and the Export button keeps 8 points from the labels.
constexpr CGFloat kRowWidth = 600, kRowHeight = 44, kRowInset = 12, kTextLeft = 66, kExportGap = 8;
// The button bar: five buttons of 100 points, 8 apart, from 8 points in.
constexpr CGFloat kBarHeight = 44, kBarButtonLeft = 8, kBarButtonStep = 108;

// A prototype whose parts follow the row's width: the separator spans it, the Export
// button keeps to its right end, and each label reaches from where the prototype puts it
// to the button (or the end), so a long name ends with an ellipsis before the button.
class PresetPrototypeCell : public PresetTableCell {
public:
    using PresetTableCell::PresetTableCell;
    UIViewPtr separator;
    std::shared_ptr<UIButton> exportButton;
    // The labels that reach to the right edge (or to the Export button), from wherever
    // the row places them.
    std::vector<std::shared_ptr<UILabel>> stretched;

    void layoutSubviews() override {
        PresetTableCell::layoutSubviews();
        const CGRect b = bounds();
        separator->setFrame(CGRectMake(0, b.size.height - 1, b.size.width, 1));
        // With a 600-point row, right starts at 588, the button moves to x 508 and right becomes
        // 500, so a label at 66 gets 434 points; a 700-point row gives it 534.
        CGFloat right = b.size.width - kRowInset;
        if (exportButton) {
            CGRect f = exportButton->frame();
            f.origin.x = right - f.size.width;
            exportButton->setFrame(f);
            right = f.origin.x - kExportGap;
        }
        for (auto& label : stretched) {
            CGRect f = label->frame();
            // The width is clamped at zero, so a row narrower than a label's origin does not give
            // the label a negative width.
            f.size.width = std::max<CGFloat>(0, right - f.origin.x);
            label->setFrame(f);
        }
    }
};

// The four prototypes, their parts in the order the table reads them.
UITableViewCellPtr makePrototype(const std::string& identifier, const std::weak_ptr<FileTableViewPresets>& table) {
    auto cell = std::make_shared<PresetPrototypeCell>(identifier);
    cell->setFrame(CGRectMake(0, 0, kRowWidth, kRowHeight));
    cell->setBackgroundColor(rowColor());
    cell->selectedBackgroundView = std::make_shared<UIView>();
    cell->selectedBackgroundView->setBackgroundColor(selectionColor());
    cell->separator = std::make_shared<UIView>(CGRectMake(0, kRowHeight - 1, kRowWidth, 1));
    cell->separator->setBackgroundColor(separatorColor());
    cell->separator->setUserInteractionEnabled(false);
    // The separator is added to the cell, not to `contentView`, so it is not among the parts the
    // table reads by position. It ignores touches, so taps pass to the row.
    cell->addSubview(cell->separator);
    cell->contentView->setFrame(CGRectMake(0, 0, kRowWidth, kRowHeight));
    auto& content = *cell->contentView;
    // Every label made through `add` is also recorded in `stretched`, so `layoutSubviews` widens
    // it with the row.
    auto add = [&](std::shared_ptr<UILabel> l) {
        cell->stretched.push_back(l);
        content.addSubview(l);
    };
    // The info row holds only its description label, without an anchor, icon or second label.
    if (identifier == "FolderInfoItem") {
        add(label(CGRectMake(kRowInset, 4, kRowWidth - 2 * kRowInset, 36), 12, secondaryTextColor()));
        return cell;
    }
    // The anchor comes first and starts hidden; the icon, name label and size label follow, in the
    // order the table reads them.
    auto anchor = image(CGRectMake(kRowInset, 10, 24, 24));
    anchor->setHidden(true);
    content.addSubview(anchor);
    // All rows of one prototype share the cached symbol drawn for its identifier.
    content.addSubview(image(CGRectMake(kRowInset, 10, 24, 24), cachedRowSymbol(identifier)));
    add(label(CGRectMake(kTextLeft, 4, 340, 20)));
    add(label(CGRectMake(kTextLeft, 24, 340, 16), 11, secondaryTextColor()));
    if (identifier == "SoundItem") {
        auto exportButton = UIButton::buttonWithType(UIButton::ButtonType::system);
        exportButton->setFrame(CGRectMake(kRowWidth - kRowInset - 80, 7, 80, 30));
        exportButton->setTitle("Export", 0);
        exportButton->setTitleColor(accentColor(), 0);
        // The closure holds the table weakly, so the button does not keep the table alive. The
        // sender is passed on as the tapped button.
        exportButton->addTarget(
            cell.get(),
            [table](UIControl* sender) {
                if (auto t = table.lock()) t->onButtonExport(dynamic_cast<UIButton*>(sender));
            },
            UIControl::touchUpInside);
        content.addSubview(exportButton);
        cell->exportButton = exportButton;
    }
    return cell;
}

using Browser = FileViewControllerPresets;

// The table of presets below the button bar, with its four row prototypes.
void addPresetTable(UIView& root, Browser& browser) {
    // The table starts just below the 44-point bar and fills the rest of the 400-point root (44 +
    // 356).
    auto table = std::make_shared<FileTableViewPresets>(CGRectMake(0, kBarHeight, kRowWidth, 356));
    // The prototype makers are stored by the table, so they hold it weakly to avoid a cycle that
    // would keep it alive.
    std::weak_ptr<FileTableViewPresets> weakTable = table;
    for (const char* id : {"FolderItem", "SoundItem", "Item", "FolderInfoItem"})
        table->registerCell(
            id, [weakTable](const std::string& identifier) { return makePrototype(identifier, weakTable); });
    root.addSubview(table);
    pinToSuperviewEdges(*table, kBarHeight);
    UIStoryboard::connectOutlet(browser, &Browser::fileTableViewPresets, table);
}

// Close, Factory, User, Save and Import, left to right along the bar.
void addBarButtons(UIView& root, Browser& browser) {
    struct Button {
        UIOutlet<UIButton> Browser::*outlet;
        const char* title;
        void (Browser::*action)();  // none for Close, whose action takes its sender
    };
    // Close has no entry of the `action` type because its handler takes the sender; the loop below
    // connects it apart.
    const Button buttons[] = {{&Browser::closeButton, "Close", nullptr},
                              {&Browser::buttonFactory, "Factory", &Browser::onButtonFactory},
                              {&Browser::buttonUser, "User", &Browser::onButtonUser},
                              {&Browser::buttonSave, "Save", &Browser::onButtonSave},
                              {&Browser::buttonImport, "Import", &Browser::onButtonImport}};
    // Each button is 100 points wide and the next starts 108 further on, so they sit at 8, 116,
    // 224, 332 and 440, and the last ends at 540.
    CGFloat x = kBarButtonLeft;
    for (const Button& entry : buttons) {
        auto b = makeSceneButton(entry.title, CGRectMake(x, 7, kBarButtonStep - kBarButtonLeft, 30));
        x += kBarButtonStep;
        root.addSubview(b);
        UIStoryboard::connectOutlet(browser, entry.outlet, b);
        if (entry.action) UIStoryboard::connectAction(*b, browser, entry.action, UIControl::touchUpInside);
        else UIStoryboard::connectAction(*b, browser, &Browser::onCloseButton, UIControl::touchUpInside);
    }
}

UIViewPtr buildPresetBrowser(UIViewController& controller) {
    // The cast relies on this builder being set only on controllers made by `makePresetBrowser`,
    // which are always this class.
    auto& browser = static_cast<Browser&>(controller);
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, kRowWidth, 400));
    root->setBackgroundColor(UIColor::colorWithWhite(0.1, 1));
    root->setClipsToBounds(true);
    addPresetTable(*root, browser);
    addBarButtons(*root, browser);
    return root;
}

// A sheet over the editor that grows with the window up to the preferred size and never
// hides a button of its bar.
UIViewControllerPtr makePresetBrowser(UIStoryboard&) {
    auto controller = std::make_shared<Browser>();
    controller->modalPresentationStyle = UIModalPresentationStyle::formSheet;
    controller->preferredContentSize = {900, 800};
    // The minimum is 548 × 132: the last button's right edge at 540 plus an 8-point margin, and
    // the bar plus two rows.
    controller->minimumContentSize = {kBarButtonLeft + 5 * kBarButtonStep, kBarHeight + 2 * kRowHeight};
    controller->setViewBuilder(buildPresetBrowser);
    return controller;
}

}  // namespace

void registerPresetBrowserScene() {
    static std::once_flag once;
    // `call_once` lets this be called every time the editor opens while the scene is registered
    // only once.
    std::call_once(once, [] { UIStoryboard::registerScene(kPresetsStoryboard, kPresetsScene, makePresetBrowser); });
}
