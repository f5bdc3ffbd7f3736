#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/model/EditorErrors.h"
#include "editor/session/EditorSession.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "editor/psd/PsdLoader.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::pixelLayer;
using test::sectionLayer;

// 0 raster, 1-4 a group (divider, legacy text, raster, folder "group"), 5 adjustment,
// 6 raster hidden in the file.
std::unique_ptr<EditorSession> makeSession() {
    PsdLayer hidden = pixelLayer(u"hidden");
    hidden.flags = 2;
    auto document = test::documentOf({
        pixelLayer(u"background", {0, 0, 4, 4}),
        sectionLayer(PsdSectionType::boundingDivider),
        test::withBlock(PsdLayer{.name = u"legacy"}, "tySh", test::minimalLegacyTypeTool()),
        pixelLayer(u"photo", {10, 20, 30, 60}),
        sectionLayer(PsdSectionType::openFolder, u"group"),
        test::withBlock(PsdLayer{.name = u"levels"}, "levl", PsBytes()),
        hidden,
    });
    auto roots = buildLayerTree(document);
    return std::make_unique<EditorSession>(document, PsBytes(), QStringLiteral("/tmp/a.psd"),
                                           std::move(roots));
}

// Counts emissions of one signal while alive.
class SignalCounter {
public:
    template <class Signal>
    SignalCounter(EditorSession* session, Signal signal)
        : m_connection(QObject::connect(session, signal, [this] { ++m_count; })) {}
    ~SignalCounter() { QObject::disconnect(m_connection); }
    int count() const { return m_count; }

private:
    int m_count = 0;
    QMetaObject::Connection m_connection;
};

QString stateMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const EditorException& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

TEST(EditorSession, NamesGroupsByTheirTrimmedNameOrTheirNumber) {
    auto session = makeSession();
    EXPECT_EQ(session->addReplacementGroup({}, QStringLiteral("  方案A  "))->name(), QStringLiteral("方案A"));
    const auto second = session->addReplacementGroup({}, QString());
    EXPECT_EQ(second->name(), QStringLiteral("替换 2"));
    EXPECT_EQ(second->id(), 2);
    EXPECT_EQ(session->addReplacementGroup({}, QStringLiteral("   "))->name(), QStringLiteral("替换 3"));
    EXPECT_EQ(session->activeGroupId(), 3);
    EXPECT_EQ(session->groupCount(), 3u);
}

TEST(EditorSession, AddingAGroupClearsTheTicksUnlessAskedToKeepThem) {
    auto session = makeSession();
    session->toggleChecked(3);
    session->toggleChecked(0);
    session->toggleChecked(2);
    session->toggleChecked(0);
    EXPECT_EQ(session->checkedIndices(), (std::vector<std::int64_t>{3, 2}));

    session->addReplacementGroup({}, QString(), true);
    EXPECT_EQ(session->checkedCount(), 2u);
    session->addReplacementGroup({}, QString());
    EXPECT_EQ(session->checkedCount(), 0u);
}

TEST(EditorSession, RemovingTheActiveGroupActivatesTheOneBeforeIt) {
    struct Case {
        int active;   // position of the active group among three
        int removed;  // position of the removed group
        std::optional<std::int64_t> expectedActive;
    };
    for (auto [active, removed, expected] : {Case{0, 0, 2}, Case{1, 1, 1}, Case{2, 2, 2}, Case{2, 0, 3}}) {
        auto session = makeSession();
        for (int i = 0; i < 3; ++i) session->addReplacementGroup({}, QString());
        session->selectGroup(active + 1);
        const auto revision = session->revision();
        session->removeGroup(removed + 1);
        EXPECT_EQ(session->activeGroupId(), expected) << active << removed;
        EXPECT_EQ(session->revision(), revision + 1) << active << removed;
    }
}

TEST(EditorSession, RemovingTheOnlyOrAnUnknownGroup) {
    auto session = makeSession();
    session->addReplacementGroup({}, QString());
    auto revision = session->revision();
    session->removeGroup(42);
    EXPECT_EQ(session->revision(), revision);
    session->removeGroup(1);
    EXPECT_FALSE(session->activeGroupId().has_value());
    EXPECT_FALSE(session->hasGroups());
    EXPECT_TRUE(session->activeEdits().empty());
    // Ids are never reused.
    EXPECT_EQ(session->addReplacementGroup({}, QString())->id(), 2);
}

TEST(EditorSession, SelectingOrRenamingWithoutAChangeDoesNotBump) {
    auto session = makeSession();
    session->addReplacementGroup({}, QStringLiteral("a"));
    auto revision = session->revision();
    session->selectGroup(1);
    session->renameGroup(1, QStringLiteral(" a "));
    session->renameGroup(1, QStringLiteral("  "));
    session->renameGroup(9, QStringLiteral("b"));
    EXPECT_EQ(session->revision(), revision);

    session->renameGroup(1, QStringLiteral(" b "));
    EXPECT_EQ(session->groupById(1)->name(), QStringLiteral("b"));
    session->selectGroup(std::nullopt);
    EXPECT_EQ(session->revision(), revision + 2);
}

TEST(EditorSession, EditsNeedAnActiveGroup) {
    auto session = makeSession();
    const QString expected = QStringLiteral("当前没有选中的替换方案，请先在右侧列表选择或新建。");
    EXPECT_EQ(stateMessage([&] { session->setTextEdit(2, QStringLiteral("x")); }), expected);
    EXPECT_EQ(stateMessage([&] {
                  session->setImageEdit(3, QStringLiteral("x"), QImage(1, 1, QImage::Format_ARGB32));
              }),
              expected);
    EXPECT_EQ(stateMessage([&] { session->requireActiveGroup(); }), expected);
    EXPECT_EQ(session->revision(), 0);
}

TEST(EditorSession, RefusesEditsForLayersThatCannotTakeThem) {
    auto session = makeSession();
    const std::pair<std::int64_t, QString> cases[] = {
        {1, QStringLiteral("图层「group」不支持替换内容（类型：group）。")},
        {5, QStringLiteral("图层「levels」不支持替换内容（类型：adjustment）。")},
        {4, QStringLiteral("图层不存在")},
        {99, QStringLiteral("图层不存在")},
    };
    for (const auto& [index, message] : cases) {
        EXPECT_EQ(stateMessage([&] { session->createTextEdit(index, QString()); }), message) << index;
        EXPECT_EQ(stateMessage([&] { session->createImageEdit(index, QString(), QImage()); }), message)
            << index;
    }
    try {
        session->createTextEdit(99, QString());
    } catch (const EditorArgumentException& e) {
        EXPECT_EQ(e.argument(), QStringLiteral("index"));
        EXPECT_EQ(e.value(), 99);
    }
}

TEST(EditorSession, NewEditsStartFromTheLayer) {
    auto session = makeSession();
    const auto text = session->createTextEdit(2, QStringLiteral("新"));
    EXPECT_EQ(text->text, QStringLiteral("新"));
    // Legacy text is recognised but has no readable content.
    EXPECT_TRUE(text->layerText.isEmpty());
    EXPECT_FALSE(text->layerStyle.has_value());
    EXPECT_EQ(text->layerJustification, PsdTextJustification::left);
    EXPECT_FALSE(text->clipToTarget);

    const auto image =
        session->createImageEdit(3, QStringLiteral("beach"), QImage(1, 1, QImage::Format_ARGB32));
    EXPECT_EQ(image->targetRect, QRectF(20, 10, 40, 20));  // left 20, top 10, right 60, bottom 30
    EXPECT_TRUE(image->clipToTarget);
    EXPECT_EQ(image->fit, ImageFit::fill);
    EXPECT_EQ(session->revision(), 0);  // not stored anywhere
    EXPECT_FALSE(session->hasGroups());
}

TEST(EditorSession, TextEditsCaptureTheLayersOwnText) {
    TESSALY_REQUIRE_FIXTURES();
    PsdLoadResult loaded = decodePsd(test::readFile(test::fixture("pt-text.psd")));
    EditorSession session(loaded.document, PsBytes(), QString(), std::move(loaded.layers));
    const auto edit = session.createTextEdit(1, QStringLiteral("x"));
    EXPECT_EQ(edit->layerText, QStringLiteral("Line 1\nLine 2\nLine 3 and text"));
    ASSERT_TRUE(edit->layerStyle.has_value());
    EXPECT_TRUE(edit->layerStyle->fontSize.has_value());
}

TEST(EditorSession, SettingAnEditReplacesItWithAChangedCopy) {
    test::PictureProbe first, second;
    auto session = makeSession();
    const auto groupId = session->addReplacementGroup({}, QString())->id();

    auto image = session->setImageEdit(3, QStringLiteral("one"), first.makeImage());
    auto styled = std::make_shared<ImageLayerEdit>(*image);
    styled->fit = ImageFit::cover;
    styled->opacity = 0.5;
    session->setGroupEdit(groupId, 3, styled);
    const auto replaced = session->setImageEdit(3, QStringLiteral("two"), second.makeImage());
    EXPECT_NE(replaced, image);
    EXPECT_EQ(replaced->sourceName, QStringLiteral("two"));
    EXPECT_EQ(replaced->fit, ImageFit::cover);
    EXPECT_EQ(replaced->opacity, 0.5);
    // Whoever held the earlier edits still sees them whole, with their picture.
    EXPECT_EQ(image->sourceName, QStringLiteral("one"));
    EXPECT_EQ(image->fit, ImageFit::fill);
    EXPECT_FALSE(first.released());
    image.reset();
    styled.reset();
    EXPECT_TRUE(first.released());

    const auto text = session->setTextEdit(3, QStringLiteral("a"));
    EXPECT_FALSE(second.released());  // `replaced` still holds it
    const auto retyped = session->setTextEdit(3, QStringLiteral("b"));
    EXPECT_EQ(text->text, QStringLiteral("a"));
    EXPECT_EQ(retyped->text, QStringLiteral("b"));
    EXPECT_EQ(session->editFor(3), retyped);
    EXPECT_EQ(session->activeGroup()->edits().size(), 1u);
    EXPECT_EQ(session->revision(), 1 + 5);
}

TEST(EditorSession, GroupChangesReplaceTheGroupAndSignalOnce) {
    auto session = makeSession();
    const auto before = session->addReplacementGroup({}, QStringLiteral("a"));
    SignalCounter groupsChanged(session.get(), &EditorSession::groupsChanged);
    SignalCounter revisions(session.get(), &EditorSession::revisionChanged);

    session->renameGroup(before->id(), QStringLiteral("b"));
    session->setGroupEdit(before->id(), 2, session->createTextEdit(2, QStringLiteral("t")));
    EXPECT_EQ(groupsChanged.count(), 2);
    EXPECT_EQ(revisions.count(), 2);
    EXPECT_EQ(before->name(), QStringLiteral("a"));
    EXPECT_TRUE(before->edits().empty());
    EXPECT_EQ(session->activeGroup()->name(), QStringLiteral("b"));
    EXPECT_EQ(session->activeGroup()->id(), before->id());
    EXPECT_THROW(session->setGroupEdit(99, 2, session->createTextEdit(2, QString())), EditorArgumentException);
    EXPECT_THROW(session->setGroupEdit(before->id(), 99, session->createTextEdit(2, QString())),
                 EditorArgumentException);
    EXPECT_EQ(groupsChanged.count(), 2);
}

TEST(EditorSession, AFailedEditChangesNothing) {
    auto session = makeSession();
    session->addReplacementGroup({}, QString());
    const auto revision = session->revision();
    EXPECT_THROW(session->setTextEdit(1, QStringLiteral("x")), EditorStateException);
    EXPECT_THROW(session->setImageEdit(99, QStringLiteral("x"), QImage()), EditorArgumentException);
    EXPECT_TRUE(session->activeEdits().empty());
    EXPECT_EQ(session->revision(), revision);
}

TEST(EditorSession, RemovingTheLastEditRemovesTheGroup) {
    test::PictureProbe probe;
    auto session = makeSession();
    LayerEditMap draft;
    draft.set(2, session->createTextEdit(2, QStringLiteral("t")));
    draft.set(3, session->createImageEdit(3, QStringLiteral("p"), probe.makeImage()));
    auto group = session->addReplacementGroup(draft, QString());
    const auto groupId = group->id();
    draft.clear();  // the dialog lets go; the group keeps the edits
    EXPECT_FALSE(probe.released());

    session->removeGroupEdit(groupId, 3);
    EXPECT_FALSE(session->activeGroup()->edits().contains(3));
    EXPECT_FALSE(probe.released());  // the group as it was is still held here
    group.reset();
    EXPECT_TRUE(probe.released());
    EXPECT_TRUE(session->hasGroups());
    session->removeGroupEdit(7, 2);
    EXPECT_TRUE(session->hasGroups());
    session->removeGroupEdit(groupId, 2);
    EXPECT_FALSE(session->hasGroups());
    EXPECT_FALSE(session->activeGroupId().has_value());
}

TEST(EditorSession, PicturesAreReleasedWithTheirGroupOrSession) {
    test::PictureProbe inRemovedGroup, inDisposedSession, inDestroyedSession;
    auto session = makeSession();
    session->addReplacementGroup({}, QString());
    session->setImageEdit(3, QStringLiteral("a"), inRemovedGroup.makeImage());
    session->addReplacementGroup({}, QString());
    session->setImageEdit(3, QStringLiteral("b"), inDisposedSession.makeImage());

    session->removeGroup(1);
    EXPECT_TRUE(inRemovedGroup.released());
    EXPECT_FALSE(inDisposedSession.released());

    SignalCounter groupsChanged(session.get(), &EditorSession::groupsChanged);
    session->dispose();
    EXPECT_TRUE(inDisposedSession.released());
    EXPECT_EQ(groupsChanged.count(), 1);
    EXPECT_FALSE(session->hasGroups());
    session->dispose();

    auto other = makeSession();
    other->addReplacementGroup({}, QString());
    other->setImageEdit(0, QStringLiteral("c"), inDestroyedSession.makeImage());
    other.reset();
    EXPECT_TRUE(inDestroyedSession.released());
}

TEST(EditorSession, NothingIsBumpedOrSignalledAfterDispose) {
    auto session = makeSession();
    SignalCounter revisions(session.get(), &EditorSession::revisionChanged);
    session->toggleChecked(0);
    session->dispose();
    session->toggleChecked(3);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(session->revision(), 1);
    EXPECT_TRUE(session->isDisposed());
}

TEST(EditorSession, FinishedDecodesSignalPicturesNotRevisionsUntilDisposed) {
    auto session = makeSession();
    SignalCounter pictures(session.get(), &EditorSession::layerPicturesChanged);
    const LayerNode* background = findNodeByIndex(session->roots(), 0);
    ASSERT_NE(background, nullptr);
    EXPECT_FALSE(session->rasterCache().imageFor(0, background->layer).has_value());
    ASSERT_TRUE(test::processEventsUntil([&] { return pictures.count() == 1; }));
    EXPECT_EQ(session->revision(), 0);

    const LayerNode* photo = findNodeByIndex(session->roots(), 3);
    QFuture<std::optional<QImage>> pending = session->rasterCache().ensureImage(3, photo->layer);
    session->dispose();
    ASSERT_TRUE(test::processEventsUntil([&] { return pending.isFinished(); }));
    EXPECT_EQ(pictures.count(), 1);
    EXPECT_FALSE(pending.result().has_value());
    EXPECT_EQ(session->rasterCache().decodedBytes(), 0);
}

TEST(EditorSession, VisibilityFollowsTheFileThenTheUser) {
    auto session = makeSession();
    SignalCounter hiddenChanged(session.get(), &EditorSession::hiddenChanged);
    const LayerNode& photo = *findNodeByIndex(session->roots(), 3);
    const LayerNode& hidden = *findNodeByIndex(session->roots(), 6);

    EXPECT_TRUE(session->isNodeVisible(photo));
    session->toggleVisibility(photo);
    EXPECT_FALSE(session->isNodeVisible(photo));
    session->toggleVisibility(photo);
    EXPECT_TRUE(session->isNodeVisible(photo));

    EXPECT_FALSE(session->isNodeVisible(hidden));
    session->toggleVisibility(hidden);
    session->toggleVisibility(hidden);
    EXPECT_FALSE(session->isNodeVisible(hidden));  // hidden in the file cannot be shown
    EXPECT_EQ(hiddenChanged.count(), 4);
    EXPECT_EQ(session->revision(), 4);
}

TEST(EditorSession, HighlightsTheNonEmptyTargetsOfTheActiveGroup) {
    auto session = makeSession();
    session->addReplacementGroup({}, QString());
    session->setTextEdit(2, QStringLiteral("empty bounds"));
    session->setImageEdit(3, QStringLiteral("p"), QImage());
    session->setImageEdit(0, QStringLiteral("q"), QImage());
    EXPECT_EQ(session->activeHighlightRects(),
              (std::vector<QRectF>{QRectF(20, 10, 40, 20), QRectF(0, 0, 4, 4)}));
    EXPECT_EQ(session->documentSize(), QSizeF(4, 4));
}

}  // namespace
}  // namespace tessaly
