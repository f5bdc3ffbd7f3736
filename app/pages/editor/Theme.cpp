/*
 * Returns the application's style sheet, whose colours repeat the theme constants as hex values
 * and whose selectors address widgets by object name, some of them also by a dynamic property.
 */
#include "pages/editor/Theme.h"

namespace tessaly::theme {

QString styleSheet() {
    // #groupCard[active="true"] and #notice[level="error"] match dynamic properties, which Qt
    // rechecks only when the widget is repolished after the property changes. #notice appears
    // twice with equal specificity, so the later rule's dark background wins over the white one.
    return QStringLiteral(R"(
        QWidget { font-size: 13px; }
        #editorView, #emptyState, #workspace { background: #FBF8FF; }
        #windowToolbar, #statusBar { background: #EEECF6; }
        #divider { background: #DDDBE5; }
        QToolButton { border: none; border-radius: 4px; padding: 4px; background: transparent; }
        QToolButton:hover { background: rgba(63, 81, 181, 0.10); }
        QToolButton:checked { background: rgba(63, 81, 181, 0.18); }
        #captionButton { border-radius: 0; padding: 0; min-width: 46px; min-height: 40px; }
        #captionButton:hover { background: rgba(0, 0, 0, 0.08); }
        #closeCaptionButton { border-radius: 0; padding: 0; min-width: 46px; min-height: 40px; }
        #closeCaptionButton:hover { background: #C42B1C; }
        #openButton { border: 1px solid #C6C5D0; border-radius: 16px; background: #FFFFFF; }
        #openButton:hover { background: #E0E0F9; }
        #recentCard, #groupCard { background: #FFFFFF; border: 1px solid #DDDBE5; border-radius: 8px; }
        #groupCard[active="true"] { background: #E0E1F9; }
        #recentEntry:hover { background: rgba(63, 81, 181, 0.08); }
        #busyCard, #notice { background: #FFFFFF; border-radius: 8px; }
        #notice { background: #303036; color: #F2F0F7; padding: 10px 16px; }
        #notice[level="error"] { background: #FFDAD6; color: #410002; }
        #heading { font-size: 15px; font-weight: 600; }
        #small, #hint { font-size: 12px; color: #767680; }
        #loadError { color: #BA1A1A; }
    )");
}

}  // namespace tessaly::theme
