#pragma once

class QSettings;

namespace tessaly {

class BatchExportDialog;

// The batch export dialog's choices kept per user between runs: folder, picture formats,
// quality, size cap, sizes, background, PSD mode, name pattern and skipping. Only the parts the
// dialog shows are read or written; a folder that is gone is not offered again.
void restoreExportChoices(BatchExportDialog& dialog, const QSettings& settings);
void saveExportChoices(const BatchExportDialog& dialog, QSettings& settings);

}  // namespace tessaly
