#pragma once

#include <QString>

class QWidget;

namespace tessaly {

// What to do with groups changed since they were last saved.
enum class UnsavedChoice { save, discard, cancel };

// The native file dialogs and the questions about unsaved work, behind one seam so tests can
// answer them. Each file dialog returns the chosen path, or an empty string when the user cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual QString openPsd() = 0;
    virtual QString openImage() = 0;
    virtual QString chooseDirectory(const QString& initialDirectory) = 0;
    virtual QString openDataTable() = 0;
    virtual QString openJobFile() = 0;
    // `suggested` is the proposed file path.
    virtual QString saveJobFile(const QString& suggested) = 0;
    // "保存 / 不保存 / 取消" before the groups of `documentName` would be dropped.
    virtual UnsavedChoice askToSaveGroups(const QString& documentName, int groupCount) = 0;
    // Whether to take back the groups a crashed or killed run left.
    virtual bool askToRestoreGroups(const QString& documentName, int groupCount) = 0;
};

// The platform's own dialogs, modal to the active window.
class NativeFileDialogs : public FileDialogs {
public:
    QString openPsd() override;
    QString openImage() override;
    QString chooseDirectory(const QString& initialDirectory) override;
    QString openDataTable() override;
    QString openJobFile() override;
    QString saveJobFile(const QString& suggested) override;
    UnsavedChoice askToSaveGroups(const QString& documentName, int groupCount) override;
    bool askToRestoreGroups(const QString& documentName, int groupCount) override;
};

}  // namespace tessaly
