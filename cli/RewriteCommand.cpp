#include "RewriteCommand.h"

#include <iostream>
#include <new>
#include <stdexcept>

#include "CliFiles.h"
#include "CliOptions.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"

namespace tessaly::cli {

int runRewrite(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::cerr << commandUsage(*findCliCommand("rewrite"));
        return 2;
    }
    try {
        refuseToReplaceInput(args[0], args[1]);
        const PsBytes output = PsdCodec::encode(PsdCodec::decode(readWholeFile(args[0])));
        writeFileAtomically(args[1], output.span());
    } catch (const PsMalformedDataError& e) {
        std::cerr << e.what() << '\n';
        return 1;
    } catch (const PsWriteException& e) {
        std::cerr << e.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "tessaly-cli: not enough memory to rewrite " << args[0] << '\n';
        return 1;
    } catch (const std::runtime_error& e) {
        std::cerr << "tessaly-cli: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace tessaly::cli
