#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "pages/editor/EditFields.h"
#include "pages/editor/ReplacementDialog.h"

namespace tessaly {

class GroupCommands;

// Runs the picture dialog, reads the file and decodes it. A cancelled dialog gives nothing; a
// file that cannot be read or decoded gives nothing after `showError` told the user why.
std::optional<PickedImage> pickPictureFile(const std::function<QString()>& openImageDialog,
                                           const ShowMessage& showError);

// Adds the draft as a new group; returns the notice that names the stored group.
QString addDraftGroup(GroupCommands& commands, const ReplacementDraft& draft);

}  // namespace tessaly
