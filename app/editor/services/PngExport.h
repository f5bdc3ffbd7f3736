#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <QRgb>
#include <QString>

namespace tessaly {

// What is painted under the document in an exported PNG.
enum class PngBackground { transparent, white, black };

// "transparent", "white", "black": the command line's spelling.
std::string_view pngBackgroundName(PngBackground background);
// "透明", "白色", "黑色": the export dialog's labels (UTF-8).
std::string_view pngBackgroundLabel(PngBackground background);
std::optional<PngBackground> pngBackgroundFromName(std::string_view name);
// The opaque colour to fill under the document, none for `transparent`.
std::optional<QRgb> pngBackgroundFill(PngBackground background);

// A PNG (or edited PSD) export that failed; `message` is the sentence to show.
class PngExportException : public std::runtime_error {
public:
    explicit PngExportException(const QString& message, std::exception_ptr cause = nullptr);
    const QString& message() const { return m_message; }
    // The error behind this one, when there was one.
    std::exception_ptr cause() const { return m_cause; }

private:
    QString m_message;
    std::exception_ptr m_cause;
};

// The longest edge, in pixels, of an exported PNG.
inline constexpr std::int64_t kPngMaxEdge = 20000;

// An edge of `edge` document pixels at `scale`, rounded half away from zero and at least 1.
// Throws PngExportException naming the rounded size when it exceeds kPngMaxEdge, and
// std::invalid_argument when `scale` is not a finite positive number.
int pngScaledEdge(std::int64_t edge, double scale);

}  // namespace tessaly
