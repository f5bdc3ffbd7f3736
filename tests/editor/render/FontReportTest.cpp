#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "editor/model/LayerNode.h"
#include "editor/psd/PsdLoader.h"
#include "editor/render/FontReport.h"
#include "editor/session/EditorSession.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// setup installs Liberation; nothing installs a family by this name.
const QString kInstalled = QStringLiteral("Liberation Serif");
const QString kMissing = QStringLiteral("Tessaly Nonexistent Sans");

TEST(FontReport, AFontIsInstalledOnlyWhenItsOwnFamilyDrawsIt) {
    const FontAvailability installed = familyAvailability(kInstalled);
    EXPECT_TRUE(installed.installed);
    EXPECT_EQ(installed.drawnFamily, kInstalled);

    const FontAvailability missing = familyAvailability(kMissing);
    EXPECT_FALSE(missing.installed);
    EXPECT_FALSE(missing.drawnFamily.isEmpty());
    EXPECT_NE(missing.drawnFamily, kMissing);

    // An unknown PostScript name falls back to the default family: substituted, whatever draws it.
    const FontAvailability unknown = fontAvailability(QStringLiteral("ZZQFont-Regular"));
    EXPECT_FALSE(unknown.installed);
    EXPECT_EQ(unknown.requestedName, QStringLiteral("ZZQFont-Regular"));

    // A known name stands for its family; installed exactly when that family draws it.
    const FontAvailability arial = fontAvailability(QStringLiteral("Arial-BoldMT"));
    EXPECT_EQ(arial.family, QStringLiteral("Arial"));
    EXPECT_EQ(arial.installed, arial.drawnFamily == QStringLiteral("Arial"));
}

class FontReportFixture : public testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_FIXTURES();
        const PsBytes bytes = test::readFile(test::fixture("pt-layer-effects.psd"));
        PsdLoadResult loaded = decodePsd(bytes);
        m_session = std::make_unique<EditorSession>(loaded.document, bytes, QStringLiteral("effects.psd"),
                                                    loaded.layers);
    }
    void TearDown() override {
        if (m_session) m_session->dispose();
    }
    std::vector<std::int64_t> textLayers(const std::vector<LayerNode>& nodes) const {
        std::vector<std::int64_t> indices;
        for (const LayerNode& node : nodes) {
            if (node.kind == LayerKind::text) indices.push_back(node.index);
            for (std::int64_t child : textLayers(node.children)) indices.push_back(child);
        }
        return indices;
    }

    std::unique_ptr<EditorSession> m_session;
};

// Every text layer of pt-layer-effects.psd is set in Arial Black.
TEST_F(FontReportFixture, ListsEachFontOnceWithEveryLayerUsingIt) {
    const std::vector<DocumentFont> fonts = documentFonts(m_session->roots());
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].availability.requestedName, QStringLiteral("Arial-Black"));
    EXPECT_EQ(fonts[0].availability.family, QStringLiteral("Arial"));
    std::vector<std::int64_t> users;
    for (const FontUser& user : fonts[0].layers) users.push_back(user.index);
    std::vector<std::int64_t> expected = textLayers(m_session->roots());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(users, expected);
    EXPECT_GT(users.size(), 5u);
    EXPECT_EQ(fonts[0].layers[0].name, psdLayerName(*findNodeByIndex(m_session->roots(), users[0])->layer));
}

TEST_F(FontReportFixture, TheBatchWarningNamesEachSubstitutedFontOnceWithItsEditedLayers) {
    const std::vector<std::int64_t> layers = textLayers(m_session->roots());
    ASSERT_GE(layers.size(), 3u);
    const auto edit = [&](std::int64_t index, const std::optional<QString>& family) {
        auto text = m_session->createTextEdit(index, QStringLiteral("新"));
        text->overrides.fontFamily = family;
        return text;
    };
    const QString first = psdLayerName(*findNodeByIndex(m_session->roots(), layers[0])->layer);
    const QString second = psdLayerName(*findNodeByIndex(m_session->roots(), layers[1])->layer);
    std::vector<LayerEditMap> groups(2);
    groups[0].set(layers[0], edit(layers[0], kMissing));
    groups[0].set(layers[2], edit(layers[2], kInstalled));
    groups[1].set(layers[0], edit(layers[0], kMissing));
    groups[1].set(layers[1], edit(layers[1], kMissing));

    const std::optional<QString> warning = substitutedFontWarning(m_session->roots(), groups);
    ASSERT_TRUE(warning);
    const QString drawn = familyAvailability(kMissing).drawnFamily;
    EXPECT_EQ(*warning, QStringLiteral("以下字体本机未安装，导出时以其他字体代替：%1 → %2（%3、%4）")
                            .arg(kMissing, drawn, first, second));

    std::vector<LayerEditMap> installedOnly(1);
    installedOnly[0].set(layers[0], edit(layers[0], kInstalled));
    EXPECT_EQ(substitutedFontWarning(m_session->roots(), installedOnly), std::nullopt);
}

}  // namespace
}  // namespace tessaly
