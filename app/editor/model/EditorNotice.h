#pragma once

#include <QString>

namespace tessaly {

enum class EditorNoticeLevel { info, error };

// A message for the user, shown once as a transient notice.
struct EditorNotice {
    QString message;
    EditorNoticeLevel level = EditorNoticeLevel::info;

    bool operator==(const EditorNotice&) const = default;
};

}  // namespace tessaly
