#include "ExportManifest.h"

#include <stdexcept>

namespace tessaly::cli {

ExportManifest::ExportManifest(const std::string& path) : m_path(path), m_file(QString::fromStdString(path)) {
    // Unbuffered: every line reaches the file when it is added, not when a buffer fills.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw std::runtime_error(m_path + ": 写入文件失败：" + m_file.errorString().toStdString());
}

void ExportManifest::add(const QByteArray& line) {
    const std::lock_guard lock(m_mutex);
    const QByteArray whole = line + '\n';
    if (m_file.write(whole) != whole.size())
        throw std::runtime_error(m_path + ": 写入清单失败：" + m_file.errorString().toStdString());
}

void ExportManifest::recordInto(BatchExportSteps& steps) {
    steps.recordOutput = [this](const ExportOutputRecord& output) { add(manifestLine(output)); };
    steps.recordFailure = [this](const ExportFailureRecord& failure) { add(manifestLine(failure)); };
    steps.recordSummary = [this](const ExportRunSummary& summary) { add(manifestLine(summary)); };
}

}  // namespace tessaly::cli
