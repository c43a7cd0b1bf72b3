#pragma once
// The shell-integration scripts: each makes its shell report the working directory (OSC 7)
// and the prompt and command boundaries (OSC 133 A/B/C/D), and in block mode (TAVRO_BLOCKS)
// trades the shell's own prompt for blank rows. Texts use LF line ends.
#include <string>
#include <string_view>

namespace tavro::pty::scripts {

// bash started with --rcfile: reads ~/.bashrc as an interactive shell would, then hooks in.
const std::string& bashrc();
// bash in a WSL distribution: --rcfile is ignored for login shells, so this one reads the
// login files itself before ~/.bashrc.
const std::string& bashrc_wsl();

// zsh with ZDOTDIR at our folder: each file reads the user's file of the same name from
// TAVRO_USER_ZDOTDIR (else HOME); .zshrc then installs the hooks.
std::string_view zshenv();
std::string_view zprofile();
std::string_view zshrc();
std::string_view zlogin();

// fish: inert unless TAVRO_TERMINAL is set; defines __tavro_install_prompt.
std::string_view fish();

// PowerShell profile, run with -File after the user's own profiles.
std::string_view powershell();

// LF to CR LF (the PowerShell profile is written that way).
std::string to_crlf(std::string_view text);

}  // namespace tavro::pty::scripts
