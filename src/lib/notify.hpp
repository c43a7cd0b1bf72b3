#pragma once
#include <string>
#include <vector>

namespace tavro {

inline constexpr const char* kNotifyVerb = "__tavro_notify";

// The sequence a coding agent's hook sends to its terminal: ESC ]777;notify;Tavro;agent;state BEL.
std::string notify_sequence(const std::string& agent, const std::string& state);

// When argv[1] is the notify verb: writes the sequence to the controlling terminal (when
// TAVRO_TERMINAL is set and both arguments are there) and ends the process with code 0.
// Returns normally otherwise.
void handle_notify_verb(const std::vector<std::string>& argv);

}  // namespace tavro
