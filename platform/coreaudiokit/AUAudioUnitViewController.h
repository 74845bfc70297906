#pragma once
// `requestViewControllerWithCompletionHandler:`: a host asks an audio unit for its editor.
//
// The factory entry of a plug-in records, for each unit it makes, the principal object
// that made it. When that object is a view controller it is the editor the host
// receives; otherwise (or for a unit made elsewhere) the host receives nothing. The
// completion runs on the calling thread before the request returns.          [any]

#include <functional>
#include <memory>

#include "audiotoolbox/AUAudioUnit.h"
#include "uikit/UIViewController.h"

using AUViewControllerCompletion = std::function<void(UIViewControllerPtr viewController)>;

void AUAudioUnitRequestViewController(const AUAudioUnitPtr& unit, AUViewControllerCompletion completion);

// Records the editor of `unit` (held weakly, as the unit does not own its editor).  [any]
void AUAudioUnitSetViewController(const AUAudioUnitPtr& unit, const UIViewControllerPtr& controller);
