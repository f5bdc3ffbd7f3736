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
};

// The platform's own dialogs, modal to the active window.
class NativeFileDialogs : public FileDialogs {
public:
    QString openPsd() override;
    QString openImage() override;
    QString chooseDirectory(const QString& initialDirectory) override;
};

}  // namespace tessaly
