// compose: turns a score text into a module file.
//
//     compose SCORE MODULE
//
// A fault in the score is reported as SCORE:LINE: message, and nothing is written.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <system_error>

#include "tools/compose/module_builder.hpp"
#include "tools/compose/score_reader.hpp"

// Nothing leaves main as an exception: whatever goes wrong is one line and exit 1.
int main(int argc, char** argv) try {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << "usage: compose SCORE MODULE\n"
                     "Writes the score as a 31-sample, four-channel module file.\n";
        return 0;
    }
    if (argc != 3) {
        std::cerr << "usage: compose SCORE MODULE\n";
        return 2;
    }
    const std::string score_path = argv[1];
    const std::string module_path = argv[2];

    std::ifstream score_file(score_path, std::ios::binary);
    if (!score_file) {
        std::cerr << "compose: cannot read " << score_path << "\n";
        return 1;
    }
    std::ostringstream text;
    text << score_file.rdbuf();
    std::error_code folder_error;
    if (score_file.bad() || std::filesystem::is_directory(score_path, folder_error)) {
        std::cerr << "compose: cannot read " << score_path << "\n";
        return 1;
    }

    std::vector<uint8_t> module;
    try {
        module = compose::build_module(compose::read_score(text.str()));
    } catch (const compose::ScoreError& error) {
        std::cerr << score_path << ":" << error.line() << ": " << error.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "compose: " << score_path << ": not enough memory to build the module\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "compose: " << score_path << ": " << error.what() << "\n";
        return 1;
    }

    // Written beside the target and renamed, so a failed write never leaves half a module.
    const std::string partial_path = module_path + ".partial";
    {
        std::ofstream out(partial_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(module.data()),
                  static_cast<std::streamsize>(module.size()));
        if (!out) {
            std::cerr << "compose: cannot write " << module_path << "\n";
            std::remove(partial_path.c_str());
            return 1;
        }
    }
    if (std::rename(partial_path.c_str(), module_path.c_str()) != 0) {
        std::cerr << "compose: cannot write " << module_path << "\n";
        std::remove(partial_path.c_str());
        return 1;
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "compose: " << error.what() << "\n";
    return 1;
}
