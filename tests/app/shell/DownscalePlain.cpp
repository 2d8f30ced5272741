// The filter as it builds where there is no SSE2 (ARM, among others), in a namespace of its own
// beside the one the program links, so that a test can hold both builds to the same pictures.
// What the filter includes comes first, so that the renaming below reaches its own code alone.

#include <QImage>
#include <QSize>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#undef __SSE2__
#define picture plainPicture
#include "shell/Downscale.cpp"
