#pragma once
// The drawing layer's view side: geometry, contexts (recording; the Cairo one through
// CGDrawingLibrary.h), paths, colours, fonts and text, images. Everything runs on the main
// thread. The Cairo back end itself is the drawing library's (CGBitmapContext.h).
#include "coregraphics/CGContext.h"
#include "coregraphics/CGDrawingLibrary.h"
#include "coregraphics/CGGeometry.h"
#include "coregraphics/CGPath.h"
#include "coregraphics/CGRecordingContext.h"
#include "coregraphics/NSText.h"
#include "coregraphics/UIBezierPath.h"
#include "coregraphics/UIColor.h"
#include "coregraphics/UIImage.h"
