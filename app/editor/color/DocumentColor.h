#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>

#include <QImage>
#include <QRgb>

#include "psd/PsdDocument.h"
#include "psd/PsdPixels.h"

namespace tessaly {

// How a document's colours reach sRGB, the colours of the screen and of exported pictures, as
// Photoshop shows them: through the profile the document embeds (image resource 1039), else
// through the working space Photoshop assumes for its mode. RGB and grey documents are composed
// in their own values and converted once, composed; CMYK, Lab and 32-bit documents are converted
// layer by layer as their pixels are decoded and composed in sRGB. Made once per profile and
// shared; every call is safe from any thread.
class DocumentColor {
public:
    // The conversion of `document`'s mode, depth and profile.
    static std::shared_ptr<const DocumentColor> of(const PsdDocument& document);

    ~DocumentColor();
    DocumentColor(const DocumentColor&) = delete;
    DocumentColor& operator=(const DocumentColor&) = delete;

    // What layer pixels are decoded through, or null where they keep the document's own values.
    const PsdColorConverter* layerConverter() const { return m_layers.get(); }
    // Whether composed pictures are in the document's colours and need toDisplay.
    bool convertsComposite() const { return m_display != nullptr; }
    // A composed picture (premultiplied ARGB32) from the document's colours to sRGB, in place.
    void toDisplay(QImage& picture) const;
    // The reverse, for what enters a composition in sRGB: a replacement picture (in place) or a
    // colour.
    void fromDisplay(QImage& picture) const;
    QRgb fromDisplay(QRgb color) const;
    // An sRGB replacement picture in the colours the document is composed in: the picture itself
    // when those are sRGB, else a converted copy, kept for the last few pictures asked for so
    // that the paints of one edit convert it once.
    QImage composedPicture(const QImage& picture) const;
    // The linear light (CIE Y, 0 to 1) of each grey value of a grey composite through the
    // document's profile; empty unless grey values are what is composed.
    const std::optional<std::array<double, 256>>& grayLuminance() const { return m_grayLuminance; }
    // The document's embedded RGB profile, for an exported picture that keeps its colours; empty
    // when it embeds none or is not an RGB document.
    std::span<const std::uint8_t> embeddedRgbProfile() const;
    // 8-bit samples of the document's mode (CMYK in the file's sense, 255 no ink) for `count`
    // straight pixels of a composed picture: one array per colour channel of the mode. RGB, grey
    // and CMYK documents only.
    void toDocumentSamples(const QRgb* pixels, std::size_t count, std::uint8_t* const* channels) const;

    struct Transforms;

private:
    DocumentColor();

    std::unique_ptr<PsdColorConverter> m_layers;
    // Composite to sRGB and back, when the composite is not in sRGB already.
    std::unique_ptr<Transforms> m_display;
    // sRGB B, G, R, A to the file's CMYK, for a CMYK document.
    std::shared_ptr<void> m_toCmyk;
    PsdColorMode m_mode = PsdColorMode::rgb;
    PsBytes m_rgbProfile;
    std::optional<std::array<double, 256>> m_grayLuminance;
    struct PictureCache;
    std::unique_ptr<PictureCache> m_pictures;
};

// A picture read from a file into sRGB through the RGB profile it carries (PNG and JPEG files
// may embed one); a picture without one, or with one LittleCMS cannot read, is taken as sRGB.
void convertPictureToSrgb(QImage& picture);

// The profile image resource 1039 holds, if any.
std::optional<PsBytes> embeddedProfile(const PsdDocument& document);

}  // namespace tessaly
