#include <gtest/gtest.h>

#include <QDir>

#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "editor/EditorTestSupport.h"
#include "editor/services/BatchExport.h"
#include "editor/services/FileService.h"

namespace tessaly {
namespace {

// Records what the export asked for; outputs of the groups named in the fail sets throw.
struct FakeOutputs {
    std::set<QString> pngFailures;
    std::set<QString> psdFailures;
    std::set<QString> unwritable;  // paths whose write throws
    std::vector<QString> warnings;
    std::vector<QString> written;
    std::vector<EditorNotice> notices;
    std::vector<QString> labels;
    int pngCalls = 0;
    std::vector<QString> scales;

    // The group a map belongs to: each test group holds exactly one edit, keyed by its number.
    static QString groupOf(const LayerEditMap& edits) { return QString::number(edits.begin()->first); }

    BatchExportSteps steps() {
        BatchExportSteps steps;
        // Failures come both ways a step may fail: thrown at once, or through its future.
        steps.renderImages = [this](const LayerEditMap& edits, const ExportScale& scale,
                                    const std::vector<ImageFormat>& formats) {
            ++pngCalls;
            scales.push_back(scale.name());
            if (pngFailures.contains(groupOf(edits))) throw PngExportException(QStringLiteral("渲染坏了"));
            std::vector<EncodedImage> images;
            for (const ImageFormat format : formats) images.push_back({format, PsBytes(), 0, false});
            return QtFuture::makeReadyFuture(images);
        };
        steps.buildPsd = [this](const LayerEditMap& edits) {
            if (psdFailures.contains(groupOf(edits))) {
                return QtFuture::makeExceptionalFuture<PsdWriteResult>(
                    std::make_exception_ptr(PsdWriteException(QStringLiteral("写入 PSD 失败：坏"))));
            }
            return QtFuture::makeReadyFuture(PsdWriteResult{PsBytes(), warnings});
        };
        steps.writeFile = [this](const QString& path, const PsBytes&) {
            if (unwritable.contains(path))
                throw FileServiceException(QStringLiteral("写入文件失败：磁盘已满"));
            written.push_back(path);
            return QtFuture::makeReadyFuture();
        };
        steps.progress = [this](const QString& label) { labels.push_back(label); };
        steps.notify = [this](const EditorNotice& notice) { notices.push_back(notice); };
        return steps;
    }
};

BatchExportResult runBatchExport(std::vector<ReplacementGroupSnapshot> groups, const QString& documentPath,
                                 const BatchExportSettings& settings, BatchExportSteps steps) {
    QObject context;
    return test::await(
        tessaly::runBatchExport(std::move(groups), documentPath, settings, std::move(steps), &context));
}

std::vector<ReplacementGroupSnapshot> groupsNamed(const std::vector<QString>& names) {
    std::vector<ReplacementGroupSnapshot> groups;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ReplacementGroupSnapshot group{names[i], {}};
        group.edits.set(static_cast<std::int64_t>(i), std::make_shared<TextLayerEdit>(QRectF()));
        groups.push_back(std::move(group));
    }
    return groups;
}

BatchExportSettings settings(bool image, bool psd, QString directory = QStringLiteral("/out")) {
    BatchExportSettings result;
    result.exportImage = image;
    result.exportPsd = psd;
    result.directory = std::move(directory);
    return result;
}

EditorNotice info(const QString& text) {
    return {text, EditorNoticeLevel::info};
}
EditorNotice error(const QString& text) {
    return {text, EditorNoticeLevel::error};
}

TEST(BatchExport, WritesOneFolderPerGroupWithRepeatedNamesNumbered) {
    FakeOutputs outputs;
    const auto result =
        runBatchExport(groupsNamed({"spring", "spring", "a/b", "spring", "  "}),
                       QStringLiteral("C:\\docs\\poster.psd"), settings(true, true), outputs.steps());
    const QString root = QStringLiteral("/out/poster-替换数据/");
    const std::vector<QString> expected{root + "spring/spring.png",
                                        root + "spring/spring.psd",
                                        root + "spring (2)/spring (2).png",
                                        root + "spring (2)/spring (2).psd",
                                        root + "a_b/a_b.png",
                                        root + "a_b/a_b.psd",
                                        root + "spring (3)/spring (3).png",
                                        root + "spring (3)/spring (3).psd",
                                        root + "untitled/untitled.png",
                                        root + "untitled/untitled.psd"};
    EXPECT_EQ(outputs.written, expected);
    EXPECT_EQ(result.writtenFiles, expected);
    EXPECT_EQ(result.exportFolder, QStringLiteral("/out/poster-替换数据"));
    EXPECT_EQ(outputs.notices,
              std::vector<EditorNotice>{info(QStringLiteral("已导出 10 个文件到：/out/poster-替换数据"))});
    EXPECT_EQ(outputs.labels.front(), QStringLiteral("正在导出 1/5：spring…"));
    EXPECT_EQ(outputs.labels[2], QStringLiteral("正在导出 3/5：a/b…"));
}

TEST(BatchExport, EachPictureFormatIsWrittenBesideThePngWithItsOwnExtension) {
    FakeOutputs outputs;
    BatchExportSettings chosen = settings(true, true);
    chosen.imageFormats = {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp};
    runBatchExport(groupsNamed({"A"}), QStringLiteral("p.psd"), chosen, outputs.steps());
    EXPECT_EQ(outputs.pngCalls, 1) << "one rendering serves every format";
    const QString base = QStringLiteral("/out/p-替换数据/A/A");
    EXPECT_EQ(outputs.written,
              (std::vector<QString>{base + ".png", base + ".jpg", base + ".webp", base + ".psd"}));
}

TEST(BatchExport, EverySizeIsRenderedAndNamedThePsdOnce) {
    FakeOutputs outputs;
    BatchExportSettings chosen = settings(true, true);
    chosen.scales = {ExportScale{1, 0}, ExportScale{2, 0}, ExportScale{1, 640}};
    chosen.imageFormats = {ImageFormat::png, ImageFormat::webp};
    runBatchExport(groupsNamed({"A"}), QStringLiteral("p.psd"), chosen, outputs.steps());
    EXPECT_EQ(outputs.scales, (std::vector<QString>{"1x", "2x", "w640"}));
    const QString base = QStringLiteral("/out/p-替换数据/A/A");
    EXPECT_EQ(outputs.written,
              (std::vector<QString>{base + ".png", base + ".webp", base + "@2x.png", base + "@2x.webp",
                                    base + "@w640.png", base + "@w640.webp", base + ".psd"}));
}

TEST(BatchExport, AResumedRunWritesExactlyTheMissingFilesAndCountsTheRest) {
    FakeOutputs first;
    BatchExportSettings chosen = settings(true, true);
    chosen.imageFormats = {ImageFormat::png, ImageFormat::jpeg};
    runBatchExport(groupsNamed({"A", "B", "C"}), QStringLiteral("p.psd"), chosen, first.steps());
    ASSERT_EQ(first.written.size(), 9u);
    const QString root = QStringLiteral("/out/p-替换数据/");
    const std::set<QString> deleted{root + "A/A.jpg", root + "C/C.png", root + "C/C.psd"};
    std::set<QString> onDisk(first.written.begin(), first.written.end());
    for (const QString& path : deleted) onDisk.erase(path);

    FakeOutputs resumed;
    BatchExportSteps steps = resumed.steps();
    steps.fileExists = [&](const QString& path) { return onDisk.contains(path); };
    steps.textWarnings = [](const LayerEditMap& edits) {
        return std::vector<QString>{QStringLiteral("缺字") + FakeOutputs::groupOf(edits)};
    };
    chosen.skipExisting = true;
    const auto result = runBatchExport(groupsNamed({"A", "B", "C"}), QStringLiteral("p.psd"), chosen, steps);
    EXPECT_EQ(std::set<QString>(resumed.written.begin(), resumed.written.end()), deleted);
    EXPECT_EQ(result.skippedFiles, 6);
    EXPECT_EQ(resumed.pngCalls, 2) << "B, all there, is not rendered";
    EXPECT_EQ(resumed.notices,
              (std::vector<EditorNotice>{
                  info(QStringLiteral("方案「A」缺字0")), info(QStringLiteral("方案「C」缺字2")),
                  info(QStringLiteral("已导出 3 个文件到：/out/p-替换数据，跳过 6 个已存在的文件"))}));

    FakeOutputs overwriting;
    steps = overwriting.steps();
    steps.fileExists = [&](const QString& path) { return onDisk.contains(path); };
    chosen.skipExisting = false;
    runBatchExport(groupsNamed({"A", "B", "C"}), QStringLiteral("p.psd"), chosen, steps);
    EXPECT_EQ(overwriting.written, first.written) << "without the option every file is written again";
}

TEST(BatchExport, OnlyPsdRendersNoPngAndReportsWarningsWithTheGroupName) {
    FakeOutputs outputs;
    outputs.warnings = {QStringLiteral("警告一"), QStringLiteral("警告二")};
    runBatchExport(groupsNamed({"a:b"}), QStringLiteral("/d/poster.v2.psd"), settings(false, true, "/out/"),
                   outputs.steps());
    EXPECT_EQ(outputs.pngCalls, 0);
    EXPECT_EQ(outputs.written, std::vector<QString>{QStringLiteral("/out/poster.v2-替换数据/a_b/a_b.psd")});
    EXPECT_EQ(outputs.notices,
              (std::vector<EditorNotice>{
                  info(QStringLiteral("方案「a:b」警告一")), info(QStringLiteral("方案「a:b」警告二")),
                  info(QStringLiteral("已导出 1 个文件到：/out/poster.v2-替换数据"))}));
}

struct TextWarningCase {
    bool image;
    bool psd;
    PsdSaveMode mode;
    bool warned;
};

class BatchExportTextWarningTest : public testing::TestWithParam<TextWarningCase> {};

// Fallback glyphs matter only where we draw the text: the PNG and a PSD whose pixels we render.
TEST_P(BatchExportTextWarningTest, WarnsOncePerGroupWhereTheTextIsDrawn) {
    FakeOutputs outputs;
    BatchExportSteps steps = outputs.steps();
    steps.textWarnings = [](const LayerEditMap& edits) {
        return std::vector<QString>{QStringLiteral("图层「%1」缺字").arg(FakeOutputs::groupOf(edits))};
    };
    BatchExportSettings chosen = settings(GetParam().image, GetParam().psd);
    chosen.psdSaveMode = GetParam().mode;
    runBatchExport(groupsNamed({"A", "B"}), QStringLiteral("p.psd"), chosen, steps);
    std::vector<EditorNotice> expected;
    if (GetParam().warned)
        expected = {info(QStringLiteral("方案「A」图层「0」缺字")),
                    info(QStringLiteral("方案「B」图层「1」缺字"))};
    const int files = (GetParam().image ? 2 : 0) + (GetParam().psd ? 2 : 0);
    expected.push_back(info(QStringLiteral("已导出 %1 个文件到：/out/p-替换数据").arg(files)));
    EXPECT_EQ(outputs.notices, expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, BatchExportTextWarningTest,
                         testing::Values(TextWarningCase{true, false, PsdSaveMode::editableDataOnly, true},
                                         TextWarningCase{true, true, PsdSaveMode::editableDataOnly, true},
                                         TextWarningCase{false, true, PsdSaveMode::updatePixels, true},
                                         TextWarningCase{false, true, PsdSaveMode::editableDataOnly, false}));

TEST(BatchExport, AFailedOutputIsReportedAfterTheSummaryAndTheRestIsWritten) {
    FakeOutputs outputs;
    outputs.pngFailures = {QStringLiteral("0")};
    outputs.psdFailures = {QStringLiteral("1")};
    const auto result = runBatchExport(groupsNamed({"A", "B"}), QStringLiteral("p.psd"), settings(true, true),
                                       outputs.steps());
    EXPECT_EQ(outputs.written, (std::vector<QString>{QStringLiteral("/out/p-替换数据/A/A.psd"),
                                                     QStringLiteral("/out/p-替换数据/B/B.png")}));
    EXPECT_EQ(outputs.notices, (std::vector<EditorNotice>{
                                   info(QStringLiteral("已导出 2 个文件到：/out/p-替换数据")),
                                   error(QStringLiteral("方案「A」导出图片失败：渲染坏了")),
                                   error(QStringLiteral("方案「B」导出 PSD 失败：写入 PSD 失败：坏"))}));
    EXPECT_EQ(result.failures.size(), 2u);
    EXPECT_FALSE(result.aborted);
}

TEST(BatchExport, AllOutputsFailingGiveNoSummary) {
    FakeOutputs outputs;
    outputs.pngFailures = {QStringLiteral("0")};
    runBatchExport(groupsNamed({"A"}), QStringLiteral("p.psd"), settings(true, false), outputs.steps());
    EXPECT_EQ(outputs.notices,
              std::vector<EditorNotice>{error(QStringLiteral("方案「A」导出图片失败：渲染坏了"))});
}

TEST(BatchExport, AWriteFailureEndsTheRunWithItsMessageThenTheFailuresBeforeIt) {
    FakeOutputs outputs;
    outputs.pngFailures = {QStringLiteral("0")};
    outputs.unwritable = {QStringLiteral("/out/p-替换数据/B/B.png")};
    const auto result = runBatchExport(groupsNamed({"A", "B", "C"}), QStringLiteral("p.psd"),
                                       settings(true, true), outputs.steps());
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(outputs.written, std::vector<QString>{QStringLiteral("/out/p-替换数据/A/A.psd")});
    EXPECT_EQ(outputs.notices,
              (std::vector<EditorNotice>{
                  error(QStringLiteral("写入文件失败：磁盘已满（") +
                        QDir::toNativeSeparators("/out/p-替换数据/B/B.png") + QStringLiteral("）")),
                  error(QStringLiteral("方案「A」导出图片失败：渲染坏了"))}));
}

TEST(BatchExport, ACancelledRunStopsBeforeTheNextGroupAndSaysWhatItWrote) {
    FakeOutputs outputs;
    BatchExportSteps steps = outputs.steps();
    steps.cancelRequested = [&] { return outputs.written.size() >= 2; };
    const auto result =
        runBatchExport(groupsNamed({"A", "B", "C"}), QStringLiteral("p.psd"), settings(true, true), steps);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(outputs.labels.size(), 1u);
    EXPECT_EQ(outputs.notices, std::vector<EditorNotice>{
                                   info(QStringLiteral("导出已取消，已导出 2 个文件到：/out/p-替换数据"))});
}

// Engine data that does not parse, memory that runs out: whatever a group's output throws fails
// that output with its reason, and the next group is exported.
TEST(BatchExport, AnyErrorOfAnOutputFailsItAloneAndTheRunGoesOn) {
    FakeOutputs outputs;
    BatchExportSteps steps = outputs.steps();
    const auto fake = steps.renderImages;
    steps.renderImages = [&](const LayerEditMap& edits, const ExportScale& scale,
                             const std::vector<ImageFormat>& formats) -> QFuture<std::vector<EncodedImage>> {
        if (FakeOutputs::groupOf(edits) == u"0") throw std::bad_alloc();
        return fake(edits, scale, formats);
    };
    steps.buildPsd = [](const LayerEditMap& edits) -> QFuture<PsdWriteResult> {
        if (FakeOutputs::groupOf(edits) == u"1")
            return QtFuture::makeExceptionalFuture<PsdWriteResult>(
                std::make_exception_ptr(std::logic_error("PsFormatException at byte 12: bad engine data")));
        if (FakeOutputs::groupOf(edits) == u"2") throw 42;
        return QtFuture::makeReadyFuture(PsdWriteResult{});
    };
    const auto result = runBatchExport(groupsNamed({"A", "B", "C", "D"}), QStringLiteral("p.psd"),
                                       settings(true, true), steps);
    EXPECT_FALSE(result.aborted);
    EXPECT_EQ(outputs.written.size(), 5u);
    EXPECT_EQ(
        outputs.notices,
        (std::vector<EditorNotice>{
            info(QStringLiteral("已导出 5 个文件到：/out/p-替换数据")),
            error(QStringLiteral("方案「A」导出图片失败：内存不足")),
            error(QStringLiteral("方案「B」导出 PSD 失败：PsFormatException at byte 12: bad engine data")),
            error(QStringLiteral("方案「C」导出 PSD 失败：未知错误"))}));
}

// The last guard: an output whose folder leads elsewhere (a link put in the export) fails its
// group before anything of it is made; the other groups are written.
TEST(BatchExport, AGroupWhoseOutputLeavesTheExportFolderWritesNothing) {
    FakeOutputs outputs;
    BatchExportSteps steps = outputs.steps();
    std::vector<QString> checked;
    steps.checkOutput = [&](const QString& folder, const QString& path) {
        EXPECT_EQ(folder, QStringLiteral("/out/p-替换数据"));
        checked.push_back(path);
        if (path.contains(u"/B/"))
            throw OutputPathException(QStringLiteral("输出位置不在导出文件夹内：") + path);
    };
    BatchExportSettings chosen = settings(true, true);
    chosen.scales = {ExportScale{1, 0}, ExportScale{2, 0}};
    const auto result = runBatchExport(groupsNamed({"A", "B", "C"}), QStringLiteral("p.psd"), chosen, steps);
    EXPECT_EQ(checked.size(), 7u) << "each output of A and C (two sizes and the PSD), B's first";
    EXPECT_EQ(outputs.pngCalls, 4) << "B is not rendered";
    EXPECT_EQ(outputs.written.size(), 6u);
    for (const QString& path : outputs.written) EXPECT_FALSE(path.contains(u"/B/")) << path.toStdString();
    EXPECT_EQ(result.failures, std::vector<QString>{QStringLiteral(
                                   "方案「B」未导出：输出位置不在导出文件夹内：/out/p-替换数据/B/B.png")});
    EXPECT_EQ(outputs.notices.back(), error(result.failures.front()));
}

TEST(BatchExport, ShardsTogetherWriteExactlyTheFilesOfOneRun) {
    const std::vector<QString> names{"a", "a", "b", "a", "a (2)", "c", "a"};
    FakeOutputs whole;
    BatchExportSettings chosen = settings(true, true);
    chosen.scales = {ExportScale{1, 0}, ExportScale{2, 0}};
    chosen.namePattern = QStringLiteral("{index}-{group}/{group}");
    runBatchExport(groupsNamed(names), QStringLiteral("p.psd"), chosen, whole.steps());
    for (const int count : {1, 2, 3, 7, 9}) {
        std::set<QString> union_;
        std::size_t total = 0;
        for (int index = 0; index < count; ++index) {
            FakeOutputs part;
            chosen.shard = {index, count};
            runBatchExport(groupsNamed(names), QStringLiteral("p.psd"), chosen, part.steps());
            union_.insert(part.written.begin(), part.written.end());
            total += part.written.size();
        }
        EXPECT_EQ(total, whole.written.size()) << count;
        EXPECT_EQ(union_, std::set<QString>(whole.written.begin(), whole.written.end())) << count;
    }
}

TEST(BatchExport, ShardTakesTheGroupsWhosePositionModuloCountIsItsIndex) {
    FakeOutputs outputs;
    BatchExportSettings chosen = settings(false, true);
    chosen.shard = {1, 2};
    runBatchExport(groupsNamed({"g0", "g1", "g2", "g3", "g4"}), QStringLiteral("p.psd"), chosen,
                   outputs.steps());
    EXPECT_EQ(outputs.written, (std::vector<QString>{QStringLiteral("/out/p-替换数据/g1/g1.psd"),
                                                     QStringLiteral("/out/p-替换数据/g3/g3.psd")}));
    EXPECT_EQ(outputs.labels, (std::vector<QString>{QStringLiteral("正在导出 1/2：g1…"),
                                                    QStringLiteral("正在导出 2/2：g3…")}));
}

TEST(BatchExport, ShardSpecifications) {
    const std::vector<std::pair<QString, std::optional<std::pair<int, int>>>> cases{
        {"0/1", std::pair{0, 1}}, {"1/2", std::pair{1, 2}}, {"3/4", std::pair{3, 4}}, {"2/2", std::nullopt},
        {"-1/2", std::nullopt},   {"0/0", std::nullopt},    {"1", std::nullopt},      {"a/b", std::nullopt},
        {"1/2/3", std::nullopt},  {"", std::nullopt}};
    for (const auto& [text, expected] : cases) {
        const std::optional<ExportShard> shard = parseExportShard(text);
        ASSERT_EQ(shard.has_value(), expected.has_value()) << text.toStdString();
        if (shard) EXPECT_EQ(std::pair(shard->index, shard->count), *expected) << text.toStdString();
    }
}

TEST(BatchExport, DocumentBaseNameAndJoining) {
    const std::vector<std::pair<QString, QString>> names{{"C:\\a\\poster.psd", "poster"},
                                                         {"/a/b/.hidden", ".hidden"},
                                                         {"/a/b/name", "name"},
                                                         {"a.b.psb", "a.b"},
                                                         {"", ""}};
    for (const auto& [path, base] : names) EXPECT_EQ(documentBaseName(path), base) << path.toStdString();
    EXPECT_EQ(joinExportPath("E:\\out\\", "x"), QStringLiteral("E:\\out\\x"));
    EXPECT_EQ(joinExportPath("/out/", "x"), QStringLiteral("/out/x"));
    EXPECT_EQ(joinExportPath("/out", "x"), QStringLiteral("/out/x"));
}

}  // namespace
}  // namespace tessaly
