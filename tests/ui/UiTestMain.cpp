// GoogleTest entry for the widget tests: one QApplication on the offscreen platform, so the
// real widgets run without a display, with Qt's Chinese translations as the program has them.
#include <gtest/gtest.h>

#include <QApplication>

#include "routes/Translations.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tessaly::installChineseTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
