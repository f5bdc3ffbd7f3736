# Precompiled headers: the standard and Qt headers that most files of a library include are parsed
# once per library instead of once per file (-DTESSALY_PRECOMPILE=OFF turns it off).
option(TESSALY_PRECOMPILE "Precompile the common standard and Qt headers of each library" ON)

set(TESSALY_STD_HEADERS <algorithm> <cstdint> <functional> <memory> <optional> <span> <string>
    <string_view> <utility> <vector>)
set(TESSALY_QT_HEADERS <QByteArray> <QColor> <QFuture> <QImage> <QObject> <QPainter> <QRectF> <QString>
    <QTransform>)
set(TESSALY_WIDGETS_HEADERS <QDialog> <QHBoxLayout> <QLabel> <QPushButton> <QToolButton> <QVBoxLayout>
    <QWidget>)
set(TESSALY_TESTS_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# tessaly_precompile(TARGET [STD] [QT] [WIDGETS] [TESTS])
function(tessaly_precompile target)
  if(NOT TESSALY_PRECOMPILE)
    return()
  endif()
  set(headers)
  foreach(set ${ARGN})
    list(APPEND headers ${TESSALY_${set}_HEADERS})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  # ccache takes the precompiled header only when told to preprocess with it.
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()
