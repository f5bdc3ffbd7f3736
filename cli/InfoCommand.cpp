#include "InfoCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"
#include "psd/PsdCodec.h"

namespace tessaly::cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, or nothing with `error` set to the system's reason.
std::optional<PsBytes> readWholeFile(const std::string& path, std::string& error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    while (file) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) break;
    }
    if (!file || std::ferror(file.get())) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return PsBytes(std::move(bytes));
}

JsonValue layerInfo(const PsdLayer& layer, std::size_t index) {
    JsonValue::Array channels;
    for (const PsdChannel& channel : layer.channels) channels.emplace_back(channel.id);
    return JsonValue::Object{
        {"index", index},
        {"name", utf16ToUtf8(layer.name)},
        {"top", layer.rectangle.top},
        {"left", layer.rectangle.left},
        {"bottom", layer.rectangle.bottom},
        {"right", layer.rectangle.right},
        {"blendMode", latin1ToUtf8(layer.blendMode)},
        {"opacity", layer.opacity},
        {"clipping", layer.clipping},
        {"flags", layer.flags},
        {"channels", std::move(channels)},
        {"sectionType", std::string(psdName(layer.sectionType()))},
    };
}

}  // namespace

JsonValue psdInfo(const PsdDocument& document) {
    JsonValue::Array resources;
    for (const PsdImageResource& resource : document.imageResources) resources.emplace_back(resource.id);
    JsonValue::Array layers;
    for (std::size_t i = 0; i < document.layers.size(); ++i)
        layers.push_back(layerInfo(document.layers[i], i));
    return JsonValue::Object{
        {"version", std::string(psdName(document.version))},
        {"width", document.width},
        {"height", document.height},
        {"depth", document.depth},
        {"colorMode", std::string(psdName(document.colorMode))},
        {"channelCount", document.channelCount},
        {"hasMergedAlpha", document.hasMergedAlpha},
        {"imageResources", std::move(resources)},
        {"layers", std::move(layers)},
    };
}

int runInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<PsBytes> bytes = readWholeFile(path, error);
    if (!bytes) {
        err << "tessaly-cli: cannot read " << path << ": " << error << '\n';
        return 1;
    }
    try {
        out << psdInfo(PsdCodec::decode(*bytes)).format() << '\n';
        return 0;
    } catch (const PsMalformedDataError& e) {
        err << e.what() << '\n';
    } catch (const std::bad_alloc&) {
        err << "tessaly-cli: not enough memory to decode " << path << '\n';
    }
    return 1;
}

}  // namespace tessaly::cli
