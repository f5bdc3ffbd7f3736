// Prints, one JSON line per document, what the codec decodes of it: the header, image resources,
// each layer record with a digest of every channel plane, its decoded text and its RGBA pixels, the
// merged image, and whether encoding and decoding again gives the same document. Arguments are
// files or folders (their .psd and .psb files, by name). scripts/test-windows compares the output
// of the Windows build, run under Wine, with the native build's: they must be identical.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/PsdDocumentComparison.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsMappedFile.h"
#include "primitives/PsText.h"
#include "psd/PsdCodec.h"
#include "psd/PsdPixels.h"
#include "psd/text/PsdTypeTool.h"

namespace {

using namespace tessaly;

// FNV-1a, 64 bits: enough to tell two decodes apart, and the same on every platform.
std::string digest(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string failure(const std::exception& e) {
    if (const auto* format = dynamic_cast<const PsFormatException*>(&e)) {
        std::string text = format->message();
        if (format->offset()) text += " at " + std::to_string(*format->offset());
        return text;
    }
    return e.what();
}

std::string layerJson(const PsdDocument& document, const PsdLayer& layer) {
    const PsdRectangle& r = layer.rectangle;
    std::string out =
        "{\"name\":" + jsonString(utf16ToUtf8(layer.name)) + ",\"rect\":[" + std::to_string(r.top) + "," +
        std::to_string(r.left) + "," + std::to_string(r.bottom) + "," + std::to_string(r.right) +
        "],\"blendMode\":" + jsonString(latin1ToUtf8(layer.blendMode)) +
        ",\"opacity\":" + std::to_string(layer.opacity) + ",\"clipping\":" + std::to_string(layer.clipping) +
        ",\"flags\":" + std::to_string(layer.flags) +
        ",\"section\":" + jsonString(psdName(layer.sectionType())) + ",\"channels\":[";
    for (std::size_t i = 0; i < layer.channels.size(); ++i) {
        const PsdChannel& channel = layer.channels[i];
        out += (i ? ",[" : "[") + std::to_string(channel.id) + "," +
               jsonString(psdName(channel.compression)) + "," + jsonString(digest(channel.data.span())) + "]";
    }
    out += "],\"blocks\":[";
    for (std::size_t i = 0; i < layer.taggedBlocks.size(); ++i)
        out += (i ? "," : "") + jsonString(latin1ToUtf8(layer.taggedBlocks[i].key));
    out += "]";
    try {
        if (const auto tool = psdTypeTool(layer)) {
            const PsdTextContent content = tool->content();
            out += ",\"text\":" + jsonString(utf16ToUtf8(content.text)) +
                   ",\"styleRuns\":" + std::to_string(content.styleRuns.size()) +
                   ",\"paragraphs\":" + std::to_string(content.paragraphs.size());
        }
    } catch (const std::exception& e) {
        out += ",\"textError\":" + jsonString(failure(e));
    }
    try {
        const PsdRgbaImage image = PsdPixels::decodeLayer(document, layer);
        out += ",\"rgba\":[" + std::to_string(image.width) + "," + std::to_string(image.height) + "," +
               jsonString(digest(image.pixels.span())) + "]";
    } catch (const std::exception& e) {
        out += ",\"rgbaError\":" + jsonString(failure(e));
    }
    return out + "}";
}

std::string documentJson(const PsdDocument& document) {
    std::string out =
        "\"version\":" + jsonString(psdName(document.version)) +
        ",\"width\":" + std::to_string(document.width) + ",\"height\":" + std::to_string(document.height) +
        ",\"depth\":" + std::to_string(document.depth) +
        ",\"colorMode\":" + jsonString(psdName(document.colorMode)) +
        ",\"channelCount\":" + std::to_string(document.channelCount) +
        ",\"hasMergedAlpha\":" + (document.hasMergedAlpha ? "true" : "false") + ",\"imageResources\":[";
    for (std::size_t i = 0; i < document.imageResources.size(); ++i) {
        const PsdImageResource& resource = document.imageResources[i];
        out += (i ? ",[" : "[") + std::to_string(resource.id) + "," +
               jsonString(digest(resource.data.span())) + "]";
    }
    out += "],\"layers\":[";
    for (std::size_t i = 0; i < document.layers.size(); ++i)
        out += (i ? "," : "") + layerJson(document, document.layers[i]);
    out += "],\"merged\":[" + jsonString(psdName(document.mergedCompression));
    for (const PsBytes& plane : document.mergedChannels) out += "," + jsonString(digest(plane.span()));
    out += "]";
    if (document.mergedImageFault) out += ",\"mergedFault\":" + jsonString(*document.mergedImageFault);
    return out;
}

// Encoding recompresses ZIP planes, whose bytes differ between zlib libraries; what must hold
// everywhere is that the file decodes back to the same document.
std::string roundTripJson(const PsdDocument& document) {
    try {
        const PsdDocument again = PsdCodec::decode(PsdCodec::encode(document));
        return test::withoutRegeneratedParts(again) == test::withoutRegeneratedParts(document) ? "true"
                                                                                               : "false";
    } catch (const std::exception& e) {
        return jsonString(failure(e));
    }
}

void dump(const std::filesystem::path& file) {
    std::string line =
        "{\"file\":" + jsonString(reinterpret_cast<const char*>(file.filename().u8string().c_str()));
    try {
        const PsdDocument document = PsdCodec::decode(mapPsFile(file));
        line += "," + documentJson(document) + ",\"roundTrip\":" + roundTripJson(document);
    } catch (const std::exception& e) {
        line += ",\"error\":" + jsonString(failure(e));
    }
    std::cout << line << "}\n";
}

std::vector<std::filesystem::path> documentsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".psd" || extension == ".psb"))
            files.push_back(entry.path());
    }
    // By UTF-8 name: wide and narrow path orders differ between platforms.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.u8string() < b.u8string(); });
    return files;
}

template <typename Char>
int run(int argc, Char** argv) {
    if (argc < 2) {
        std::cerr << "usage: tessaly_psd_dump FILE_OR_FOLDER...\n";
        return 2;
    }
    try {
        for (int i = 1; i < argc; ++i) {
            const std::filesystem::path path(argv[i]);
            if (!std::filesystem::is_directory(path)) {
                dump(path);
                continue;
            }
            for (const auto& file : documentsIn(path)) dump(file);
        }
    } catch (const std::exception& e) {
        std::cerr << "tessaly_psd_dump: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
// Wide arguments: a path outside the ANSI code page (Chinese names on a Western system) stays whole.
int wmain(int argc, wchar_t** argv) {
    return run(argc, argv);
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
