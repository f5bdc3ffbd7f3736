#include "ExportProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "Json.h"
#include "editor/services/BatchExport.h"

namespace tessaly::cli {

namespace {

constexpr int kBarCells = 20;
constexpr std::size_t kDefaultColumns = 80;

// "1:05", or "1:02:05" from an hour on.
std::string clockText(double seconds) {
    const auto total = static_cast<long long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

// Seconds to one hundredth, so the JSON carries no float noise.
double rounded(double seconds) {
    return std::round(seconds * 100) / 100;
}

std::size_t terminalColumns() {
#ifndef _WIN32
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return kDefaultColumns;
}

JsonValue::Array textArray(const std::vector<QString>& texts) {
    JsonValue::Array array;
    for (const QString& text : texts) array.emplace_back(text.toStdString());
    return array;
}

}  // namespace

std::optional<ProgressStyle> progressStyleFromName(std::string_view name) {
    if (name == "auto") return ProgressStyle::automatic;
    if (name == "bar") return ProgressStyle::bar;
    if (name == "json") return ProgressStyle::json;
    if (name == "none") return ProgressStyle::none;
    return std::nullopt;
}

bool isTerminal(const std::ostream& err) {
    if (&err != &std::cerr) return false;
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

ExportProgress::ExportProgress(ProgressStyle style, std::ostream& err) : m_style(style), m_err(err) {
    if (m_style == ProgressStyle::automatic)
        m_style = isTerminal(err) ? ProgressStyle::bar : ProgressStyle::none;
    if (m_style != ProgressStyle::bar) return;
    m_ticker.setInterval(1000);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
        if (m_drawn > 0) draw();
    });
    m_ticker.start();
}

void ExportProgress::update(const BatchGroupProgress& progress) {
    m_groups = progress.groups;
    m_files = progress.filesWritten;
    if (progress.finished) m_done = progress.position;
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    if (m_style == ProgressStyle::bar) return draw();
    if (m_style != ProgressStyle::json || !progress.finished) return;
    const JsonValue remaining =
        m_done > 0 ? JsonValue(rounded(elapsed / double(m_done) * double(m_groups - m_done))) : JsonValue();
    const JsonValue line(JsonValue::Object{
        {"group", progress.position},
        {"groups", progress.groups},
        {"name", progress.name.toStdString()},
        {"files", textArray(progress.files)},
        {"failures", textArray(progress.failures)},
        {"filesWritten", progress.filesWritten},
        {"elapsedSeconds", rounded(elapsed)},
        {"remainingSeconds", remaining},
    });
    m_err << line.formatLine() << '\n' << std::flush;
}

std::string ExportProgress::barLine() const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    const int filled = m_groups > 0 ? static_cast<int>(kBarCells * m_done / m_groups) : 0;
    const std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "] ";
    std::string text = std::to_string(m_done) + "/" + std::to_string(m_groups) + " groups, " +
                       std::to_string(m_files) + (m_files == 1 ? " file, " : " files, ") + clockText(elapsed);
    if (m_done > 0 && m_done < m_groups)
        text += ", about " + clockText(elapsed / double(m_done) * double(m_groups - m_done)) + " left";
    // A line wider than the terminal would wrap, and the next redraw could not go back over it.
    const std::size_t columns = terminalColumns();
    if (bar.size() + text.size() < columns) return bar + text;
    return text.substr(0, columns > 1 ? columns - 1 : 0);
}

void ExportProgress::draw() {
    const std::string line = barLine();
    std::string out = "\r" + line;
    // Spaces over what is left of a longer line before.
    if (m_drawn > line.size()) out += std::string(m_drawn - line.size(), ' ') + "\r" + line;
    m_err << out << std::flush;
    m_drawn = std::max<std::size_t>(line.size(), 1);
}

void ExportProgress::erase() {
    if (m_drawn == 0) return;
    m_err << '\r' << std::string(m_drawn, ' ') << '\r' << std::flush;
    m_drawn = 0;
}

void ExportProgress::aside(const std::function<void()>& print) {
    const bool drawn = m_drawn > 0;
    erase();
    print();
    if (drawn) draw();
}

void ExportProgress::finish() {
    m_ticker.stop();
    if (m_style != ProgressStyle::bar || m_groups == 0) return;
    draw();
    m_err << '\n' << std::flush;
    m_drawn = 0;
}

}  // namespace tessaly::cli
