// What every tool does with its command line: CLI11 parses it, --help ends with 0, bad usage with 2.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>

namespace quindral {

// The exit status to end with when parsing ends the program, or nothing to go on.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    return std::nullopt;
}

} // namespace quindral
