#pragma once

class QThreadPool;

namespace tessaly {

// The threads that decode documents and layer pictures and read files. Kept apart from
// QThreadPool::globalInstance(), which Qt's raster engine borrows to fill and scale large areas
// for the UI thread and waits for: queued behind long decodes there, a repaint would stall.
QThreadPool* backgroundWorkers();

}  // namespace tessaly
