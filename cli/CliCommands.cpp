#include "CliCommands.h"

#include <iostream>

#include "ExportCommand.h"
#include "FontsCommand.h"
#include "GridCommand.h"
#include "InfoCommand.h"
#include "JobCommand.h"
#include "RenderCommand.h"
#include "RewriteCommand.h"
#include "SetTextCommand.h"

namespace tessaly::cli {

namespace {

const char* kUsage =
    "usage: tessaly-cli info FILE\n"
    "       tessaly-cli rewrite FILE OUT\n"
    "       tessaly-cli set-text [--encode] FILE OUT LAYER TEXT\n"
    "       tessaly-cli render FILE -o OUT.png [--scale S] [--background transparent|white|black]\n"
    "       tessaly-cli export FILE (--job JOB.json | --data TABLE) --out DIR\n"
    "                          [--targets png,jpeg,webp,psd] [--quality 1-100] [--max-kb N]\n"
    "                          [--scale S[,S...]] [--background transparent|white|black]\n"
    "                          [--psd-mode editable|pixels] [--name PATTERN] [--shard K/N]\n"
    "                          [--skip-existing]\n"
    "       tessaly-cli job FILE --data TABLE -o JOB.json\n"
    "       tessaly-cli grid FILE (--job JOB.json | --data TABLE) -o SHEET.png [--columns N] [--width PX]\n"
    "       tessaly-cli fonts FILE [--json] [--family FAMILY [--weight W] [--italic]]\n";

}  // namespace

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "info") {
        if (rest.size() != 1) {
            std::cerr << kUsage;
            return 2;
        }
        return runInfo(rest[0], std::cout, std::cerr);
    }
    if (args[0] == "rewrite") return runRewrite(rest);
    if (args[0] == "set-text") return runSetText(rest);
    if (args[0] == "render") return runRender(rest);
    if (args[0] == "export") return runExport(rest, std::cout, std::cerr);
    if (args[0] == "job") return runJob(rest, std::cout, std::cerr);
    if (args[0] == "grid") return runGrid(rest, std::cout, std::cerr);
    if (args[0] == "fonts") return runFonts(rest, std::cout, std::cerr);
    std::cerr << "tessaly-cli: unknown command \"" << args[0] << "\"\n" << kUsage;
    return 2;
}

}  // namespace tessaly::cli
