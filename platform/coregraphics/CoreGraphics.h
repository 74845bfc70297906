#pragma once
// The drawing layer: geometry, contexts (Cairo and recording), paths, colours, fonts and
// text, images. Everything runs on the main thread.
#include "coregraphics/CGBitmapContext.h"
#include "coregraphics/CGContext.h"
#include "coregraphics/CGGeometry.h"
#include "coregraphics/CGPath.h"
#include "coregraphics/CGRecordingContext.h"
#include "coregraphics/NSText.h"
#include "coregraphics/UIBezierPath.h"
#include "coregraphics/UIColor.h"
#include "coregraphics/UIImage.h"
