#include "pages/editor/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>

namespace tessaly {

QString NativeFileDialogs::openPsd() {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        QStringLiteral("Photoshop 文档 (*.psd *.psb)"));
}

QString NativeFileDialogs::openImage() {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
}

QString NativeFileDialogs::chooseDirectory(const QString& initialDirectory) {
    QFileDialog dialog(QApplication::activeWindow(), QString(), initialDirectory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择此目录"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString NativeFileDialogs::openDataTable() {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        QStringLiteral("数据表 (*.csv *.tsv *.txt)"));
}

QString NativeFileDialogs::openJobFile() {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        QStringLiteral("方案文件 (*.json)"));
}

QString NativeFileDialogs::saveJobFile(const QString& suggested) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), suggested,
                                        QStringLiteral("方案文件 (*.json)"));
}

}  // namespace tessaly
