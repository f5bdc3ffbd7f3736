#pragma once

#include <QObject>

#include "editor/render/BlendRow.h"
#include "psd/PsdDocument.h"

namespace tessaly {

class EditorSession;

// Photoshop blends type layers with what lies below them either linearly or, with the colour
// setting "Blend Text Colors Using Gamma", in a gamma of 1.45: an antialiased edge pixel then
// mixes the two colours' powers, C = ((1 - a) B^1.45 + a S^1.45)^(1 / 1.45). The setting belongs
// to the machine that saved the file, not to the file, so it is read off the file's merged image.
// kTextGamma and the blend itself are in BlendRow.h.

// Whether the merged image shows the type layers' edges blended in the text gamma: judged on the
// antialiased edge pixels of visible, plain type layers in normal mode against the merged image's
// own colours beside them. False when the document has no such evidence (no merged image, no
// plain type layer, a busy backdrop) or is not RGB.
bool mergedImageShowsTextGamma(const PsdDocument& document);

// The session's answer, judged once on first use. A child of the session; lives on its thread.
class TextGamma : public QObject {
    Q_OBJECT

public:
    static bool of(EditorSession& session);

private:
    TextGamma(EditorSession& session, bool gamma);
    bool m_gamma;
};

}  // namespace tessaly
