#include "results/image_collection.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the resource's init function where it is used, so these calls have to
// sit outside our namespace. The library is static: without them ":/images" would stay empty.
static void initImagesResource() { Q_INIT_RESOURCE(images); }
static void cleanupImagesResource() { Q_CLEANUP_RESOURCE(images); }

namespace varrow {

void registerImageCollection() { initImagesResource(); }

void unregisterImageCollection() { cleanupImagesResource(); }

}  // namespace varrow
