#pragma once

#include <QColor>
#include <QIcon>

namespace tessaly {

// The window's line icons, drawn in code so they look the same everywhere.
enum class IconKind {
    eye,
    eyeOff,
    image,
    text,
    sliders,
    folder,
    question,
    pencil,
    info,
    warning,
    layers,
    close,
    exportFiles,
    fitScreen,
    actualSize,
    hand,
    minimize,
    maximize,
    restore,
    bin,
    document,
    findReplace,
    checkCircle,
    circle,
    grid,
    undo,
    redo,
};

QIcon makeIcon(IconKind kind, const QColor& color, int size = 16);

}  // namespace tessaly
