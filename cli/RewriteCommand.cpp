#include "RewriteCommand.h"

#include <exception>
#include <iostream>

#include "CliFiles.h"
#include "psd/PsdCodec.h"

namespace tessaly::cli {

int runRewrite(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::cerr << "usage: tessaly-cli rewrite FILE OUT\n";
        return 2;
    }
    try {
        const PsBytes output = PsdCodec::encode(PsdCodec::decode(readWholeFile(args[0])));
        writeFileAtomically(args[1], output.span());
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace tessaly::cli
