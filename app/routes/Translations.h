#pragma once

class QCoreApplication;

namespace tessaly {

// Qt's own Chinese translations (file dialogs, standard buttons, context menus of text fields)
// installed on `app`, and Chinese made the default locale. Looks in Qt's translations folder,
// then in "translations" beside the program, as a deployed Windows copy has it. False when
// none was found; the window then shows Qt's own texts in English.
bool installChineseTranslations(QCoreApplication& app);

}  // namespace tessaly
