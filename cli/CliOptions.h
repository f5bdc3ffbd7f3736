#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::cli {

// One option of a command: what the parser accepts and what the help says of it.
struct CliOption {
    std::string_view name;
    // What follows the option, as the help shows it; empty for a switch.
    std::string_view value;
    std::string_view meaning;
};

struct CliCommand {
    std::string_view name;
    // The arguments and the options a run needs, after the command's name.
    std::string_view synopsis;
    std::string_view summary;
    std::span<const CliOption> options;
};

// Every command in the order the help lists them.
std::span<const CliCommand> cliCommands();
const CliCommand* findCliCommand(std::string_view name);

// "tessaly-cli" and the version of the build, such as "tessaly-cli 0.1".
std::string cliVersionText();
// The command's synopsis and one line per option.
std::string commandUsage(const CliCommand& command);
// The tool's commands with their summaries and how to ask for more.
std::string toolUsage();

// A command line that cannot be run: the reason, printed before the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ParsedCommandLine {
    // The arguments that are not options, in order.
    std::vector<std::string> arguments;
    // The options in the order given, each with its value (empty for a switch).
    std::vector<std::pair<std::string, std::string>> options;

    bool has(std::string_view name) const;
};

// Splits `args` by the command's options. Throws UsageError for an option the command does not
// have ("unknown option") and for one without its value.
ParsedCommandLine parseCommandLine(const CliCommand& command, const std::vector<std::string>& args);

// Whether `args` ask for the command's help: "-h" or "--help" where an option may stand.
bool asksForHelp(const CliCommand& command, const std::vector<std::string>& args);

}  // namespace tessaly::cli
