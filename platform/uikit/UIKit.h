#pragma once
// The headless view layer: views and touches, controls, gesture recognisers, windows,
// view controllers and storyboards, tables, alerts and the application loop, drawing
// through coregraphics. Everything runs on the main thread.
#include "coregraphics/CoreGraphics.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"
#include "uikit/UIControl.h"
#include "uikit/UIDocumentPickerViewController.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UIView.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"
