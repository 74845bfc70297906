#pragma once
// Pictures decoded by gdk-pixbuf and encoded as PNG by Cairo: the drawing library's side of
// UIImage.h, which reaches the decoder through the back ends of CGDrawingLibrary.h.

#include <string>

#include "coregraphics/CGContext.h"

class UIImage;

// The picture decoded by gdk-pixbuf; null when the bytes are no picture it decodes. [any]
CGImageRef CGImageDecode(const std::string& bytes);
// The picture as PNG bytes.                                                          [any]
std::string UIImagePNGRepresentation(const UIImage& image);
