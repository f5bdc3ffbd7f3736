/*
 * Builds the LittleCMS conversions between a PSD document's colours and sRGB and applies them to
 * layer samples, composed pictures and single colours. DocumentColor::of picks a source profile:
 * an embedded one that matches the mode, else a working space made here or loaded from disk. Then,
 * by mode and depth, it builds either a LayerConverter for samples decoded layer by layer, or
 * Transforms for composites kept in the document's own values, plus an sRGB-to-CMYK transform for
 * writing back. Built instances are cached by mode, depth and profile in a small process-wide list
 * under a mutex. Picture conversions go through convertStraight, which unpremultiplies ARGB32
 * rows, converts them and premultiplies again.
 */
#include "editor/color/DocumentColor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <QColorSpace>

#include <lcms2.h>

namespace tessaly {

namespace {

static_assert(std::endian::native == std::endian::little,
              "QImage's ARGB32 words are read as B, G, R, A bytes");

// Only a resource with this id and at least 128 bytes, the size of an ICC header, is taken as an
// embedded profile.
constexpr std::uint16_t kIccProfileResource = 1039;
// Photoshop's defaults: relative colorimetric with black-point compensation.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
// Every makeTransform call uses these flags unless the caller passes its own; the display
// transforms add cmsFLAGS_COPY_ALPHA to them.
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION;
// Converted a chunk at a time through buffers on the stack.
constexpr std::size_t kChunk = 256;
// Ghostscript's SWOP-based CMYK profile (Debian's libgs-common), the free stand-in for the
// coated CMYK working space; where it is missing CMYK keeps the codec's own formula.
constexpr const char* kCmykProfilePaths[] = {"/usr/share/color/icc/ghostscript/default_cmyk.icc"};

// Lets Profile own a LittleCMS handle, so every early return from the builders below closes it.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// Each call makes a new handle that the caller owns.
Profile srgbProfile() {
    return Profile(cmsCreate_sRGBProfile());
}

// sRGB's primaries with a linear response: the working space of 32-bit documents.
Profile linearSrgbProfile() {
    // The white point comes from a 6504 K colour temperature and the primaries are sRGB's, so only
    // the gamma-1 tone curve sets this apart from srgbProfile.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(linear);
    return profile;
}

// Grey ink on paper with 15 % dot gain at the middle (the gain t(1 - t) x 0.6 of ink t): the
// grey working space of Photoshop's Asian defaults, which the documents it makes embed.
Profile dotGainGrayProfile() {
    // Builds a 256-entry curve from grey value to luminance. Value 0 (full ink) gives 0 and value
    // 255 (no ink) gives 1. The middle, ink 0.5, gives 1 - (0.5 + 0.6 x 0.25) = 0.35 rather than
    // 0.5.
    std::array<float, 256> luminance;
    for (std::size_t i = 0; i < luminance.size(); ++i) {
        const double ink = 1.0 - i / 255.0;
        luminance[i] = static_cast<float>(1.0 - (ink + 0.6 * ink * (1.0 - ink)));
    }
    cmsToneCurve* curve = cmsBuildTabulatedToneCurveFloat(nullptr, luminance.size(), luminance.data());
    Profile profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return profile;
}

Profile linearGrayProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    Profile profile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    return profile;
}

// Tries each path in order and returns the first file that opens. When none opens it returns null,
// which makes every CMYK transform null later.
Profile cmykProfile() {
    for (const char* path : kCmykProfilePaths) {
        if (Profile profile{cmsOpenProfileFromFile(path, "r")}) return profile;
    }
    return nullptr;
}

// The colour space an embedded profile must declare to be used for `mode`. Indexed and every other
// unlisted mode count as RGB.
cmsColorSpaceSignature spaceOf(PsdColorMode mode) {
    switch (mode) {
        case PsdColorMode::cmyk:
            return cmsSigCmykData;
        case PsdColorMode::lab:
            return cmsSigLabData;
        case PsdColorMode::grayscale:
            return cmsSigGrayData;
        default:
            return cmsSigRgbData;
    }
}

// The embedded profile when it suits the mode, else the working space Photoshop assumes.
Profile sourceProfile(const PsdDocument& document) {
    const PsdColorMode mode = document.colorMode;
    // Lab samples are read against the built-in Lab profile, so an embedded profile is ignored for
    // them.
    if (mode == PsdColorMode::lab) return Profile(cmsCreateLab4Profile(nullptr));
    if (const std::optional<PsBytes> bytes = embeddedProfile(document)) {
        Profile profile(cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size())));
        // A profile that fails to parse or whose space doesn't match the mode falls through to the
        // defaults below.
        if (profile && cmsGetColorSpace(profile.get()) == spaceOf(mode)) return profile;
    }
    // 32-bit documents are taken as linear light, so their RGB and grey defaults use a gamma-1
    // curve. CMYK gets the same file at any depth.
    const bool linear = document.depth == 32;
    switch (mode) {
        case PsdColorMode::cmyk:
            return cmykProfile();
        case PsdColorMode::grayscale:
            return linear ? linearGrayProfile() : dotGainGrayProfile();
        default:
            return linear ? linearSrgbProfile() : srgbProfile();
    }
}

Transform makeTransform(void* from, cmsUInt32Number fromFormat, void* to, cmsUInt32Number toFormat,
                        cmsUInt32Number flags = kFlags) {
    // Returns null when either profile is missing, e.g. no CMYK profile file was found, so callers
    // need only test the result.
    if (!from || !to) return nullptr;
    return Transform(cmsCreateTransform(from, fromFormat, to, toFormat, kIntent, flags));
}

// Planes of samples interleaved a chunk at a time on the stack, then converted to R, G, B, 4 bytes
// apart.
template <class Sample>
void convertPlanes(void* transform, int channels, const Sample* const* samples, std::size_t count,
                   std::uint8_t* rgba) {
    // Sized for four channels, the most any caller passes (CMYK). A count of 600 runs as chunks of
    // 256, 256 and 88 pixels, each written to the output at 4 bytes per pixel from offset 4 x x0.
    std::array<Sample, 4 * kChunk> interleaved;
    for (std::size_t x0 = 0; x0 < count; x0 += kChunk) {
        const std::size_t n = std::min(kChunk, count - x0);
        for (std::size_t k = 0; k < n; ++k) {
            for (int c = 0; c < channels; ++c) interleaved[k * channels + c] = samples[c][x0 + k];
        }
        cmsDoTransform(transform, interleaved.data(), rgba + 4 * x0, static_cast<cmsUInt32Number>(n));
    }
}

// Layer samples of CMYK, Lab and 32-bit documents to sRGB.
class LayerConverter final : public PsdColorConverter {
public:
    // `channels` is the number of sample planes the transform reads per pixel; makeLayerConverter
    // sets it to match the input format.
    LayerConverter(Transform transform, int channels)
        : m_transform(std::move(transform)), m_channels(channels) {}

    void convert8(const std::uint8_t* const* samples, std::size_t count, std::uint8_t* rgba) const override {
        convertPlanes(m_transform.get(), m_channels, samples, count, rgba);
    }

    void convertFloat(const float* const* samples, std::size_t count, std::uint8_t* rgba) const override {
        convertPlanes(m_transform.get(), m_channels, samples, count, rgba);
    }

private:
    Transform m_transform;
    int m_channels;
};

// Only four cases get a converter: CMYK and Lab below 32 bits read 8-bit samples, and 32-bit RGB
// and grey read floats. Any other pair, or a missing profile, yields null, and those layers keep
// their own values.
std::unique_ptr<PsdColorConverter> makeLayerConverter(const PsdDocument& document, void* source, void* srgb) {
    const PsdColorMode mode = document.colorMode;
    const bool floats = document.depth == 32;
    Transform transform;
    int channels = 0;
    if (mode == PsdColorMode::cmyk && !floats) {
        // _REV because the file stores CMYK inverted, with 255 meaning no ink.
        transform = makeTransform(source, TYPE_CMYK_8_REV, srgb, TYPE_RGBA_8);
        channels = 4;
    } else if (mode == PsdColorMode::lab && !floats) {
        transform = makeTransform(source, TYPE_Lab_8, srgb, TYPE_RGBA_8);
        channels = 3;
    } else if (floats && mode == PsdColorMode::rgb) {
        transform = makeTransform(source, TYPE_RGB_FLT, srgb, TYPE_RGBA_8);
        channels = 3;
    } else if (floats && mode == PsdColorMode::grayscale) {
        transform = makeTransform(source, TYPE_GRAY_FLT, srgb, TYPE_RGBA_8);
        channels = 1;
    }
    if (!transform) return nullptr;
    return std::make_unique<LayerConverter>(std::move(transform), channels);
}

// Rounds c x 255 / a and clamps the result to 255. Callers skip a = 0 and a = 255. Example: c 64,
// a 128 gives (16320 + 64) / 128 = 128.
inline std::uint32_t unpremultiplied(std::uint32_t c, std::uint32_t a) {
    return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
}

// Approximates c x a / 255 with shifts and rounding. Example: c 128, a 128 gives t 16384, and
// (16384 + 64 + 128) >> 8 = 64; c 255, a 255 gives 255.
inline std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// Applies `convert` (straight B, G, R, A bytes in place, a row at a time) to the colours of a
// premultiplied picture; transparent pixels stay as they are.
template <class Convert>
void convertStraight(QImage& picture, Convert&& convert) {
    // The loops below read only premultiplied ARGB32, so any other format is converted first.
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // One reusable row of straight pixels. max(0, ...) keeps a null picture's width from turning
    // into a huge size.
    std::vector<QRgb> straight(static_cast<std::size_t>(std::max(0, picture.width())));
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        const int width = picture.width();
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            const std::uint32_t a = qAlpha(p);
            // Opaque pixels are already straight and transparent ones carry no colour, so both are
            // copied unchanged.
            straight[x] = a == 255 || a == 0
                              ? p
                              : qRgba(unpremultiplied(qRed(p), a), unpremultiplied(qGreen(p), a),
                                      unpremultiplied(qBlue(p), a), a);
        }
        // The callback rewrites the straight pixels in place. The loop below takes alpha from the
        // original row, not from the callback's output.
        convert(straight.data(), width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = qAlpha(row[x]);
            // Fully transparent pixels keep their original word, whatever the callback produced.
            if (a == 0) continue;
            const QRgb p = straight[x];
            // Opaque results are forced back to alpha 255 without premultiplying.
            row[x] = a == 255 ? (p | 0xFF000000u)
                              : qRgba(premultiplied(qRed(p), a), premultiplied(qGreen(p), a),
                                      premultiplied(qBlue(p), a), a);
        }
    }
}

// Whether a transform between RGB profiles leaves every colour within a level: a profile that
// is sRGB under another name.
bool nearlyIdentity(void* transform) {
    // Samples each channel at 0, 15, ..., 255 (18 levels), giving 18^3 = 5832 colours. It fails on
    // the first output byte more than 1 away from its input.
    std::vector<std::uint8_t> in;
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15)
                in.insert(in.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
        }
    }
    std::vector<std::uint8_t> out(in.size());
    cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (std::abs(int(in[i]) - int(out[i])) > 1) return false;
    }
    return true;
}

// CIE Y of every grey value through a grey profile, by way of L*.
std::optional<std::array<double, 256>> luminanceOfGrays(void* gray) {
    // Greys go to L* as doubles, then through the CIE inverse to Y. L* 50 gives (66 / 116)^3,
    // about 0.184. At or below L* 8 the linear branch L / 903.3 applies, and results are clamped
    // to 0 to 1.
    const Profile lab(cmsCreateLab4Profile(nullptr));
    const Transform toLab = makeTransform(gray, TYPE_GRAY_8, lab.get(), TYPE_Lab_DBL);
    if (!toLab) return std::nullopt;
    std::array<std::uint8_t, 256> grays;
    for (int i = 0; i < 256; ++i) grays[i] = static_cast<std::uint8_t>(i);
    std::array<cmsCIELab, 256> lightness;
    cmsDoTransform(toLab.get(), grays.data(), lightness.data(), 256);
    std::array<double, 256> luminance;
    for (int i = 0; i < 256; ++i) {
        const double l = lightness[i].L;
        luminance[i] = std::clamp(l > 8.0 ? std::pow((l + 16.0) / 116.0, 3.0) : l / 903.3, 0.0, 1.0);
    }
    return luminance;
}

}  // namespace

// The composite's conversions: RGB through transforms of B, G, R, A bytes; grey through tables
// (a grey composite has equal R, G and B).
struct DocumentColor::Transforms {
    // Used only when `gray` is false: converts B, G, R, A bytes in place, with alpha copied.
    Transform toDisplay;
    Transform fromDisplay;
    // Maps each grey value to its sRGB level, filled from the green channel of the grey-to-RGB
    // conversion.
    std::array<std::uint8_t, 256> grayToDisplay{};
    Transform displayToGray;
    bool gray = false;
};

// Converted pictures by the cache key of their source, newest last.
struct DocumentColor::PictureCache {
    // Past four entries the oldest is dropped. The mutex guards `pictures` because const methods
    // of a shared instance change it.
    static constexpr std::size_t kKept = 4;
    std::mutex mutex;
    std::vector<std::pair<qint64, QImage>> pictures;
};

DocumentColor::DocumentColor() : m_pictures(std::make_unique<PictureCache>()) {}
DocumentColor::~DocumentColor() = default;

// Returns a copy of the first resource with this id that is long enough; a shorter one is skipped
// and a later one may still match.
std::optional<PsBytes> embeddedProfile(const PsdDocument& document) {
    for (const PsdImageResource& resource : document.imageResources) {
        if (resource.id == kIccProfileResource && resource.data.size() >= 128) return resource.data;
    }
    return std::nullopt;
}

std::shared_ptr<const DocumentColor> DocumentColor::of(const PsdDocument& document) {
    struct Key {
        PsdColorMode mode;
        int depth;
        std::optional<PsBytes> profile;
        // Two keys match on mode and depth, and either both lack a profile or both hold equal
        // bytes.
        bool operator==(const Key& other) const {
            if (mode != other.mode || depth != other.depth ||
                profile.has_value() != other.profile.has_value())
                return false;
            return !profile || std::ranges::equal(profile->span(), other.profile->span());
        }
    };
    // Process-wide and guarded by `mutex`: at most four built conversions, found by linear scan,
    // oldest evicted first.
    static std::mutex mutex;
    static std::vector<std::pair<Key, std::shared_ptr<const DocumentColor>>> made;
    constexpr std::size_t kKept = 4;

    const PsdColorMode mode = document.colorMode;
    Key key{mode, document.depth, embeddedProfile(document)};
    // Only the profiles of the modes converted here make a difference.
    if (mode != PsdColorMode::rgb && mode != PsdColorMode::cmyk && mode != PsdColorMode::grayscale &&
        mode != PsdColorMode::indexed)
        key.profile.reset();
    // The lock stays held through the build below, so a concurrent caller with the same key waits
    // and then finds this instance instead of building its own.
    const std::lock_guard lock(mutex);
    for (const auto& [known, color] : made) {
        if (known == key) return color;
    }

    std::shared_ptr<DocumentColor> color(new DocumentColor());
    color->m_mode = mode;
    const Profile srgb = srgbProfile();
    const bool floats = document.depth == 32;
    // 8- and 16-bit RGB, indexed and grey documents are composed in their own values and need
    // composite transforms. CMYK, Lab and 32-bit ones get a layer converter instead.
    const bool composedInOwnValues = !floats && (mode == PsdColorMode::rgb || mode == PsdColorMode::indexed ||
                                                 mode == PsdColorMode::grayscale);
    // Other modes leave the instance empty: no layer converter, no display transforms, and samples
    // written as RGB.
    if (mode == PsdColorMode::rgb || mode == PsdColorMode::cmyk || mode == PsdColorMode::lab ||
        mode == PsdColorMode::grayscale || mode == PsdColorMode::indexed) {
        const Profile source = sourceProfile(document);
        if (!composedInOwnValues) {
            color->m_layers = makeLayerConverter(document, source.get(), srgb.get());
        } else if (mode == PsdColorMode::grayscale) {
            // The forward transform only fills the 256-entry table. The backward one reads B, G,
            // R, A bytes and is kept.
            Transform forward = makeTransform(source.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8);
            Transform back = makeTransform(srgb.get(), TYPE_BGRA_8, source.get(), TYPE_GRAY_8);
            // If either transform fails, m_display stays null and the grey composite is left in
            // its own values.
            if (forward && back) {
                auto transforms = std::make_unique<Transforms>();
                transforms->gray = true;
                std::array<std::uint8_t, 256> grays;
                std::array<std::uint8_t, 3 * 256> rgb;
                for (int i = 0; i < 256; ++i) grays[i] = static_cast<std::uint8_t>(i);
                cmsDoTransform(forward.get(), grays.data(), rgb.data(), 256);
                for (int i = 0; i < 256; ++i) transforms->grayToDisplay[i] = rgb[3 * i + 1];
                transforms->displayToGray = std::move(back);
                color->m_display = std::move(transforms);
            }
            // Luminance is filled whenever a grey profile exists, even when the table transforms
            // failed.
            if (source) color->m_grayLuminance = luminanceOfGrays(source.get());
        } else if (source) {
            // If the profile acts as sRGB, no transforms are kept, and toDisplay, fromDisplay and
            // composedPicture leave pictures alone.
            Transform probe = makeTransform(source.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8);
            if (probe && !nearlyIdentity(probe.get())) {
                auto transforms = std::make_unique<Transforms>();
                transforms->toDisplay = makeTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8,
                                                      kFlags | cmsFLAGS_COPY_ALPHA);
                transforms->fromDisplay = makeTransform(srgb.get(), TYPE_BGRA_8, source.get(), TYPE_BGRA_8,
                                                        kFlags | cmsFLAGS_COPY_ALPHA);
                if (transforms->toDisplay && transforms->fromDisplay)
                    color->m_display = std::move(transforms);
            }
        }
        // Only RGB documents keep profile bytes for export. key.profile holds the resource's
        // bytes, never a fallback working space.
        if (mode == PsdColorMode::rgb && key.profile) color->m_rgbProfile = *key.profile;
        if (mode == PsdColorMode::cmyk) {
            if (Transform toCmyk = makeTransform(srgb.get(), TYPE_BGRA_8, source.get(), TYPE_CMYK_8_REV))
                color->m_toCmyk = std::shared_ptr<void>(toCmyk.release(), TransformDeleter());
        }
    }

    // New entries go last; when a fifth arrives, the first and oldest is removed.
    made.emplace_back(std::move(key), color);
    if (made.size() > kKept) made.erase(made.begin());
    return color;
}

void DocumentColor::toDisplay(QImage& picture) const {
    if (!m_display) return;
    const Transforms& t = *m_display;
    // Grey composites map R, G and B through the table separately. RGB ones run the transform over
    // the straight row in place, with alpha carried by cmsFLAGS_COPY_ALPHA.
    convertStraight(picture, [&t](QRgb* row, int count) {
        if (t.gray) {
            for (int x = 0; x < count; ++x) {
                const QRgb p = row[x];
                row[x] = qRgba(t.grayToDisplay[qRed(p)], t.grayToDisplay[qGreen(p)],
                               t.grayToDisplay[qBlue(p)], qAlpha(p));
            }
        } else {
            cmsDoTransform(t.toDisplay.get(), row, row, static_cast<cmsUInt32Number>(count));
        }
    });
}

void DocumentColor::fromDisplay(QImage& picture) const {
    if (!m_display) return;
    const Transforms& t = *m_display;
    convertStraight(picture, [&t](QRgb* row, int count) {
        if (t.gray) {
            std::array<std::uint8_t, kChunk> gray;
            // Grey results pass through a 256-byte stack buffer a chunk at a time. Each byte
            // becomes R, G and B, with alpha taken from the row.
            for (int x0 = 0; x0 < count; x0 += static_cast<int>(kChunk)) {
                const int n = std::min(static_cast<int>(kChunk), count - x0);
                cmsDoTransform(t.displayToGray.get(), row + x0, gray.data(), static_cast<cmsUInt32Number>(n));
                for (int k = 0; k < n; ++k)
                    row[x0 + k] = qRgba(gray[k], gray[k], gray[k], qAlpha(row[x0 + k]));
            }
        } else {
            cmsDoTransform(t.fromDisplay.get(), row, row, static_cast<cmsUInt32Number>(count));
        }
    });
}

QRgb DocumentColor::fromDisplay(QRgb color) const {
    // Sends one colour down the same path as whole pictures by wrapping it in a 1 x 1
    // premultiplied picture. A fully transparent colour premultiplies to 0 and comes back as 0.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    *reinterpret_cast<QRgb*>(pixel.scanLine(0)) = qPremultiply(color);
    fromDisplay(pixel);
    return qUnpremultiply(*reinterpret_cast<const QRgb*>(pixel.constScanLine(0)));
}

void DocumentColor::toDocumentSamples(const QRgb* pixels, std::size_t count,
                                      std::uint8_t* const* channels) const {
    switch (m_mode) {
        case PsdColorMode::cmyk: {
            std::array<std::uint8_t, 4 * kChunk> cmyk;
            for (std::size_t x0 = 0; x0 < count; x0 += kChunk) {
                const std::size_t n = std::min(kChunk, count - x0);
                // The transform reads each QRgb as B, G, R, A bytes and writes four inverted ink
                // bytes per pixel.
                if (m_toCmyk) {
                    cmsDoTransform(m_toCmyk.get(), pixels + x0, cmyk.data(), static_cast<cmsUInt32Number>(n));
                } else {
                    // The codec's own reading inverted: no black, the colours' complements as ink.
                    for (std::size_t k = 0; k < n; ++k) {
                        const QRgb p = pixels[x0 + k];
                        // White (255, 255, 255) becomes C, M, Y = 255, 255, 255, meaning no ink,
                        // and K is always 255, meaning no black.
                        cmyk[4 * k] = static_cast<std::uint8_t>(qRed(p));
                        cmyk[4 * k + 1] = static_cast<std::uint8_t>(qGreen(p));
                        cmyk[4 * k + 2] = static_cast<std::uint8_t>(qBlue(p));
                        cmyk[4 * k + 3] = 255;
                    }
                }
                // Splits the interleaved C, M, Y, K bytes into the four planes.
                for (std::size_t k = 0; k < n; ++k) {
                    for (int c = 0; c < 4; ++c) channels[c][x0 + k] = cmyk[4 * k + c];
                }
            }
            break;
        }
        case PsdColorMode::grayscale:
            for (std::size_t x0 = 0; x0 < count; x0 += kChunk) {
                const std::size_t n = std::min(kChunk, count - x0);
                std::array<std::uint8_t, kChunk> gray;
                // A chunk goes through the profile only if it holds at least one non-neutral
                // pixel. Then every pixel in that chunk is converted, neutral ones included.
                const bool neutral = std::all_of(pixels + x0, pixels + x0 + n, [](QRgb p) {
                    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
                });
                // A composed grey is the document's own value; colour comes from a replacement
                // picture drawn in sRGB.
                if (neutral || !m_display) {
                    for (std::size_t k = 0; k < n; ++k)
                        gray[k] = static_cast<std::uint8_t>(qGray(pixels[x0 + k]));
                } else {
                    cmsDoTransform(m_display->displayToGray.get(), pixels + x0, gray.data(),
                                   static_cast<cmsUInt32Number>(n));
                }
                std::copy_n(gray.data(), n, channels[0] + x0);
            }
            break;
        default:
            // RGB and every remaining mode write R, G, B to three planes unconverted, since such a
            // composite is already in the document's values.
            for (std::size_t i = 0; i < count; ++i) {
                channels[0][i] = static_cast<std::uint8_t>(qRed(pixels[i]));
                channels[1][i] = static_cast<std::uint8_t>(qGreen(pixels[i]));
                channels[2][i] = static_cast<std::uint8_t>(qBlue(pixels[i]));
            }
            break;
    }
}

void convertPictureToSrgb(QImage& picture) {
    // The profile is read before the picture is tagged sRGB, so the tag changes even when no
    // pixels are converted.
    const QByteArray icc = picture.colorSpace().iccProfile();
    picture.setColorSpace(QColorSpace(QColorSpace::SRgb));
    if (icc.isEmpty() || picture.isNull()) return;
    const Profile source(cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size())));
    // An unreadable or non-RGB profile leaves the pixels as they are.
    if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData) return;
    const Profile srgb = srgbProfile();
    const Transform probe = makeTransform(source.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8);
    // A profile that is sRGB in effect (every sample within one level) skips the per-pixel pass.
    if (!probe || nearlyIdentity(probe.get())) return;
    const Transform transform =
        makeTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, kFlags | cmsFLAGS_COPY_ALPHA);
    if (!transform) return;
    convertStraight(picture, [&transform](QRgb* row, int count) {
        cmsDoTransform(transform.get(), row, row, static_cast<cmsUInt32Number>(count));
    });
}

QImage DocumentColor::composedPicture(const QImage& picture) const {
    // Without display transforms the input itself is returned.
    if (!m_display || picture.isNull()) return picture;
    // Keyed by QImage::cacheKey, which changes when a picture's pixels are modified, so an edited
    // picture is converted anew.
    const qint64 key = picture.cacheKey();
    {
        const std::lock_guard lock(m_pictures->mutex);
        for (const auto& [known, converted] : m_pictures->pictures) {
            if (known == key) return converted;
        }
    }
    // The conversion runs on a deep copy outside the lock, so the caller's picture is untouched
    // and other threads can read the cache meanwhile.
    QImage converted = picture.copy();
    fromDisplay(converted);
    const std::lock_guard lock(m_pictures->mutex);
    auto& pictures = m_pictures->pictures;
    pictures.emplace_back(key, converted);
    if (pictures.size() > PictureCache::kKept) pictures.erase(pictures.begin());
    return converted;
}

std::span<const std::uint8_t> DocumentColor::embeddedRgbProfile() const {
    // Empty unless `of` stored an RGB document's embedded profile.
    return m_rgbProfile.span();
}

}  // namespace tessaly
