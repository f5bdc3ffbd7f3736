/*
 * Implements the native dialog seam with Qt's QFileDialog and QMessageBox, each parented to
 * QApplication::activeWindow() so it is modal to the window in front. The open and save helpers
 * use QFileDialog's static functions, which return an empty string on cancel. chooseDirectory
 * builds its own dialog so it can relabel the accept button. The two questions build message boxes
 * with their own buttons and map the clicked button to a result.
 */
#include "pages/editor/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tessaly {

QString NativeFileDialogs::openPsd() {
    // Qt filters by the globs inside the parentheses, and the text before them is the filter's
    // label. The empty caption and directory leave both to Qt's defaults.
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        QStringLiteral("Photoshop 文档 (*.psd *.psb)"));
}

QString NativeFileDialogs::openImage() {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QString(),
                                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
}

QString NativeFileDialogs::chooseDirectory(const QString& initialDirectory) {
    // A dialog instance rather than getExistingDirectory, because the Accept label can only be
    // changed on an instance.
    QFileDialog dialog(QApplication::activeWindow(), QString(), initialDirectory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("选择此目录"));
    // A cancel returns empty, like the other methods. The isEmpty check keeps constFirst off an
    // empty list.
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
    // Passing `suggested` as the directory argument pre-fills both the folder and the file name.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), suggested,
                                        QStringLiteral("方案文件 (*.json)"));
}

UnsavedChoice NativeFileDialogs::askToSaveGroups(const QString& documentName, int groupCount) {
    // NoButton, so the box shows only the three buttons added below.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tessaly"),
                    QStringLiteral("「%1」的 %2 个替换方案有未保存的更改。要先保存方案吗？")
                        .arg(documentName)
                        .arg(groupCount),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setInformativeText(QStringLiteral("不保存的更改会丢失。"));
    QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape picks the cancel button, so backing out of the box never discards work.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) return UnsavedChoice::save;
    if (box.clickedButton() == discard) return UnsavedChoice::discard;
    // Any other result, including cancel, keeps the groups and stops the pending action.
    return UnsavedChoice::cancel;
}

bool NativeFileDialogs::askToRestoreGroups(const QString& documentName, int groupCount) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tessaly"),
                    QStringLiteral("Tessaly 上次没有正常关闭，「%1」有 %2 个替换方案尚未保存。要恢复吗？")
                        .arg(documentName)
                        .arg(groupCount),
                    QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* restore = box.addButton(QStringLiteral("恢复"), QMessageBox::AcceptRole);
    QPushButton* drop = box.addButton(QStringLiteral("不恢复"), QMessageBox::RejectRole);
    box.setDefaultButton(restore);
    box.setEscapeButton(drop);
    box.exec();
    // Escape picks `drop`, so only an explicit click on restore returns true.
    return box.clickedButton() == restore;
}

}  // namespace tessaly
