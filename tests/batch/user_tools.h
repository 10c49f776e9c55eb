#pragma once
// The tools a user would check the outputs with (soxi, ogginfo, oggenc), where the machine has
// them: never under Wine, where the tests run as a Windows program.

#include <string>

namespace quenby::test {

bool HaveTool(const std::string& name);
// Runs a shell command; its standard output, and whether it exited with 0.
bool RunTool(const std::string& command, std::string& output);
// A path quoted for the shell.
std::string Quoted(const std::string& path);

}  // namespace quenby::test
