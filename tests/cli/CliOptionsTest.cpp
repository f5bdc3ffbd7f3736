#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CliCommands.h"
#include "CliOptions.h"

namespace tessaly::cli {
namespace {

struct Printed {
    int status;
    std::string out;
    std::string err;
};

Printed runTool(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run(args);
    std::string out = testing::internal::GetCapturedStdout();
    return {status, std::move(out), testing::internal::GetCapturedStderr()};
}

std::string helpLine(const CliOption& option) {
    return "  " + std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
}

TEST(CliOptions, TheHelpOfEveryCommandNamesEachOptionItsParserTakes) {
    for (const CliCommand& command : cliCommands()) {
        SCOPED_TRACE(std::string(command.name));
        const Printed help = runTool({std::string(command.name), "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out, commandUsage(command));
        EXPECT_EQ(help.out.rfind("usage: tessaly-cli " + std::string(command.name) + " ", 0), 0u) << help.out;
        for (const CliOption& option : command.options) {
            EXPECT_NE(help.out.find(helpLine(option) + "  "), std::string::npos) << option.name;
            EXPECT_FALSE(option.meaning.empty()) << option.name;
            std::vector<std::string> args{"FILE", std::string(option.name)};
            if (!option.value.empty()) args.push_back("VALUE");
            const ParsedCommandLine line = parseCommandLine(command, args);
            EXPECT_TRUE(line.has(option.name));
            EXPECT_EQ(line.arguments, std::vector<std::string>{"FILE"});
        }
        EXPECT_THROW(parseCommandLine(command, {"FILE", "--no-such-option"}), UsageError);
    }
}

// Every option of the table reaches its command's handler: none is refused as unknown, and none
// falls through to the handler's end (which throws). The file is missing, so nothing runs.
TEST(CliOptions, EveryCommandHandlesEachOptionOfItsTable) {
    for (const std::string name : {"render", "export", "job", "grid", "fonts"}) {
        const CliCommand& command = *findCliCommand(name);
        for (const CliOption& option : command.options) {
            SCOPED_TRACE(name + " " + std::string(option.name));
            std::vector<std::string> args{name,     "/nonexistent/in.psd",   "--job", "/nonexistent/job.json",
                                          "--out",  "/nonexistent",          "-o",    "/nonexistent/out.png",
                                          "--data", "/nonexistent/table.csv"};
            // Only the options this command has, so that the one under test decides.
            std::vector<std::string> kept{name, args[1]};
            for (std::size_t i = 2; i < args.size(); i += 2) {
                const bool has = std::any_of(command.options.begin(), command.options.end(),
                                             [&](const CliOption& o) { return o.name == args[i]; });
                if (has && args[i] != option.name) kept.insert(kept.end(), {args[i], args[i + 1]});
            }
            kept.push_back(std::string(option.name));
            if (!option.value.empty()) kept.push_back("1");
            Printed printed;
            EXPECT_NO_THROW(printed = runTool(kept));
            EXPECT_EQ(printed.err.find("unknown option"), std::string::npos) << printed.err;
            EXPECT_NE(printed.status, 0);
        }
    }
}

TEST(CliOptions, TheToolAnswersHelpAndVersionWithStatusZero) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const Printed help = runTool(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, toolUsage());
        for (const CliCommand& command : cliCommands())
            EXPECT_NE(help.out.find("\n  " + std::string(command.name) + " "), std::string::npos)
                << command.name;
    }
    EXPECT_EQ(runTool({"help", "grid"}).out, commandUsage(*findCliCommand("grid")));
    // A help option after other arguments, as a user adds it to a command line that failed.
    EXPECT_EQ(runTool({"export", "in.psd", "--scale", "2", "--help"}).out,
              commandUsage(*findCliCommand("export")));
    const Printed version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, cliVersionText() + "\n");
    EXPECT_EQ(version.out.rfind("tessaly-cli ", 0), 0u);
}

TEST(CliOptions, AHelpWordThatIsAValueIsNotAskingForHelp) {
    // The value of --name, and the TEXT of set-text, may be any text.
    const Printed named = runTool({"export", "/nonexistent/in.psd", "--name", "--help"});
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find("tessaly-cli export: "), std::string::npos) << named.err;
    const Printed text = runTool({"set-text", "/nonexistent/in.psd", "/nonexistent/out.psd", "1", "--help"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
}

TEST(CliOptions, AnUnknownCommandIsRefusedWithTheCommandList) {
    const Printed unknown = runTool({"frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "tessaly-cli: unknown command \"frobnicate\"\n" + toolUsage());
    EXPECT_EQ(runTool({}).status, 2);
}

}  // namespace
}  // namespace tessaly::cli
