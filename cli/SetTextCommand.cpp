/*
 * Implements set-text. parseRequest turns the arguments into a SetTextRequest, and typeToolPayload
 * decodes the file only to find the chosen layer and build its new type tool payload. runSetText
 * then applies that payload as a single patch to the input's own bytes. Faults in the arguments
 * print the usage and return 2; later ones are reported through runReportingFailure.
 */
#include "SetTextCommand.h"

#include <charconv>
#include <iostream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "CliFailure.h"
#include "CliFiles.h"
#include "CliOptions.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"
#include "psd/PsdCodec.h"
#include "psd/PsdTextPatcher.h"
#include "psd/text/PsdTypeTool.h"

namespace tessaly::cli {

namespace {

std::string usage() {
    return commandUsage(*findCliCommand("set-text"));
}

struct SetTextRequest {
    bool encode = false;
    std::string file;
    std::string out;
    int layer = 0;
    std::u16string text;
};

// Accepts digits only, within int: "3" is 3, while "-1", "3x", "+3" and empty text give none.
std::optional<int> layerIndex(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || value < 0) return std::nullopt;
    return value;
}

std::optional<SetTextRequest> parseRequest(const std::vector<std::string>& args) {
    // --encode counts only as the very first argument; anywhere else it is read as a positional
    // value. Four positionals must follow, so there are five arguments in all with the flag.
    const bool encode = !args.empty() && args[0] == "--encode";
    const std::size_t first = encode ? 1 : 0;
    if (args.size() != first + 4) {
        std::cerr << usage();
        return std::nullopt;
    }
    const std::optional<int> layer = layerIndex(args[first + 2]);
    if (!layer) {
        std::cerr << "tessaly-cli: LAYER must be a layer record index, not \"" << args[first + 2] << "\"\n"
                  << usage();
        return std::nullopt;
    }
    // TEXT is converted from UTF-8 to UTF-16 here, before any file is read.
    return SetTextRequest{encode, args[first], args[first + 1], *layer, utf8ToUtf16(args[first + 3])};
}

// The new "TySh" payload of the requested layer.
PsBytes typeToolPayload(const PsBytes& file, const SetTextRequest& request) {
    const PsdDocument document = PsdCodec::decode(file);
    const auto index = static_cast<std::size_t>(request.layer);
    // LAYER indexes the decoded layer records directly. An index past the end throws with the
    // record count, and runReportingFailure reports that message.
    if (index >= document.layers.size()) {
        throw std::runtime_error("layer " + std::to_string(request.layer) +
                                 " does not exist; the document has " +
                                 std::to_string(document.layers.size()) + " layer records");
    }
    const std::optional<PsdTypeTool> tool = psdTypeTool(document.layers[index]);
    if (!tool) throw std::runtime_error("layer " + std::to_string(request.layer) + " is not a text layer");
    // Without --encode, only the text is swapped through withText. With it, the decoded content is
    // kept apart from its text, and the payload is built from that content.
    if (!request.encode) return PsdTypeToolCodec::encode(tool->withText(request.text));
    PsdTextContent content = tool->content();
    content.text = request.text;
    return PsdTypeToolCodec::encode(tool->withContent(content));
}

}  // namespace

int runSetText(const std::vector<std::string>& args) {
    const std::optional<SetTextRequest> request = parseRequest(args);
    if (!request) return 2;
    return runReportingFailure(std::cerr, "edit " + request->file, [&] {
        refuseToReplaceInput(request->file, request->out);
        const PsBytes file = readWholeFile(request->file);
        // The payload comes from a decoded copy, but the patch is applied to the original bytes.
        // The file is read once and used for both.
        const PsdTextPatch patch{request->layer, typeToolPayload(file, *request)};
        const PsBytes output = patchPsdTextLayers(file, {&patch, 1});
        writeFileAtomically(request->out, output.span());
        return 0;
    });
}

}  // namespace tessaly::cli
