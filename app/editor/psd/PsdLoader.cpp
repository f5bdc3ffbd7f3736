#include "editor/psd/PsdLoader.h"

#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <new>

#include "editor/psd/BackgroundWorkers.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"

namespace tessaly {

namespace {

QString formatFault(const QString& detail) {
    return QStringLiteral("PSD 结构损坏或包含暂不支持的数据（%1）").arg(detail);
}

bool looksLikePsd(const PsBytes& bytes) {
    return bytes.size() >= 4 && bytes[0] == '8' && bytes[1] == 'B' && bytes[2] == 'P' && bytes[3] == 'S';
}

void decodeInto(QPromise<PsdLoadResult>& promise, const PsBytes& bytes) {
    try {
        promise.addResult(decodePsd(bytes));
    } catch (...) {
        promise.setException(toLoadError(std::current_exception()));
    }
}

}  // namespace

std::exception_ptr toLoadError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PsFormatException& e) {
        // The sentence is the user's; the decoder's own words and the place follow for whoever
        // looks into the file.
        const QString detail = QString::fromStdString(e.message());
        const QString message =
            formatFault(e.offset() ? QStringLiteral("第 %1 字节：%2").arg(*e.offset()).arg(detail) : detail);
        return std::make_exception_ptr(PsdLoadException(message, error));
    } catch (const std::bad_alloc&) {
        const QString message = QStringLiteral("文件过大导致内存不足，请先用 Photoshop 裁剪或降低分辨率。");
        return std::make_exception_ptr(PsdLoadException(message, error));
    } catch (...) {
        return error;
    }
}

QString loadFailureMessage(std::exception_ptr error) {
    const std::exception_ptr translated = toLoadError(error);
    try {
        std::rethrow_exception(translated);
    } catch (const EditorException& e) {
        return e.message();
    } catch (...) {
        return formatFault(failureMessage(translated));
    }
}

void checkPsdHeader(const PsBytes& bytes) {
    if (bytes.empty()) throw PsdLoadException(QStringLiteral("文件内容为空，无法解析。"));
    if (!looksLikePsd(bytes)) {
        throw PsdLoadException(QStringLiteral("文件头不是 PSD/PSB（缺少 \"8BPS\" 标识），请确认文件类型。"));
    }
}

QFuture<PsdLoadResult> loadPsdFromBytes(const PsBytes& bytes) {
    try {
        checkPsdHeader(bytes);
    } catch (const PsdLoadException&) {
        return QtFuture::makeExceptionalFuture<PsdLoadResult>(std::current_exception());
    }
    // PsBytes is immutable and shared: the worker reads the caller's bytes without a copy.
    return QtConcurrent::run(backgroundWorkers(), decodeInto, bytes);
}

QStringList psdLoadWarnings(const PsdDocument& document) {
    QStringList warnings;
    if (document.mergedImageFault) {
        warnings << QStringLiteral("文件中的合并图像无法读取（%1），已忽略，预览由图层合成。")
                        .arg(QString::fromStdString(*document.mergedImageFault));
    }
    return warnings;
}

PsdLoadResult loadPsd(const PsBytes& bytes) {
    checkPsdHeader(bytes);
    try {
        return decodePsd(bytes);
    } catch (...) {
        std::rethrow_exception(toLoadError(std::current_exception()));
    }
}

PsdLoadResult decodePsd(const PsBytes& bytes) {
    // Layer pictures are made from the stored channels when first drawn, so no planar copy of
    // the layers stays in memory beside them.
    auto document = std::make_shared<const PsdDocument>(PsdCodec::decodeDeferringLayerPlanes(bytes));
    if (document->layers.empty()) {
        throw PsdLoadException(QStringLiteral("该 PSD 不包含任何图层（可能是已合并的普通图片）。"));
    }
    std::vector<LayerNode> layers = buildLayerTree(document);
    QStringList warnings = psdLoadWarnings(*document);
    return {std::move(document), std::move(layers), std::move(warnings)};
}

}  // namespace tessaly
