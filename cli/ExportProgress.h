#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <QTimer>

namespace tessaly {
struct BatchGroupProgress;
}

namespace tessaly::cli {

// `automatic` is a bar when the progress goes to a terminal, else none.
enum class ProgressStyle { automatic, none, bar, json };

// What `--progress` names: "auto", "bar", "json" or "none"; nothing for any other name.
std::optional<ProgressStyle> progressStyleFromName(std::string_view name);

// Whether `err` is the process's standard error and that is a terminal.
bool isTerminal(const std::ostream& err);

// A batch's progress on standard error, where scripts do not read it: a bar redrawn in place on
// one line (groups done of all, files written, time taken, time left), or one JSON object a line
// for every finished group. Standard output stays as it is without it.
class ExportProgress {
public:
    using Clock = std::chrono::steady_clock;

    // `automatic` is decided by isTerminal(err).
    ExportProgress(ProgressStyle style, std::ostream& err);
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    void update(const BatchGroupProgress& progress);
    // Runs `print`, which writes a line to either stream, with the bar out of its way.
    void aside(const std::function<void()>& print);
    // Leaves the last state of the bar on its line.
    void finish();

private:
    std::string barLine() const;
    void draw();
    void erase();

    ProgressStyle m_style;
    std::ostream& m_err;
    Clock::time_point m_start = Clock::now();
    std::size_t m_done = 0;
    std::size_t m_groups = 0;
    std::size_t m_files = 0;
    // Characters of the bar now on the terminal; zero when none is.
    std::size_t m_drawn = 0;
    // Moves the clock of the bar while a long group runs.
    QTimer m_ticker;
};

}  // namespace tessaly::cli
