/*
 * Holds the command and option tables that both the help text and argument parsing read, so an
 * option listed here is at once documented and accepted. parseCommandLine splits a command's
 * arguments into positional values and name/value pairs. asksForHelp scans them the same way but
 * never fails. commandUsage and toolUsage lay the tables out in aligned columns.
 */
#include "CliOptions.h"

#include <algorithm>
#include <array>

namespace tessaly::cli {

namespace {

// Each row is a name, a value placeholder and a meaning; an empty placeholder marks a flag that
// takes no value.
constexpr std::array<CliOption, 1> kSetTextOptions = {{
    {"--encode", "", "write the layer's engine data anew instead of splicing the text into it"},
}};

constexpr std::array<CliOption, 5> kRenderOptions = {{
    {"-o", "OUT.png", "the PNG file to write"},
    {"--scale", "S", "factor of the document's size (default 1)"},
    {"--background", "transparent|white|black", "what lies under the document (default transparent)"},
    {"--job", "JOB.json", "a job file whose group --group names"},
    {"--group", "NAME", "render the document with this group's edits"},
}};

// The array length counts the rows, so a row added without raising it fails to compile.
constexpr std::array<CliOption, 15> kExportOptions = {{
    {"--job", "JOB.json", "the groups and their edits as a job file"},
    {"--data", "TABLE", "the groups as a CSV or TSV table, one group a row"},
    {"--out", "DIR", "the folder that receives the document's export folder"},
    {"--targets", "LIST", "files of each group, of png,jpeg,webp,psd (default png,psd)"},
    {"--quality", "1-100", "JPEG and WebP quality (default 90)"},
    {"--max-kb", "N", "most KiB per JPEG or WebP file; the quality is lowered to fit"},
    {"--scale", "S[,S...]", "picture sizes: factors (1, 2, 1.5) or widths (w800)"},
    {"--background", "transparent|white|black", "under the document in the pictures (default transparent)"},
    {"--psd-mode", "editable|pixels", "rewrite the text data only, or the pixels too (default editable)"},
    {"--name", "PATTERN", "output names (default {group}/{group}); {document} {index} {scale} {column}"},
    {"--shard", "K/N|slurm|kubernetes/N",
     "only part K of N of the batch, named as the whole; slurm, kubernetes/N: this task's part"},
    {"--skip-existing", "", "leave outputs whose file exists (a stopped batch writes the rest)"},
    {"--manifest", "FILE",
     "record every output and failure as JSON lines while the run goes; {shard} numbers it"},
    {"--retry-failed", "MANIFEST[,...]", "export only the groups that failed in these manifests"},
    {"--progress", "auto|bar|json|none", "progress on standard error (default auto: a bar on a terminal)"},
}};

constexpr std::array<CliOption, 2> kJobOptions = {{
    {"--data", "TABLE", "the CSV or TSV table, one group a row"},
    {"-o", "JOB.json", "the job file to write"},
}};

constexpr std::array<CliOption, 5> kGridOptions = {{
    {"--job", "JOB.json", "the groups and their edits as a job file"},
    {"--data", "TABLE", "the groups as a CSV or TSV table, one group a row"},
    {"-o", "SHEET.png", "the PNG file to write"},
    {"--columns", "N", "tiles a row (default: as square as the groups allow)"},
    {"--width", "PX", "width of the sheet in pixels (default 1600)"},
}};

constexpr std::array<CliOption, 4> kFontsOptions = {{
    {"--json", "", "print one JSON object instead of lines"},
    {"--family", "FAMILY", "say which PostScript name a style change to this family writes"},
    {"--weight", "W", "with --family: the weight asked for, 1 to 1000 (default 400)"},
    {"--italic", "", "with --family: an italic face"},
}};

// toolUsage lists commands in this order. Each command's synopsis and summary open its own usage
// text.
constexpr std::array<CliCommand, 8> kCommands = {{
    {"info", "FILE", "print the document's header, layers and layer tree as one JSON object", {}},
    {"rewrite", "FILE OUT", "decode the document and encode it again into OUT", {}},
    {"set-text", "[--encode] FILE OUT LAYER TEXT",
     "write FILE into OUT with the text layer of record index LAYER holding TEXT", kSetTextOptions},
    {"render", "FILE -o OUT.png [OPTIONS]",
     "write the PNG the export makes, without edits or with a job's group", kRenderOptions},
    {"export", "FILE (--job JOB.json | --data TABLE) --out DIR [OPTIONS]",
     "the window's batch export: every group's pictures and PSD in a folder of its own", kExportOptions},
    {"job", "FILE --data TABLE -o JOB.json", "write the job file that makes the same groups as a data table",
     kJobOptions},
    {"grid", "FILE (--job JOB.json | --data TABLE) -o SHEET.png [OPTIONS]",
     "one picture of every group's rendering, for a review", kGridOptions},
    {"fonts", "FILE [--json] [--family FAMILY [--weight W] [--italic]]",
     "the fonts of the text layers and the families that draw them here", kFontsOptions},
}};

// Matches the exact spelling only, so "--scale=2" is an unknown option rather than --scale with
// the value 2.
const CliOption* findOption(const CliCommand& command, std::string_view name) {
    const auto found = std::find_if(command.options.begin(), command.options.end(),
                                    [&](const CliOption& option) { return option.name == name; });
    return found == command.options.end() ? nullptr : &*found;
}

bool isHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

// An argument that names an option rather than a value: a lone "-" is a value.
bool looksLikeOption(std::string_view arg) {
    // "-5" still counts as an option and is refused, unless it follows an option that takes a
    // value.
    return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

std::span<const CliCommand> cliCommands() {
    return kCommands;
}

// An exact, case-sensitive name match; anything else gives null, which run reports as an unknown
// command.
const CliCommand* findCliCommand(std::string_view name) {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [&](const CliCommand& command) { return command.name == name; });
    return found == kCommands.end() ? nullptr : &*found;
}

std::string cliVersionText() {
    return std::string("tessaly-cli ") + TESSALY_VERSION;
}

// Pads each option row to the widest left column plus two spaces. A help row is always added last,
// so a command without options still lists -h, --help.
std::string commandUsage(const CliCommand& command) {
    std::string text = "usage: tessaly-cli " + std::string(command.name) + " " +
                       std::string(command.synopsis) + "\n" + std::string(command.summary) + "\n";
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (const CliOption& option : command.options) {
        std::string left(option.name);
        if (!option.value.empty()) left += " " + std::string(option.value);
        rows.emplace_back(std::move(left), option.meaning);
    }
    rows.emplace_back("-h, --help", "show this help");
    std::size_t width = 0;
    for (const auto& [left, meaning] : rows) width = std::max(width, left.size());
    text += "\n";
    for (const auto& [left, meaning] : rows)
        text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(meaning) + "\n";
    return text;
}

std::string toolUsage() {
    std::string text =
        "usage: tessaly-cli COMMAND [ARGUMENTS]\n"
        "       tessaly-cli COMMAND --help\n"
        "       tessaly-cli --version\n"
        "Variants of a layered Photoshop document, without the window.\n\n"
        "commands:\n";
    std::size_t width = 0;
    // set-text is the longest name at 8 characters, so every summary starts after 12 characters
    // and info gets six spaces of padding.
    for (const CliCommand& command : kCommands) width = std::max(width, command.name.size());
    for (const CliCommand& command : kCommands) {
        text += "  " + std::string(command.name) + std::string(width - command.name.size() + 2, ' ') +
                std::string(command.summary) + "\n";
    }
    return text;
}

// True if the option appears at least once; repeats are kept as separate pairs in the order given.
bool ParsedCommandLine::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& option) { return option.first == name; });
}

ParsedCommandLine parseCommandLine(const CliCommand& command, const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    // Options and positional arguments may come in any order, and positional ones keep their
    // relative order.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!looksLikeOption(arg)) {
            parsed.arguments.push_back(arg);
            continue;
        }
        const CliOption* option = findOption(command, arg);
        if (!option) throw UsageError("unknown option \"" + arg + "\"");
        if (option->value.empty()) {
            parsed.options.emplace_back(arg, std::string());
            continue;
        }
        // A value-taking option consumes the next argument whatever it looks like, so "--name -x"
        // sets the pattern to "-x". At the end of the line there is nothing to take, and the parse
        // fails.
        if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
        parsed.options.emplace_back(arg, args[++i]);
    }
    return parsed;
}

// Walks the arguments as the parser does, so a value is never read as a help request: in "--name
// -h" the -h is the pattern. "--bogus -h" still asks for help, since an unknown option takes no
// value. Help is found even beside arguments the parser would reject.
bool asksForHelp(const CliCommand& command, const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (isHelp(args[i])) return true;
        const CliOption* option = findOption(command, args[i]);
        if (option && !option->value.empty()) ++i;
    }
    return false;
}

}  // namespace tessaly::cli
