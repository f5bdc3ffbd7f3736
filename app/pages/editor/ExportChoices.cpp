/*
 * Copies the batch export dialog's choices to and from QSettings under "export/" keys. Restore
 * writes stored values into the dialog's widgets, skipping any part the dialog does not provide
 * and any key that was never saved. Save reads the same widgets back. Button groups and format
 * boxes are stored as id or index lists joined with commas, and restoring them clicks buttons
 * rather than setting them, so the dialog reacts as it would to the user.
 */
#include "pages/editor/ExportChoices.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>

#include "pages/editor/BatchExportDialog.h"

namespace tessaly {

namespace {

// Keys are shared by restore and save; renaming one orphans the value saved under the old name.
const QString kFolder = QStringLiteral("export/folder");
const QString kFormats = QStringLiteral("export/formats");
const QString kQuality = QStringLiteral("export/quality");
const QString kMaxKilobytes = QStringLiteral("export/maxKilobytes");
const QString kScales = QStringLiteral("export/scales");
const QString kOtherScales = QStringLiteral("export/otherScales");
const QString kBackground = QStringLiteral("export/background");
const QString kPsdMode = QStringLiteral("export/psdMode");
const QString kNamePattern = QStringLiteral("export/namePattern");
const QString kSkipExisting = QStringLiteral("export/skipExisting");

// The ids of the checked buttons of a group.
QList<int> checkedIds(const QButtonGroup& group) {
    QList<int> ids;
    for (QAbstractButton* button : group.buttons())
        if (button->isChecked()) ids << group.id(button);
    return ids;
}

// Clicks, so the dialog hears of it as of the user's own choice.
void setChecked(QAbstractButton* button, bool checked) {
    // Clicks only when the state differs, so buttons already in the wanted state emit nothing.
    if (button && button->isChecked() != checked) button->click();
}

// Lists are kept as "0,2": an INI file gives a list of one element back as a plain string.
QList<int> intList(const QVariant& value) {
    QList<int> ids;
    // "0,2" gives [0, 2]; a missing or empty value gives an empty list, and a part that is not a
    // number reads as 0.
    for (const QString& id : value.toString().split(u',', Qt::SkipEmptyParts)) ids << id.toInt();
    return ids;
}

QString joined(const QList<int>& ids) {
    QStringList parts;
    for (int id : ids) parts << QString::number(id);
    return parts.join(u',');
}

}  // namespace

void restoreExportChoices(BatchExportDialog& dialog, const QSettings& settings) {
    const QString folder = settings.value(kFolder).toString();
    // A folder that no longer exists is left out, and the dialog keeps its own default.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
    // Formats are matched by their position in the dialog's list, so reordering that list changes
    // which formats a saved value selects.
    if (!dialog.formatChoice().empty() && settings.contains(kFormats)) {
        const QList<int> formats = intList(settings.value(kFormats));
        for (int i = 0; i < static_cast<int>(dialog.formatChoice().size()); ++i)
            setChecked(dialog.formatChoice()[static_cast<std::size_t>(i)], formats.contains(i));
    }
    if (QSpinBox* quality = dialog.qualityField(); quality && settings.contains(kQuality))
        quality->setValue(settings.value(kQuality).toInt());
    if (QSpinBox* cap = dialog.maxSizeField(); cap && settings.contains(kMaxKilobytes))
        cap->setValue(settings.value(kMaxKilobytes).toInt());
    if (QButtonGroup* scales = dialog.scaleChoice(); scales && settings.contains(kScales)) {
        const QList<int> chosen = intList(settings.value(kScales));
        for (QAbstractButton* button : scales->buttons())
            setChecked(button, chosen.contains(scales->id(button)));
    }
    // Restored even without a saved key, which leaves the field empty.
    if (QLineEdit* other = dialog.otherScalesField()) other->setText(settings.value(kOtherScales).toString());
    if (QButtonGroup* background = dialog.backgroundChoice(); background && settings.contains(kBackground))
        setChecked(background->button(settings.value(kBackground).toInt()), true);
    if (QButtonGroup* mode = dialog.modeChoice(); mode && settings.contains(kPsdMode))
        setChecked(mode->button(settings.value(kPsdMode).toInt()), true);
    if (settings.contains(kNamePattern))
        dialog.namePatternField()->setText(settings.value(kNamePattern).toString());
    // Not saved before reads as unchecked.
    dialog.skipExistingBox()->setChecked(settings.value(kSkipExisting, false).toBool());
}

void saveExportChoices(const BatchExportDialog& dialog, QSettings& settings) {
    // The folder comes from the dialog's settings rather than a widget, so the saved value is the
    // folder the dialog actually resolved.
    settings.setValue(kFolder, dialog.settings().directory);
    if (!dialog.formatChoice().empty()) {
        QList<int> formats;
        for (int i = 0; i < static_cast<int>(dialog.formatChoice().size()); ++i)
            if (dialog.formatChoice()[static_cast<std::size_t>(i)]->isChecked()) formats << i;
        settings.setValue(kFormats, joined(formats));
    }
    if (dialog.qualityField()) settings.setValue(kQuality, dialog.qualityField()->value());
    if (dialog.maxSizeField()) settings.setValue(kMaxKilobytes, dialog.maxSizeField()->value());
    if (dialog.scaleChoice()) settings.setValue(kScales, joined(checkedIds(*dialog.scaleChoice())));
    if (dialog.otherScalesField()) settings.setValue(kOtherScales, dialog.otherScalesField()->text());
    // checkedId gives -1 when nothing in the group is checked.
    if (dialog.backgroundChoice()) settings.setValue(kBackground, dialog.backgroundChoice()->checkedId());
    if (dialog.modeChoice()) settings.setValue(kPsdMode, dialog.modeChoice()->checkedId());
    settings.setValue(kNamePattern, dialog.namePatternField()->text());
    settings.setValue(kSkipExisting, dialog.skipExistingBox()->isChecked());
}

}  // namespace tessaly
