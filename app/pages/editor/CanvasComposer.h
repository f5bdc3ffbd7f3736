#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>

namespace tessaly {

class CompositionRenderer;

// The canvas's copy of the composed document, so a repaint only scales a finished picture.
// Composing runs on the UI thread (the renderer reads the session) in horizontal bands, one
// band per turn of the event loop, each kept to a few milliseconds; the last finished
// picture stays on show until the next one is done.
class CanvasComposer : public QObject {
    Q_OBJECT

public:
    // The renderer must outlive the composer.
    explicit CanvasComposer(CompositionRenderer& renderer, QObject* parent = nullptr);

    // The level of detail (composite pixels per document pixel) for a view zoom: the next power of
    // two at or above it, at most 1, so zooming within a level reuses the picture.
    static double levelFor(double viewScale);

    // Asks for the document at `level`; starts composing unless it is shown or being composed.
    void request(double level);
    // The document's content changed: compose again at the requested level. With `area` (in
    // document pixels), only that part changed: when the shown picture is otherwise current, just
    // that part is composed again and patched into it.
    void invalidate(std::optional<QRectF> area = std::nullopt);

    // The last finished picture, or the one being composed while none is finished. Null at first.
    const QImage& image() const { return m_shown.isNull() ? m_building : m_shown; }
    double imageLevel() const { return m_shown.isNull() ? m_buildLevel : m_shownLevel; }
    // The shown picture is of the current content at the requested level.
    bool isCurrent() const {
        return !m_shown.isNull() && !m_stale && !m_incomplete && !m_patching && m_shownLevel == m_wantedLevel;
    }

signals:
    // A band or a whole picture was composed; the view repaints.
    void updated();
    // Composing stopped with this error; the last picture stays on show.
    void failed(const QString& message);

private:
    void start();
    void startPatch(QRect region);
    void composeBand();
    void finishPicture();

    CompositionRenderer& m_renderer;
    QTimer m_timer;
    QImage m_shown;
    double m_shownLevel = 0;
    // The whole picture, or while patching only the region being composed again.
    QImage m_building;
    double m_buildLevel = 0;
    // Where m_building lies in the picture; a patch when smaller than the picture.
    QRect m_region;
    bool m_patching = false;
    int m_nextRow = 0;
    bool m_buildingNow = false;
    double m_wantedLevel = 0;
    // The content changed after the shown picture was started.
    bool m_stale = true;
    // The shown picture lacks layers that were still decoding.
    bool m_incomplete = false;
    // Pixels per band, adapted to the time the last band took.
    double m_bandPixels = 64.0 * 1024;
};

}  // namespace tessaly
