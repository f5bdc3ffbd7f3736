/*
 * Dispatches one command line. run handles the global help and version forms, looks the command up
 * in the table, answers its help request, and hands the remaining arguments to runCommand, which
 * calls the command's own runner. Usage mistakes end with status 2, and help and version end with
 * 0.
 */
#include "CliCommands.h"

#include <iostream>
#include <string_view>

#include "CliOptions.h"
#include "ExportCommand.h"
#include "FontsCommand.h"
#include "GridCommand.h"
#include "InfoCommand.h"
#include "JobCommand.h"
#include "Printable.h"
#include "RenderCommand.h"
#include "RewriteCommand.h"
#include "SetTextCommand.h"

namespace tessaly::cli {

namespace {

// The commands of the table, each given the arguments after its name.
int runCommand(std::string_view name, const std::vector<std::string>& rest) {
    // info has no option parser, so its single FILE argument is checked here.
    if (name == "info") {
        if (rest.size() != 1) {
            std::cerr << commandUsage(*findCliCommand("info"));
            return 2;
        }
        return runInfo(rest[0], std::cout, std::cerr);
    }
    if (name == "rewrite") return runRewrite(rest);
    if (name == "set-text") return runSetText(rest);
    if (name == "render") return runRender(rest);
    if (name == "export") return runExport(rest, std::cout, std::cerr);
    if (name == "job") return runJob(rest, std::cout, std::cerr);
    if (name == "grid") return runGrid(rest, std::cout, std::cerr);
    // Only table names reach here, and fonts is the one name not matched above.
    return runFonts(rest, std::cout, std::cerr);
}

}  // namespace

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << toolUsage();
        return 2;
    }
    // "help render" shows the render usage. A help followed by an unknown name falls back to the
    // tool usage, still with status 0.
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        const CliCommand* command = args.size() > 1 ? findCliCommand(args[1]) : nullptr;
        std::cout << (command ? commandUsage(*command) : toolUsage());
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << cliVersionText() << '\n';
        return 0;
    }
    const CliCommand* command = findCliCommand(args[0]);
    if (!command) {
        std::cerr << "tessaly-cli: unknown command \"" << printable(args[0]) << "\"\n" << toolUsage();
        return 2;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // TEXT of set-text may be any text, "--help" too; only a lone help option asks for its help.
    const bool help = command->name == "set-text"
                          ? rest.size() == 1 && (rest[0] == "-h" || rest[0] == "--help")
                          : asksForHelp(*command, rest);
    if (help) {
        std::cout << commandUsage(*command);
        return 0;
    }
    return runCommand(command->name, rest);
}

}  // namespace tessaly::cli
