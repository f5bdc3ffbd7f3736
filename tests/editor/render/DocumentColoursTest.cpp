// What the renderer draws in documents not composed in sRGB: replacement pictures and typed
// colours are sRGB and land in the document's own colours, so the picture shown, converted back to
// sRGB, keeps their look.
#include <gtest/gtest.h>

#include <lcms2.h>

#include "RenderTestSupport.h"
#include "editor/color/DocumentColor.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/session/EditorSession.h"
#include "primitives/PsDescriptorCodec.h"

namespace tessaly {
namespace {

constexpr PsdRectangle kAll = {0, 0, 4, 4};

// The neutral sRGB grey of the same lightness (CIE L*) as an sRGB colour.
int sameLightnessGrey(QRgb colour) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM fromLab =
        cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const std::uint8_t rgb[3] = {std::uint8_t(qRed(colour)), std::uint8_t(qGreen(colour)),
                                 std::uint8_t(qBlue(colour))};
    cmsCIELab value;
    cmsDoTransform(toLab, rgb, &value, 1);
    value.a = value.b = 0;
    std::uint8_t grey[3];
    cmsDoTransform(fromLab, &value, grey, 1);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(fromLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return grey[1];
}

TEST(DocumentColours, APictureInAGreyDocumentIsShownAsTheGreyOfItsLightness) {
    PsdDocument document;
    document.colorMode = PsdColorMode::grayscale;
    document.width = 4;
    document.height = 4;
    document.channelCount = 1;
    document.layers = {test::solidLayer(kAll, 0xFF808080)};
    auto session = test::sessionOf(std::make_shared<const PsdDocument>(std::move(document)));
    constexpr QRgb kOrange = 0xFFC86432;  // (200, 100, 50)
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(kOrange);
    LayerEditMap edits;
    edits.set(0, session->createImageEdit(0, QStringLiteral("orange"), picture));
    CompositionRenderer renderer(*session, edits);
    test::prepare(renderer);
    QImage shown = test::paintDocument(renderer);
    DocumentColor::of(session->document())->toDisplay(shown);
    const QRgb p = test::pixelAt(shown, 1, 1);
    EXPECT_EQ(qRed(p), qGreen(p));
    EXPECT_EQ(qGreen(p), qBlue(p));
    // Through the grey's dot gain and back a level or two may go.
    EXPECT_NEAR(qGreen(p), sameLightnessGrey(kOrange), 2);
}

// "SoCo": a descriptor version, then a descriptor holding the colour.
PsdLayer fillLayer(const PsDescriptor& color) {
    PsDescriptor settings;
    settings.items = {{"Clr ", PsObjectValue{color}}};
    std::vector<std::uint8_t> data = {0, 0, 0, 16};
    const PsBytes encoded = PsDescriptorCodec::encode(settings);
    data.insert(data.end(), encoded.begin(), encoded.end());
    PsdLayer layer;
    layer.name = u"fill";
    layer.taggedBlocks.push_back({"SoCo", "8BIM", PsBytes(std::move(data))});
    return layer;
}

PsdLayer cmykFillLayer(double cyan, double magenta, double yellow, double black) {
    PsDescriptor cmyk;
    cmyk.classId = "CMYC";
    cmyk.items = {{"Cyn ", PsDoubleValue{cyan}},
                  {"Mgnt", PsDoubleValue{magenta}},
                  {"Ylw ", PsDoubleValue{yellow}},
                  {"Blck", PsDoubleValue{black}}};
    return fillLayer(cmyk);
}

QRgb renderedFill(PsdDocument document) {
    document.width = 4;
    document.height = 4;
    auto session = test::sessionOf(std::make_shared<const PsdDocument>(std::move(document)));
    CompositionRenderer renderer(*session);
    test::prepare(renderer);
    return test::pixelAt(test::paintDocument(renderer), 1, 1);
}

TEST(DocumentColours, AComputedCmykFillIsShownThroughTheDocumentsProfile) {
    PsdDocument document;
    document.colorMode = PsdColorMode::cmyk;
    document.width = 4;
    document.height = 4;
    document.channelCount = 4;
    document.layers = {cmykFillLayer(40, 10, 0, 5)};
    const PsdColorConverter* converter = DocumentColor::of(document)->layerConverter();
    if (!converter) GTEST_SKIP() << "no CMYK profile installed";
    auto session = test::sessionOf(std::make_shared<const PsdDocument>(std::move(document)));
    CompositionRenderer renderer(*session);
    test::prepare(renderer);
    const QRgb p = test::pixelAt(test::paintDocument(renderer), 1, 1);
    // 40 % cyan is 153 of 255 in the file's sense (255 - 102), 10 % magenta 230, 5 % black 242.
    const std::uint8_t samples[4] = {153, 230, 255, 242};
    const std::uint8_t* planes[4] = {&samples[0], &samples[1], &samples[2], &samples[3]};
    std::uint8_t rgba[4] = {};
    converter->convert8(planes, 1, rgba);
    EXPECT_EQ(p, qRgb(rgba[0], rgba[1], rgba[2]));
}

TEST(DocumentColours, AComputedFillOfA32BitDocumentIsLinearLight) {
    // Photoshop keeps a 32-bit document's colours as linear light on 0 to 255: 172 and 11 are
    // 0.6745 and 0.0431, shown through the linear sRGB working space as 214 and 59 (sRGB's curve).
    PsDescriptor rgb;
    rgb.classId = "RGBC";
    rgb.items = {{"Rd  ", PsDoubleValue{172}}, {"Grn ", PsDoubleValue{11}}, {"Bl  ", PsDoubleValue{11}}};
    PsdDocument document;
    document.colorMode = PsdColorMode::rgb;
    document.depth = 32;
    document.channelCount = 3;
    document.layers = {fillLayer(rgb)};
    const QRgb p = renderedFill(std::move(document));
    EXPECT_NEAR(qRed(p), 214, 1);
    EXPECT_NEAR(qGreen(p), 59, 1);
    EXPECT_NEAR(qBlue(p), 59, 1);
}

}  // namespace
}  // namespace tessaly
