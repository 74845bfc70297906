#pragma once
// The web view and its delegates.

#include "webkit/WKWebView.h"
