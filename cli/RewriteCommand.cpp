/*
 * Round-trips a PSD file through the codec. Once refuseToReplaceInput accepts the two paths, it
 * reads the input whole, decodes it, encodes the decoded document and writes the bytes to the
 * output atomically.
 */
#include "RewriteCommand.h"

#include <iostream>
#include <new>
#include <stdexcept>

#include "CliFailure.h"
#include "CliFiles.h"
#include "CliOptions.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"

namespace tessaly::cli {

int runRewrite(const std::vector<std::string>& args) {
    // Exactly FILE and OUT. Any other count prints the usage and returns 2 before any file is
    // touched.
    if (args.size() != 2) {
        std::cerr << commandUsage(*findCliCommand("rewrite"));
        return 2;
    }
    return runReportingFailure(std::cerr, "rewrite " + args[0], [&] {
        refuseToReplaceInput(args[0], args[1]);
        const PsBytes output = PsdCodec::encode(PsdCodec::decode(readWholeFile(args[0])));
        writeFileAtomically(args[1], output.span());
        return 0;
    });
}

}  // namespace tessaly::cli
