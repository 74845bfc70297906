#pragma once
// Loading an image view's picture from an address given as text.
//
// `loadFrom` reads the whole resource on the main queue (file, http or https) and logs its
// failures through `debugprint`, leaving the view as it was. `getImageFromURLString`
// fetches through the shared URL session on a task of its own, prints the outcome with the
// direct print and sets whatever the body decodes to (nothing when it is no picture) on the
// main queue. No retry, no cache.

#include <memory>
#include <string>

#include "uikit/UIControl.h"

class URL;

// [any] The work runs on the main queue; the view is held weakly until then.
void loadFrom(const std::shared_ptr<UIImageView>& view, const std::string& URLAddress);
// [any] The task holds the view until it ends.
void getImageFromURLString(const std::shared_ptr<UIImageView>& view, const std::string& imageURLString);
// The task's request: one GET with the default cache policy and a 60 s time-out. [any]
void requestImageFromURL(const std::shared_ptr<UIImageView>& view, const URL& url);
