#pragma once

#include <QString>

class QWidget;

namespace tessaly {

// The native file dialogs, behind one seam so tests can answer them. Each returns the chosen
// path, or an empty string when the user cancels.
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
};

}  // namespace tessaly
